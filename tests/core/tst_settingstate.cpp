/*
 * Tests that SettingState::fromJsonMap turns a host's JSON settings map into a record, and that
 * SettingsApi's readers classify full, snapshot and write replies. Each slot builds a map or a
 * ReplyValue, runs the plain function and compares the fields it produced. The data-driven slots
 * take their rows from the matching _data slot through QFETCH. init calls resetConsoleState before
 * every slot.
 */
#include <QtTest>

#include "TestSupport.h"
#include "settings/SettingState.h"
#include "settings/SettingsApi.h"
#include "util/Log.h"

#include <QScopeGuard>

// These declarations let QJsonValue and ReplyValue serve as QTest data columns and be read back
// with QFETCH.
Q_DECLARE_METATYPE(QJsonValue)
Q_DECLARE_METATYPE(ReplyValue)

namespace {
// Invalid JSON, or JSON that is not an object, gives an empty QJsonObject here, and fromJsonMap
// reads that as all defaults.
QJsonObject parseObject(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

// The host settings record and the readers of settings replies: plain
// functions of their input.
class TestSettingState : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetConsoleState(); }

    // An empty map must still produce a record, equal to a default-constructed one: switches off,
    // polling interval 10, language "CN", texts and sensor list empty.
    void emptyMapGivesDefaults()
    {
        const std::optional<SettingState> s = SettingState::fromJsonMap(QJsonObject());
        QVERIFY(s);
        QCOMPARE(*s, SettingState());
        QVERIFY(!s->modbusSocketsSwitch && !s->lanPassthroughEnable && !s->scLinkageAlarmDisabled && !s->linuxAutoSetup
                && !s->enablePassword);
        QCOMPARE(s->systemPollingInterval, 10);
        QCOMPARE(s->language, QStringLiteral("CN"));
        QVERIFY(s->newPassword.isEmpty() && s->companyName.isEmpty() && s->remoteAlarmTemplateId.isEmpty());
        QVERIFY(s->sensorNets.isEmpty());
    }

