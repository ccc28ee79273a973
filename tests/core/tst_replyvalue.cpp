/*
 * Tests how a host's reply body becomes a ReplyValue, how globals::classifyOutcome turns that
 * value and the console language into a report action and message, how an error snack reaches the
 * notifier, and how HttpService::decodeBody picks a text encoding. Each data-driven slot fills
 * named columns in its _data twin, then fetches them by the same names and type, so a column's
 * type and its QFETCH must match.
 */
#include <QtTest>

#include "TestSupport.h"
#include "app/Globals.h"
#include "net/HttpService.h"
#include "net/ReplyValue.h"

using Action = globals::OutcomeReport::Action;
// Both types are declared as metatypes so QTest columns and QFETCH can carry them as row values.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(ReplyValue)

class TestReplyValue : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test, so slots that never set a language, such as the snack test expecting
    // a Chinese prefix, read CN text.
    void init() { globals::setLanguage(QStringLiteral("CN")); }

    void bodiesAreReadAsHostRepliesAre_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("textForm");
        QTest::newRow("succeed") << "succeed" << int(ReplyValue::Kind::Text) << "succeed";
        // A JSON text form is re-serialized compactly: "[1, 2, 3]" on the next row comes back as
        // "[1,2,3]".
        QTest::newRow("object") << R"({"a":1})" << int(ReplyValue::Kind::Json) << R"({"a":1})";
        QTest::newRow("list") << "[1, 2, 3]" << int(ReplyValue::Kind::Json) << "[1,2,3]";
        // A JSON string's text form is its content without the quotes.
        QTest::newRow("json text") << R"("中文")" << int(ReplyValue::Kind::Json) << "中文";
        QTest::newRow("number") << "42" << int(ReplyValue::Kind::Json) << "42";
        QTest::newRow("decimal") << "21.5" << int(ReplyValue::Kind::Json) << "21.5";
        // Surrounding spaces do not stop the body being read as a JSON value, and the text form
        // drops them.
        QTest::newRow("bool") << " true " << int(ReplyValue::Kind::Json) << "true";
        QTest::newRow("plain") << "当前版本 1.2" << int(ReplyValue::Kind::Text) << "当前版本 1.2";
        // Two comma-separated values are not one JSON document, so the body stays Text, unchanged.
        QTest::newRow("two values") << "1,2" << int(ReplyValue::Kind::Text) << "1,2";
        // Malformed JSON falls back to Text holding the raw body.
        QTest::newRow("broken json") << R"({"a":)" << int(ReplyValue::Kind::Text) << R"({"a":)";
        QTest::newRow("empty") << "" << int(ReplyValue::Kind::Text) << "";
    }
    void bodiesAreReadAsHostRepliesAre()
    {
        QFETCH(QString, body);
        QFETCH(int, kind);
        QFETCH(QString, textForm);
        const ReplyValue reply = ReplyValue::fromBody(body);
        QCOMPARE(int(reply.kind()), kind);
        QCOMPARE(reply.textForm(), textForm);
    }

    // An object body gives itself, a list gives its first element only when that element is an
    // object; an empty list, a list of numbers and an error reply give nothing.
    void resultObjectIsBareOrFirstOfList()
    {
        QVERIFY(ReplyValue::fromBody(R"({"a":1})").resultObject());
        QCOMPARE(ReplyValue::fromBody(R"([{"a":2},{"a":3}])").resultObject()->value(QStringLiteral("a")).toInt(), 2);
        QVERIFY(!ReplyValue::fromBody("[]").resultObject());
        QVERIFY(!ReplyValue::fromBody("[1]").resultObject());
        QVERIFY(!ReplyValue::error(QStringLiteral("x")).resultObject());
    }

    void outcomesAreClassifiedInOrder_data()
    {
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<QString>("language");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("text");
        // Success and error texts end with a trailing space after the reply, which the expected
        // strings must keep.
        QTest::newRow("succeed") << ReplyValue::fromBody("succeed") << "CN" << Action::SuccessSnack << "执行成功: succeed ";
        // A JSON string holding "succeed" is classified the same as the plain text body.
        QTest::newRow("succeed from cloud") << ReplyValue::json(QStringLiteral("succeed")) << "EN" << Action::SuccessSnack
                                            << "Execute Success: succeed ";
        QTest::newRow("transport error") << ReplyValue::error(QStringLiteral("Connection refused")) << "CN"
                                         << Action::ErrorReport << "Exception: Connection refused";
        QTest::newRow("text with Exception") << ReplyValue::fromBody("java.lang.NullPointerException") << "CN"
                                             << Action::ErrorReport << "java.lang.NullPointerException";
        // The reported length is the element count for a list, and the key count for the object on
        // the next row.
        QTest::newRow("list of three") << ReplyValue::fromBody("[1,2,3]") << "CN" << Action::PayloadSnack
                                       << "执行成功:返回序列化内容，长度为3";
        QTest::newRow("object of two") << ReplyValue::fromBody(R"({"a":1,"b":2})") << "EN" << Action::PayloadSnack
                                       << "Execute Success: serialized payload, length=2";
        // Text that merely starts with a bracket is still reported as a payload; its length, 10,
        // is the character count of "[not json]".
        QTest::newRow("bracketed text") << ReplyValue::fromBody("[not json]") << "CN" << Action::PayloadSnack
                                        << "执行成功:返回序列化内容，长度为10";
        QTest::newRow("version cn") << ReplyValue::fromBody("当前版本 V3") << "CN" << Action::LogOnly << "当前版本 V3";
        QTest::newRow("version en") << ReplyValue::fromBody("Current version V3") << "CN" << Action::LogOnly
                                    << "Current version V3";
        // Anything matching none of the earlier cases is an error snack carrying the fixed number
        // 127 and the reply text.
        QTest::newRow("other") << ReplyValue::fromBody("fail") << "CN" << Action::ErrorSnack << "执行错误 127 : fail ";
        QTest::newRow("other en") << ReplyValue::fromBody("7") << "EN" << Action::ErrorSnack << "Execute Error 127 : 7 ";
    }
    void outcomesAreClassifiedInOrder()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(QString, language);
        QFETCH(Action, action);
        QFETCH(QString, text);
        globals::setLanguage(language);
        const globals::OutcomeReport report = globals::classifyOutcome(reply);
        QCOMPARE(report.action, action);
        QCOMPARE(report.text, text);
    }

    // The dialog gets the bare message while the snack gets the prefixed text for 3000 ms; the
    // notifier is reset at the end so later tests do not report into this recorder.
    void errorReportShowsDialogAndThreeSecondSnack()
    {
        auto *recorder = new RecordingNotifier();
        globals::setNotifier(recorder);
        QObject screen;
        globals::showErrorSnackBar(QStringLiteral("boom"), &screen);
        QCOMPARE(recorder->dialogs, QStringList{QStringLiteral("boom")});
        QCOMPARE(recorder->snacks.size(), 1);
        QCOMPARE(recorder->snacks.first().text, QStringLiteral("执行错误: boom"));
        QCOMPARE(recorder->snacks.first().durationMs, 3000);
        globals::setNotifier(nullptr);
    }

    void bodiesWithoutCharsetPreferUtf8_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        const QByteArray chinese = QStringLiteral("一号机房").toUtf8();
        QTest::newRow("utf8 no charset") << chinese << QByteArray("application/json") << QStringLiteral("一号机房");
        QTest::newRow("utf8 declared") << chinese << QByteArray("text/plain; charset=utf-8") << QStringLiteral("一号机房");
        // Bytes that are not valid UTF-8 with no declared charset decode as Latin-1, so 0xE9
        // becomes é.
        QTest::newRow("latin1 bytes") << QByteArray("caf\xe9") << QByteArray() << QStringLiteral("café");
        // A declared charset that is known wins even over valid UTF-8 bytes, while the unknown one
        // below is ignored and UTF-8 is used.
        QTest::newRow("latin1 declared") << chinese << QByteArray("text/plain; charset=\"ISO-8859-1\"")
                                         << QString::fromLatin1(chinese);
        QTest::newRow("unknown charset") << chinese << QByteArray("text/plain; charset=x-nope") << QStringLiteral("一号机房");
    }
    void bodiesWithoutCharsetPreferUtf8()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QCOMPARE(HttpService::decodeBody(body, contentType), expected);
    }
};

QTEST_GUILESS_MAIN(TestReplyValue)
#include "tst_replyvalue.moc"
