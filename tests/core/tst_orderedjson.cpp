/*
 * Tests OrderedJsonObject, which builds a JSON object whose keys keep the order they were inserted
 * in and writes it as compact text. Each slot builds an object with insert or insertFloating and
 * compares toJsonText with an exact expected string. Several slots also parse the text, or convert
 * it with toJsonObject, to check that the value survives. The data-driven slots pair each input
 * value with the exact text expected for it.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>

#include "net/ReplyValue.h"
#include "util/OrderedJson.h"

// The writer of the objects whose key order the host reads.
class TestOrderedJson : public QObject
{
    Q_OBJECT
private slots:
    void keysKeepTheirOrder()
    {
        OrderedJsonObject object;
        // insert returns the object, so calls chain. The expected text keeps call order ("to",
        // "from", "b"), not the sorted order a QJsonObject would use.
        object.insert(QStringLiteral("to"), 2).insert(QStringLiteral("from"), 1).insert(QStringLiteral("b"), true);
        QCOMPARE(object.toJsonText(), QStringLiteral(R"({"to":2,"from":1,"b":true})"));
        QCOMPARE(object.keys(), (QStringList{"to", "from", "b"}));
        // A key given again keeps its place and takes the new value.
        object.insert(QStringLiteral("from"), QStringLiteral("x"));
        QCOMPARE(object.toJsonText(), QStringLiteral(R"({"to":2,"from":"x","b":true})"));
    }

    void valuesAreWrittenByQtsJson_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("quote and backslash") << QJsonValue(QStringLiteral("a\"b\\c")) << "\"a\\\"b\\\\c\"";
        QTest::newRow("control characters") << QJsonValue(QStringLiteral("a\nb\tc\x01")) << "\"a\\nb\\tc\\u0001\"";
        // Non-ASCII text is expected to be written unescaped.
        QTest::newRow("chinese") << QJsonValue(QStringLiteral("一号机房")) << "\"一号机房\"";
        // This value is beyond the 32-bit range and must still be written as plain digits, with no
        // exponent or fraction.
        QTest::newRow("large integer") << QJsonValue(qint64(1714521600000)) << "1714521600000";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "null";
        QTest::newRow("array") << QJsonValue(QJsonArray{1, QStringLiteral("a")}) << R"([1,"a"])";
    }

    void valuesAreWrittenByQtsJson()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, written);
        OrderedJsonObject object;
        // The key itself holds a quote, so the key is escaped as well as the value.
        object.insert(QStringLiteral("k\"ey"), value);
        QCOMPARE(object.toJsonText(), QStringLiteral("{\"k\\\"ey\":") + written + QLatin1Char('}'));
        // What a JSON reader makes of it is the value given.
        QCOMPARE(object.toJsonObject().value(QStringLiteral("k\"ey")), value);
    }

    void floatingNumbersKeepAFraction_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("whole") << 30.0 << "30.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative whole") << -80.0 << "-80.0";
        QTest::newRow("fraction") << 10.5 << "10.5";
        QTest::newRow("shortest form") << 0.1 << "0.1";
        // Infinity has no JSON form and is expected as 0.0. The read-back check below skips it
        // because 0.0 would not compare equal.
        QTest::newRow("not finite") << qInf() << "0.0";
        // Negative zero keeps its sign.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("exponent, large") << 1e21 << "1e+21";
        QTest::newRow("exponent, large with digits") << -1.5e300 << "-1.5e+300";
        QTest::newRow("exponent, small") << 1e-7 << "1e-7";
        QTest::newRow("exponent, small with digits") << 2.5e-10 << "2.5e-10";
        // These rows mark the switch points: 1e-6 and 1e20 are written plain, while 1e-7 and 1e21
        // take exponent form.
        QTest::newRow("smallest plain") << 1e-6 << "0.000001";
        QTest::newRow("largest plain") << 1e20 << "100000000000000000000.0";
        // 2^53 + 2 is exactly representable, and a whole double this large still gets ".0".
        QTest::newRow("whole beyond 2^53") << 9007199254740994.0 << "9007199254740994.0";
        QTest::newRow("largest double") << 1.7976931348623157e308 << "1.7976931348623157e+308";
        QTest::newRow("denormal") << 5e-324 << "5e-324";
    }

    void floatingNumbersKeepAFraction()
    {
        QFETCH(double, value);
        QFETCH(QString, written);
        OrderedJsonObject object;
        object.insertFloating(QStringLiteral("v"), value);
        QCOMPARE(object.toJsonText(), QStringLiteral(R"({"v":)") + written + QLatin1Char('}'));
        // Every form is JSON that reads back as the same number.
        QJsonParseError error;
        // Every expected form must parse as JSON, including the one written for infinity.
        const QJsonDocument read = QJsonDocument::fromJson(object.toJsonText().toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        if (std::isfinite(value)) {
            QCOMPARE(read.object().value(QStringLiteral("v")).toDouble(), value);
        }
    }

    void nestedObjectsAndLists()
    {
        OrderedJsonObject inner;
        inner.insert(QStringLiteral("z"), 1).insert(QStringLiteral("a"), 2);
        OrderedJsonObject outer;
        // A QList of OrderedJsonObject is written as a JSON array, and each element keeps its own
        // key order.
        outer.insert(QStringLiteral("one"), inner).insert(QStringLiteral("list"), QList<OrderedJsonObject>{inner, inner});
        QCOMPARE(outer.toJsonText(), QStringLiteral(R"({"one":{"z":1,"a":2},"list":[{"z":1,"a":2},{"z":1,"a":2}]})"));
        QCOMPARE(orderedjson::arrayText({}), QStringLiteral("[]"));
        QCOMPARE(OrderedJsonObject().toJsonText(), QStringLiteral("{}"));
    }

    void aQJsonObjectIsWrittenAsQtWritesIt()
    {
        // "properties" holds JSON-looking text as a plain string, so it must come out escaped
        // rather than embedded as an object.
        const QJsonObject object{{QStringLiteral("properties"), QStringLiteral("{\"a\":1}")},
                                 {QStringLiteral("deviceId"), QStringLiteral("gateway")},
                                 {QStringLiteral("n"), 2.5},
                                 {QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("k"), false}}}}};
        // Built from a QJsonObject, the text must equal compactJson's text for the same object
        // exactly.
        QCOMPARE(OrderedJsonObject(object).toJsonText(), compactJson(object));
    }
};

QTEST_GUILESS_MAIN(TestOrderedJson)
#include "tst_orderedjson.moc"