    // Only a narrow set reads as true: number 1, "TRUE", "on" and JSON true. Number 2 is false,
    // and " true" is false, so the text is not trimmed before it is matched.
    void booleans_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("number 1") << QJsonValue(1) << true;
        QTest::newRow("TRUE") << QJsonValue(QStringLiteral("TRUE")) << true;
        QTest::newRow("on") << QJsonValue(QStringLiteral("on")) << true;
        QTest::newRow("json true") << QJsonValue(true) << true;
        QTest::newRow("number 2") << QJsonValue(2) << false;
        QTest::newRow("yes") << QJsonValue(QStringLiteral("yes")) << false;
        QTest::newRow("enabled") << QJsonValue(QStringLiteral("enabled")) << false;
        QTest::newRow("blank before true") << QJsonValue(QStringLiteral(" true")) << false;
        QTest::newRow("0") << QJsonValue(QStringLiteral("0")) << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("on"), true}}) << false;
    }
    void booleans()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, expected);
        // Every switch reads the same way.
        for (const char *key : {"modbus_sockets_switch", "lan_passthrough_enable", "sc_linkage_alarm_disabled_switch",
                                "linuxAutoSetup", "enablePassword"}) {
            QJsonObject map;
            map.insert(QLatin1String(key), value);
            const SettingState s = *SettingState::fromJsonMap(map);
            // Maps each key back to the field it should have set; any key not matched earlier
            // falls to enablePassword.
            const bool read = QByteArray(key) == "modbus_sockets_switch"          ? s.modbusSocketsSwitch
                              : QByteArray(key) == "lan_passthrough_enable"       ? s.lanPassthroughEnable
                              : QByteArray(key) == "sc_linkage_alarm_disabled_switch" ? s.scLinkageAlarmDisabled
                              : QByteArray(key) == "linuxAutoSetup"               ? s.linuxAutoSetup
                                                                                  : s.enablePassword;
            QCOMPARE(read, expected);
        }
    }

    // Whole numbers are taken from a JSON number or from decimal text, and "-5" shows that
    // negatives pass with no range check. Suffixes, fractions, surrounding blanks, empty text,
    // junk and text beyond int range all fall back to 10.
    void pollingInterval_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("number 30") << QJsonValue(30) << 30;
        QTest::newRow("text 30") << QJsonValue(QStringLiteral("30")) << 30;
        QTest::newRow("30s") << QJsonValue(QStringLiteral("30s")) << 10;
        QTest::newRow("7.5") << QJsonValue(QStringLiteral("7.5")) << 10;
        QTest::newRow("number 7.5") << QJsonValue(7.5) << 10;
        QTest::newRow("10.0 text") << QJsonValue(QStringLiteral("10.0")) << 10;
        QTest::newRow("empty") << QJsonValue(QString()) << 10;
        QTest::newRow("-5") << QJsonValue(QStringLiteral("-5")) << -5;
        QTest::newRow("blank around") << QJsonValue(QStringLiteral(" 30 ")) << 10;
        QTest::newRow("abc") << QJsonValue(QStringLiteral("abc")) << 10;
        QTest::newRow("too big") << QJsonValue(QStringLiteral("99999999999")) << 10;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 10;
    }
    void pollingInterval()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, expected);
        QJsonObject map;
        // The "missing" row is modelled by leaving the key out of the map.
        if (!value.isUndefined())
            map.insert(QStringLiteral("SystemPollingIntervalNumber"), value);
        QCOMPARE(SettingState::fromJsonMap(map)->systemPollingInterval, expected);
    }

    // A number in a text field becomes its decimal text (12 becomes "12"). Texts keep their
    // blanks. Language is upper-cased and kept only for "en"; "jp" and "zh" both become "CN". A
    // null company name gives an empty string.
    void textsAndLanguage()
    {
        const SettingState s = *SettingState::fromJsonMap(parseObject(
            R"({"company_name":12,"remote_alarm_template_id":" T-1 ","newPassword":" pw ","language":"en","system_name":"X"})"));
        QCOMPARE(s.companyName, QStringLiteral("12"));
        QCOMPARE(s.remoteAlarmTemplateId, QStringLiteral(" T-1 "));   // not trimmed
        QCOMPARE(s.newPassword, QStringLiteral(" pw "));
        QCOMPARE(s.language, QStringLiteral("EN"));
        QCOMPARE(SettingState::fromJsonMap(parseObject(R"({"language":"jp"})"))->language, QStringLiteral("CN"));
        QCOMPARE(SettingState::fromJsonMap(parseObject(R"({"language":"zh"})"))->language, QStringLiteral("CN"));
        QCOMPARE(SettingState::fromJsonMap(parseObject(R"({"newPassword":null,"company_name":null})"))->companyName, QString());
        // Keys the record does not know change nothing.
        QCOMPARE(*SettingState::fromJsonMap(parseObject(R"({"system_name":"X","restartTasks":"1万次"})")), SettingState());
    }

    // A non-text newPassword (a number or a bool) refuses the whole record even when the other
    // keys are valid. The error pointer is optional, and when it is given it is filled.
    void passwordOfWrongKindRefusesTheRecord()
    {
        QString error;
        QVERIFY(!SettingState::fromJsonMap(parseObject(R"({"newPassword":1234,"modbus_sockets_switch":true})"), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!SettingState::fromJsonMap(parseObject(R"({"newPassword":true})")));
    }

    // The record is host data: logged only when asked for.
    void recordIsNotLoggedUnlessAskedFor()
    {
        // With verbose logging off, neither the values nor the raw-data header reach the log.
        LogCapture log;
        SettingState::fromJsonMap(parseObject(R"({"enablePassword":true,"company_name":"某公司"})"));
        QVERIFY(!log.contains(QStringLiteral("某公司")));
        QVERIFY(!log.contains(QStringLiteral("主机返回原始数据")));
    }

    void logNeverShowsThePassword()
    {
        // The scope guard clears the filter rules on every exit, so verbose logging turned on here
        // does not carry into later slots.
        logging::enableVerbose();
        const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        LogCapture log;
        SettingState::fromJsonMap(parseObject(R"({"newPassword":"Zq9-secret","enablePassword":true,"company_name":"某公司"})"));
        const QString all = log.lines().join(QLatin1Char('\n'));
        QVERIFY(!all.contains(QStringLiteral("Zq9-secret")));
        QVERIFY(log.contains(QStringLiteral("=== SettingState.fromJsonMap 主机返回原始数据 ===")));
        // The password is masked as eight bullets in the labelled line and again in the echoed raw
        // JSON.
        QVERIFY(log.contains(QStringLiteral("密码: ••••••••")));
        QVERIFY(log.contains(QStringLiteral("启用密码: true")));
        QVERIFY(log.contains(QStringLiteral("公司名称: 某公司")));
        QVERIFY(log.contains(QStringLiteral("\"newPassword\":\"••••••••\"")));
        log.clear();
        SettingState::fromJsonMap(QJsonObject());
        // An empty password is logged as an empty value, not masked.
        QVERIFY(log.lines().contains(QStringLiteral("密码: ")));
    }

    void sensorEntriesFollowEachOther()
    {
        QCOMPARE(SettingState::nextSensorNet(0), (SensorNetConfig{1, QStringLiteral("192.168.1.100"), 8080, false}));
        QCOMPARE(SettingState::nextSensorNet(1), (SensorNetConfig{2, QStringLiteral("192.168.1.101"), 8081, false}));
        QCOMPARE(SettingState::nextSensorNet(2), (SensorNetConfig{3, QStringLiteral("192.168.1.102"), 8082, false}));
        // Never filled from the host.
        QVERIFY(SettingState::fromJsonMap(parseObject(R"({"sensorNets":[{"id":1}]})"))->sensorNets.isEmpty());
    }

    // How each settings reply reads: Read (with the company name it carried),
    // Nothing or Failed.
    void replies_data()
    {
        // When snapshot is true the row goes through readSnapshotReply, otherwise through
        // readFullReply.
        QTest::addColumn<bool>("snapshot");
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("company");
        const int read = int(SettingsRead::Outcome::Read);
        const int nothing = int(SettingsRead::Outcome::Nothing);
        const int failed = int(SettingsRead::Outcome::Failed);
        QTest::newRow("full: map") << false << ReplyValue::fromBody(R"({"company_name":"A"})") << read << "A";
        // A full reply may be the object itself or the object inside a one-element list. An empty
        // list, plain text, a number or a bad password gives Failed.
        QTest::newRow("full: in a list") << false << ReplyValue::fromBody(R"([{"company_name":"B"}])") << read << "B";
        QTest::newRow("full: host down") << false << ReplyValue::error(QStringLiteral("Connection refused")) << failed << "";
        QTest::newRow("full: succeed") << false << ReplyValue::fromBody(QStringLiteral("succeed")) << failed << "";
        QTest::newRow("full: empty list") << false << ReplyValue::fromBody(QStringLiteral("[]")) << failed << "";
        QTest::newRow("full: number") << false << ReplyValue::fromBody(QStringLiteral("3")) << failed << "";
        QTest::newRow("full: bad password") << false << ReplyValue::fromBody(R"({"newPassword":5})") << failed << "";
        QTest::newRow("snapshot: map") << true << ReplyValue::fromBody(R"({"company_name":"C"})") << read << "C";
        // Only the snapshot reader also accepts JSON text that holds the object, even when that
        // text sits in a list. A null body gives Nothing, not Failed.
        QTest::newRow("snapshot: JSON text")
            << true << ReplyValue::json(QJsonValue(QStringLiteral(R"({"company_name":"D"})"))) << read << "D";
        QTest::newRow("snapshot: text in a list")
            << true << ReplyValue::json(QJsonArray{QStringLiteral("{\"company_name\":\"E\"}")}) << read << "E";
        QTest::newRow("snapshot: null") << true << ReplyValue::fromBody(QStringLiteral("null")) << nothing << "";
        QTest::newRow("snapshot: broken text") << true << ReplyValue::fromBody(QStringLiteral("{oops")) << failed << "";
        QTest::newRow("snapshot: host down") << true << ReplyValue::error(QStringLiteral("timeout")) << failed << "";
    }
    void replies()
    {
        QFETCH(bool, snapshot);
        QFETCH(ReplyValue, reply);
        QFETCH(int, outcome);
        QFETCH(QString, company);
        // Every row checks the same rules: a state exists exactly when the outcome is Read, and
        // Failed always carries error text.
        const SettingsRead read = snapshot ? SettingsApi::readSnapshotReply(reply) : SettingsApi::readFullReply(reply);
        QCOMPARE(int(read.outcome), outcome);
        QCOMPARE(read.state.has_value(), outcome == int(SettingsRead::Outcome::Read));
        if (read.state)
            QCOMPARE(read.state->companyName, company);
        if (outcome == int(SettingsRead::Outcome::Failed))
            QVERIFY(!read.error.isEmpty());
    }

    // A write counts as done only on the text "succeed", whether it comes as a body or as a JSON
    // string. Any other text, an object or a transport error is not ok and must carry an error.
    void writesSucceedOnlyOnSucceed()
    {
        QVERIFY(SettingsApi::readWriteReply(ReplyValue::fromBody(QStringLiteral("succeed"))).ok);
        QVERIFY(SettingsApi::readWriteReply(ReplyValue::json(QJsonValue(QStringLiteral("succeed")))).ok);
        for (const ReplyValue &reply : {ReplyValue::fromBody(QStringLiteral("write refused")), ReplyValue::fromBody(QStringLiteral("{}")),
                                        ReplyValue::error(QStringLiteral("Connection refused"))}) {
            const SettingsWrite write = SettingsApi::readWriteReply(reply);
            QVERIFY(!write.ok);
            QVERIFY(!write.error.isEmpty());
        }
    }

    void requestShapes()
    {
        // The whole string is compared, so this pins both the key order and every default of the
        // full-read request.
        QCOMPARE(SettingsApi::fullReadKeysText(),
                 QStringLiteral(R"({"modbus_sockets_switch":false,"lan_passthrough_enable":false,)"
                                R"("SystemPollingIntervalNumber":10,"sc_linkage_alarm_disabled_switch":false,)"
                                R"("linuxAutoSetup":false,"enablePassword":false,"newPassword":"",)"
                                R"("remote_alarm_template_id":"","company_name":""})"));
        // One command per field, with the value appended as given: the space in "T 1" is kept, and
        // an empty company name still sends its command.
        QCOMPARE(SettingsApi::systemInfoCommands(QStringLiteral("T 1"), QString()),
                 (QStringList{QStringLiteral("web-cmd=update-system-info-remoteAlarmTemplateId=T 1"),
                              QStringLiteral("web-cmd=update-system-info-companyName=")}));
    }
};

// The GUI-less main runs the slots without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingState)
#include "tst_settingstate.moc"
