/*
 * Checks how the screen design document is read and written: UIConfig parsing from text or a JSON
 * value, element and bound-sensor members, the two outgoing JSON forms, and the asset helpers for
 * uploads, picked files, layout numbers, component ids and draft validation. Parsing is all or
 * nothing: a member of the wrong type makes parse return no value, set the reason string and log
 * it. Bound sensors are read from each element's "properties" object but written at the element's
 * top level, so a round trip needs them moved back under properties.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "TestSupport.h"
#include "screendesign/ScreenAssets.h"
#include "screendesign/UIConfig.h"

// The screen document as the host sends it and the component object as the
// console sends it back.
class TestUIConfig : public QObject
{
    Q_OBJECT
private slots:
    void documents_data()
    {
        QTest::addColumn<QString>("text");
        // Expected reason for a failed parse; "*" accepts any non-empty reason.
        QTest::addColumn<QString>("error");          // empty: converts
        QTest::addColumn<int>("components");
        QTest::addColumn<QString>("background");

        // An empty object is valid: no components and an empty background.
        QTest::newRow("empty object") << "{}" << "" << 0 << "";
        // Null members read as absent, not as type errors.
        QTest::newRow("null list") << "{\"elementViewInfos\":null,\"backgroundImg\":null}" << "" << 0 << "";
        QTest::newRow("list is an object") << "{\"elementViewInfos\":{}}" << "elementViewInfos is not a List" << 0 << "";
        QTest::newRow("element is a number") << "{\"elementViewInfos\":[1]}" << "Element is not a Map" << 0 << "";
        // A bad second element fails the document even though the first is valid.
        QTest::newRow("second element bad") << "{\"elementViewInfos\":[{},\"x\"]}" << "Element is not a Map" << 0 << "";
        QTest::newRow("root array") << "[{}]" << "JSON root is not an object" << 0 << "";
        QTest::newRow("background") << "{\"backgroundImg\":\"images/bg.png\",\"elementViewInfos\":[{},{}]}" << "" << 2
                                    << "images/bg.png";
        QTest::newRow("background number") << "{\"backgroundImg\":5}" << "backgroundImg is not a String" << 0 << "";
        // Numbers are not read from strings: "12" as text is refused.
        QTest::newRow("x as text") << "{\"elementViewInfos\":[{\"x\":\"12\"}]}" << "x is not a num" << 0 << "";
        QTest::newRow("name as number") << "{\"elementViewInfos\":[{\"componentName\":3}]}"
                                        << "componentName is not a String" << 0 << "";
        // A colour must be an integer; 1.5 fails just as a string does.
        QTest::newRow("fraction colour") << "{\"elementViewInfos\":[{\"properties\":{\"bindDevices\":[{\"color\":1.5}]}}]}"
                                         << "color is not an int" << 0 << "";
        QTest::newRow("text colour") << "{\"elementViewInfos\":[{\"properties\":{\"bindDevices\":[{\"color\":\"red\"}]}}]}"
                                     << "color is not an int" << 0 << "";
        QTest::newRow("bound sensor not object") << "{\"elementViewInfos\":[{\"properties\":{\"bindDevices\":[7]}}]}"
                                                 << "bindDevices element is not a Map" << 0 << "";
        // Text that is not JSON at all also fails, with whatever reason the JSON reader gives.
        QTest::newRow("not json") << "{oops" << "*" << 0 << "";
    }

    void documents()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(int, components);
        QFETCH(QString, background);
        LogCapture log;
        QString why;
        // parse writes the reason through the pointer when it fails; the pointer may be left out,
        // as in elementMembers.
        const std::optional<UIConfig> config = UIConfig::parse(text, &why);
        if (error.isEmpty()) {
            QVERIFY2(config.has_value(), qPrintable(why));
            QCOMPARE(config->elementViewInfos.size(), components);
            QCOMPARE(config->backgroundImg, background);
            return;
        }
        // One bad member fails the whole document: nothing partial comes back.
        QVERIFY(!config.has_value());
        QVERIFY2(error == QLatin1String("*") ? !why.isEmpty() : why == error, qPrintable(why));
        // The failure is also logged as "Error parsing JSON: " followed by the same reason.
        QVERIFY(log.contains(QStringLiteral("Error parsing JSON: ") + why));
    }

    void elementMembers()
    {
        // One element with several fields and two bound sensors, the second having a string id, a
        // null name and no colour.
        const QByteArray text = "{\"elementViewInfos\":[{\"componentName\":\"柜1\",\"componentId\":\"c1\",\"parentId\":\"2\",\n            \"x\":12,\"width\":99.5,\"type\":\"cabinet\",\"imgPath\":\"images/r.png\",\n            \"properties\":{\"bindDevices\":[{\"id\":1001,\"name\":\"温湿度1\",\"color\":4294901760,\"size\":2},\n                                          {\"id\":\"s2\",\"name\":null}]}}]}";
        const auto config = UIConfig::parse(QString::fromUtf8(text));
        QVERIFY(config);
        const ElementViewInfo &e = config->elementViewInfos.at(0);
        QCOMPARE(e.componentName, QStringLiteral("柜1"));
        QCOMPARE(e.parentId, QStringLiteral("2"));
        // Whole numbers come back as doubles, and members left out default to 0.
        QCOMPARE(e.x, 12.0);
        QCOMPARE(e.y, 0.0);   // missing
        QCOMPARE(e.width, 99.5);
        QCOMPARE(e.bindDevices.size(), 2);
        // A numeric id is kept as its text.
        QCOMPARE(e.bindDevices[0].id, QStringLiteral("1001"));
        // The colour is read as an unsigned 32-bit ARGB value; 4294901760 is 0xFFFF0000.
        QCOMPARE(e.bindDevices[0].color, 0xFFFF0000u);   // opaque red
        QCOMPARE(e.bindDevices[0].size, 2.0);
        // A null name reads as an empty string.
        QCOMPARE(e.bindDevices[1].name, QString());
        QCOMPARE(e.bindDevices[1].color, 0xFF000000u);   // missing: opaque black
        // toString shows only id and name.
        QCOMPARE(e.bindDevices[0].toString(), QStringLiteral("BindDevices{id: 1001, name: 温湿度1}"));
    }

    void sensorsAtTopLevelAreNotRead()
    {
        // bindDevices at the element's top level is ignored; only properties.bindDevices is read.
        const auto config = UIConfig::parse(QStringLiteral("{\"elementViewInfos\":[{\"bindDevices\":[{\"id\":\"a\"}]}]}"));
        QVERIFY(config);
        QVERIFY(config->elementViewInfos.at(0).bindDevices.isEmpty());
    }

    void sentFormCarriesSensorsAtTopLevel()
    {
        const QString received = QStringLiteral(
            "{\"elementViewInfos\":[{\"componentName\":\"A\",\"componentId\":\"comp_1\",\"parentId\":\"1\",\"x\":100,\"y\":20.5,"
            "\"width\":30,\"height\":40,\"type\":\"\",\"imgPath\":\"\","
            "\"properties\":{\"bindDevices\":[{\"id\":\"d1\",\"name\":\"N\",\"color\":4278255360,\"size\":1}]}}]}");
        const auto config = UIConfig::parse(received);
        QVERIFY(config);
        // toJsonText writes members in received order but puts bindDevices at the top level,
        // writes numbers as doubles, 100 as 100.0, and keeps the colour an integer.
        const QString sent = config->elementViewInfos.at(0).toJsonText();
        QCOMPARE(sent, QStringLiteral("{\"componentName\":\"A\",\"componentId\":\"comp_1\",\"parentId\":\"1\",\"x\":100.0,"
                                      "\"y\":20.5,\"width\":30.0,\"height\":40.0,\"type\":\"\",\"imgPath\":\"\","
                                      "\"bindDevices\":[{\"id\":\"d1\",\"name\":\"N\",\"color\":4278255360,\"size\":1.0}]}"));
        // Read back in the received form, the colour is unchanged.
        QJsonObject again = QJsonDocument::fromJson(sent.toUtf8()).object();
        // Moves bindDevices back under properties, where fromJson reads it.
        again.insert(QStringLiteral("properties"),
                     QJsonObject{{QStringLiteral("bindDevices"), again.take(QStringLiteral("bindDevices"))}});
        const auto back = ElementViewInfo::fromJson(again);
        QVERIFY(back);
        // The element read back equals the original, so no field changes over the round trip.
        QCOMPARE(*back, config->elementViewInfos.at(0));
    }

    void saveObjectOrder()
    {
        ElementViewInfo e;
        e.componentName = QStringLiteral("n\"q");
        e.componentId = QStringLiteral("comp_x");
        e.parentId = QStringLiteral("3");
        e.width = 0.0;
        // saveObjectText uses its own member order, starting with the geometry, escapes the quote
        // in the name and writes an empty bindDevices list.
        QCOMPARE(e.saveObjectText(),
                 QStringLiteral("{\"x\":0.0,\"y\":0.0,\"width\":0.0,\"height\":0.0,\"type\":\"\",\"componentId\":\"comp_x\","
                                "\"parentId\":\"3\",\"imgPath\":\"\",\"componentName\":\"n\\\"q\",\"bindDevices\":[]}"));
    }

    void fromDynamicAcceptsOnlyObjects()
    {
        LogCapture log;
        QString why;
        // fromDynamic refuses anything but an object with a fixed reason, which is also logged.
        QVERIFY(!UIConfig::fromDynamic(QJsonArray{}, &why));
        QCOMPARE(why, QStringLiteral("Invalid data type. Expected String or Map<String, dynamic>."));
        QVERIFY(log.contains(QStringLiteral("Error converting to UIConfig: Invalid data type.")));
        // An object goes through the same member checks as parse.
        QVERIFY(!UIConfig::fromDynamic(QJsonObject{{QStringLiteral("elementViewInfos"), 3}}, &why));
        QCOMPARE(why, QStringLiteral("elementViewInfos is not a List"));
        const auto ok = UIConfig::fromDynamic(QJsonObject{{QStringLiteral("backgroundImg"), QStringLiteral("images/a.png")}});
        QVERIFY(ok);
        QCOMPARE(ok->backgroundImg, QStringLiteral("images/a.png"));
    }

    void rules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("png upper") << "room1.PNG" << "image/png" << false;
        QTest::newRow("jpeg") << "a.jpeg" << "image/jpeg" << false;
        // Only the last extension counts, compared without regard to case.
        QTest::newRow("jpg") << "a.b.JPG" << "image/jpeg" << false;
        QTest::newRow("gif") << "x.gif" << "image/gif" << false;
        // webp, zip and a name without extension all upload as application/octet-stream.
        QTest::newRow("webp") << "room1.webp" << "application/octet-stream" << false;
        QTest::newRow("zip") << "pack.zip" << "application/octet-stream" << false;
        QTest::newRow("none") << "README" << "application/octet-stream" << false;
        QTest::newRow("chinese") << "机房.png" << "image/png" << true;
        // Full-width punctuation alone does not count as Chinese.
        QTest::newRow("full-width punctuation only") << "a（1）.png" << "image/png" << false;
    }

    void rules()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, chinese);
        QCOMPARE(screenassets::uploadContentType(name), type.toLatin1());
        QCOMPARE(screenassets::containsChinese(name), chinese);
    }

    void pickedFileAndLimits()
    {
        // A name ending in a bare dot gets an image/png data URL; the bytes "ab" encode as base64
        // "YWI=".
        const auto picked = screenassets::PickedFileResult::from(QStringLiteral("pic."), QByteArrayLiteral("ab"));
        QCOMPARE(picked.dataUrl, QStringLiteral("data:image/png;base64,YWI="));
        // The data URL uses image/jpg for a JPG name, while uploadContentType gives image/jpeg;
        // empty bytes give an empty payload.
        QCOMPARE(screenassets::PickedFileResult::from(QStringLiteral("a.JPG"), {}).dataUrl,
                 QStringLiteral("data:image/jpg;base64,"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over kMaxUploadBytes is refused with tooLarge set and no file returned.
        QVERIFY(file.resize(screenassets::kMaxUploadBytes + 1));   // sparse: nothing is written
        file.close();
        const auto refused = screenassets::readPickedFile(path);
        QVERIFY(refused.tooLarge);
        QVERIFY(!refused.file);
        // Shrunk to 64 bytes, the same path is read in full, with the file name given without its
        // directory.
        QVERIFY(file.resize(64));
        const auto read = screenassets::readPickedFile(path);
        QVERIFY(read.file);
        QCOMPARE(read.file->bytes.size(), 64);
        QCOMPARE(read.file->name, QStringLiteral("big.zip"));
    }

    void layoutNumbersAndIds()
    {
        // An index of -1 maps to layout number 1.
        QCOMPARE(screenassets::layoutNumber(-1), 1);
        // The index of that named kind in layoutKinds maps to layout number 4.
        QCOMPARE(screenassets::layoutNumber(screenassets::layoutKinds().indexOf(QStringLiteral("单建筑"))), 4);
        // Ids are "comp_" and ten lower-case letters or digits, and two calls give different ids.
        const QRegularExpression shape(QStringLiteral("^comp_[a-z0-9]{10}$"));
        QVERIFY(shape.match(screenassets::newComponentId()).hasMatch());
        QVERIFY(screenassets::newComponentId() != screenassets::newComponentId());
        // The properties text is compact JSON in fixed key order, with parentId as a number.
        QCOMPARE(screenassets::replaceImageProperties(QStringLiteral("a.png"), QStringLiteral("1"),
                                                      QStringLiteral("parent"), 1),
                 QStringLiteral("{\"fileName\":\"a.png\",\"id\":\"1\",\"type\":\"parent\",\"parentId\":1}"));
        // The fallback path is the given directory with compressed.zip appended.
        QCOMPARE(screenassets::fallbackSavePath(QStringLiteral("/tmp/cache")), QStringLiteral("/tmp/cache/compressed.zip"));
    }

    void draftValidation()
    {
        resetConsoleState();
        // Arguments are name, x, y, width and height as entered text; each field gets its own
        // message, empty when valid.
        auto e = screenassets::validateDraft(QStringLiteral("a"), QStringLiteral("12.5"), QStringLiteral("abc"),
                                             QString(), QStringLiteral("inf"));
        QVERIFY(!e.ok());
        QCOMPARE(e.x, QString());
        // y and height share one message for text that is not a finite number, so "inf" is refused
        // too; an empty width gets a different message.
        QCOMPARE(e.y, QStringLiteral("请输入有效的数字"));
        QCOMPARE(e.width, QStringLiteral("请输入宽度"));
        QCOMPARE(e.height, QStringLiteral("请输入有效的数字"));
        e = screenassets::validateDraft(QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                        QStringLiteral("4"));
        // An empty name has its own message even when all numbers are valid.
        QCOMPARE(e.name, QStringLiteral("请输入组件名称"));
        // editNumber reads text it cannot parse as 0.
        QCOMPARE(screenassets::editNumber(QStringLiteral("abc")), 0.0);
        QCOMPARE(screenassets::editNumber(QStringLiteral("7.25")), 7.25);
    }
};

QTEST_GUILESS_MAIN(TestUIConfig)
#include "tst_uiconfig.moc"
