/*
 * Pins down the exact wire text of every request the console sends to the host. Each
 * everyFunctionCall row pairs a function id, a target selector and the literal Properties text
 * with a Send closure that reaches the request only through the console's typed API or
 * controllers. The slot runs the closure once on the LAN and once through the cloud relay, then
 * compares what the HostSimulator recorded with the literal. Further slots check the cloud
 * property read, the export download, the device list fetch, push-socket texts and close frames,
 * and multipart uploads. One simulator serves the whole run; init resets console state and points
 * both channels at it before each slot.
 */
#include <QNetworkAccessManager>
#include <QtTest>

#include <functional>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "app/PasswordGate.h"
#include "bean/TimeRange.h"
#include "detail/DeviceDetailApi.h"
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "history/HistoryApi.h"
#include "history/HistoryController.h"
#include "HostSimulator.h"
#include "management/DeviceManagementApi.h"
#include "modules/DashboardModule.h"
#include "net/ApiService.h"
#include "net/HostControlApi.h"
#include "net/GatewayLanApi.h"
#include "net/HttpService.h"
#include "push/PushController.h"
#include "report/ReportApi.h"
#include "report/ReportPageController.h"
#include "screendesign/DashBoardApi.h"
#include "screendesign/ScreenAssets.h"
#include "screens/DashboardLayoutApi.h"
#include "settings/SettingsApi.h"
#include "ups/UpsApi.h"

// Every request the console sends to the host, written out by hand as the
// host reads it, key by key and byte by byte, and built here only through
// the console's own typed calls. The simulator answers but is not
// the reference: a misread key, a sorted object or a whole number written
// without its fraction fails here.
//
// Each function call is sent twice: over the LAN (the "Properties" header
// as the host decodes it) and through the cloud relay (the same text, plus
// the target the selector names: the current gateway for "", "gateway" and
// "deviceGateway", the device itself for a device id).

using Send = std::function<void()>;
// Lets Send closures and DashBoardApi::Upload values travel in QTest data columns.
Q_DECLARE_METATYPE(Send)
Q_DECLARE_METATYPE(DashBoardApi::Upload)

namespace {

// The LAN address and cloud root name the same loopback host and port, so one simulator answers
// both channels. kCloudGateway is the id that cloud paths use for gateway-level selectors.
const QString kAddress = QStringLiteral("127.0.0.187");
constexpr quint16 kCloudPort = 18187;
const QString kCloudRoot = QStringLiteral("http://127.0.0.187:18187");
const QString kCloudGateway = QStringLiteral("gw-contract");

// Placeholders of the table: the times of a query window.
constexpr qint64 kFrom = 1714521600000;   // 2024-05-01 00:00 UTC
constexpr qint64 kTo = 1714608000000;     // a day later

// A text as a JSON string, the way a JSON text travels inside another.
QString quotedJson(const QString &text)
{
    // Serialises a one-element array and strips its brackets, leaving a quoted, escaped JSON
    // string literal: the text {"a":1} becomes "{\"a\":1}".
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The settings and device shapes: {"deviceId": <id JSON>, "properties": <the inner object's JSON text>}.
QString shape(const QString &deviceIdJson, const QString &inner)
{
    // The id goes in as raw JSON, so callers can pass either a quoted string or a bare number. The
    // inner object is embedded as a string, not as a nested object.
    return QStringLiteral(R"({"deviceId":%1,"properties":%2})").arg(deviceIdJson, quotedJson(inner));
}

QString settingsShape(const QString &inner)
{
    // Settings calls name the gateway with the literal JSON string "gateway".
    return shape(QStringLiteral(R"("gateway")"), inner);
}

template <class T>
void await(QCoro::Task<T> task)
{
    // Blocks on the coroutine with a nested event loop, so a Send closure's request completes
    // before it returns; the task's result is discarded.
    QCoro::waitFor(std::move(task));
}

ApiService &api()
{
    return testApi();
}

} // namespace

// Holds the shared simulator for the whole run, plus one EventBus for the device list and push
// controllers that rows construct.
class TestHostContract : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    EventBus _bus;

    static QString targetOf(const QString &selector)
    {
        // Empty, "gateway" and "deviceGateway" map to kCloudGateway; any other selector is the
        // device itself, so "ups-040" is addressed at /device/instance/ups-040/…
        return selector.isEmpty() || selector == QLatin1String("gateway") || selector == QLatin1String("deviceGateway")
                   ? kCloudGateway
                   : selector;
    }

    // The last call of `functionId` the simulator received on `channel`
    // (empty functionId: none).
    HostSimulator::ReceivedCall lastCall(HostSimulator::ReceivedCall::Channel channel, const QString &functionId) const
    {
        // Walks every recorded call in order and keeps the last match on the channel. A
        // default-constructed call, with an empty functionId, means none has arrived yet, which is
        // what the QTRY waits poll on.
        HostSimulator::ReceivedCall found;
        for (const HostSimulator::ReceivedCall &call : _sim->callsTo(functionId)) {
            if (call.channel == channel)
                found = call;
        }
        return found;
    }

    void useChannel(const QString &channel)
    {
        // Clearing after the switch means lastCall sees only requests from the next send, never
        // those of earlier rows.
        switchChannel(channel);
        _sim->clearCalls();
    }

private slots:
    void initTestCase()
    {
        // Binds kAddress and kCloudPort, the same pair kCloudRoot names.
        _sim = startSimulator(kAddress, kCloudPort);
        QVERIFY(_sim);
    }

    void init()
    {
        // Each slot starts from reset state aimed at the shared simulator on both channels. The
        // simulator's cloud account is cleared, and a RecordingNotifier receives any notices
        // controllers raise.
        resetConsoleState();
        switchLanIp(kAddress);
        switchCloudGateway(kCloudGateway);
        api().setApiRoot(kCloudRoot);
        _sim->setCloudAccount(QString(), QString());
        globals::setNotifier(new RecordingNotifier());
    }

    void cleanup()
    {
        // Returns to the LAN channel so the next slot starts there even if it switched away.
        switchChannel(QStringLiteral("lan"));
        globals::setNotifier(nullptr);
    }

    void everyFunctionCall_data()
    {
        QTest::addColumn<QString>("functionId");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("properties");
        QTest::addColumn<Send>("send");

        // --- host settings: "deviceId" "gateway", selector "deviceGateway" ---------
        QTest::newRow("gate check")
            << "get_sps" << "deviceGateway"
            << settingsShape(QStringLiteral(R"({"enablePassword":false,"newPassword":"","system_name":"智能环境感知平台"})"))
            << Send([] { await(readGateSettings(testApi())); });
        // The full read names each key it asks for with a default of that key's type; both the set
        // and the order of keys are part of the contract.
        QTest::newRow("settings page, full read")
            << "get_sps" << "deviceGateway"
            << settingsShape(QStringLiteral(
                   R"({"modbus_sockets_switch":false,"lan_passthrough_enable":false,"SystemPollingIntervalNumber":10,)"
                   R"("sc_linkage_alarm_disabled_switch":false,"linuxAutoSetup":false,"enablePassword":false,)"
                   R"("newPassword":"","remote_alarm_template_id":"","company_name":""})"))
            << Send([] { await(SettingsApi(api()).readAll()); });
        QTest::newRow("push switch, read")
            << "get_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"sc_lan_web_socket_server":false})"))
            << Send([] { await(GatewayLanApi::readPushSwitch(testApi())); });
        // A null value still names the key to read.
        QTest::newRow("settings page, snapshot")
            << "get_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"setting_state_json":null})"))
            << Send([] { await(SettingsApi(api()).readSnapshot()); });
        QTest::newRow("push switch, write")
            << "set_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"sc_lan_web_socket_server":true})"))
            << Send([] { await(GatewayLanApi::saveDataToLocalStorage(testApi(), true)); });
        QTest::newRow("language")
            << "set_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"language":"EN"})"))
            << Send([] { HostControlApi(testApi(), testWrites(), nullptr).setLanguage(QStringLiteral("EN")); });
        QTest::newRow("settings page, a switch")
            << "set_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"linuxAutoSetup":true})"))
            << Send([] { await(SettingsApi(api()).writeSwitch(SettingSwitch::LinuxAutoSetup, true)); });
        // Every switch of the settings page, under the key the host holds it by.
        const QList<QPair<SettingSwitch, QString>> switches{
            {SettingSwitch::ModbusSockets, QStringLiteral("modbus_sockets_switch")},
            {SettingSwitch::LanPassthrough, QStringLiteral("lan_passthrough_enable")},
            {SettingSwitch::LinkageAlarmDisabled, QStringLiteral("sc_linkage_alarm_disabled_switch")},
            {SettingSwitch::EnablePassword, QStringLiteral("enablePassword")},
        };
        // An init-capture copies each structured binding into its closure, so every row writes its
        // own switch; addRow puts the key into the row name.
        for (const auto &[which, key] : switches) {
            QTest::addRow("settings page, switch %s off", qPrintable(key))
                << "set_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"%1":false})").arg(key))
                << Send([which = which] { await(SettingsApi(api()).writeSwitch(which, false)); });
        }
        QTest::newRow("push switch, write off")
            << "set_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"sc_lan_web_socket_server":false})"))
            << Send([] { await(GatewayLanApi::saveDataToLocalStorage(testApi(), false)); });
        QTest::newRow("settings page, polling period")
            << "set_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"SystemPollingIntervalNumber":15})"))
            << Send([] { await(SettingsApi(api()).writePollingInterval(15)); });
        // The quote in the password is escaped twice: once inside the inner object, and again when
        // quotedJson embeds that text in properties.
        QTest::newRow("settings page, password")
            << "set_sp" << "deviceGateway" << settingsShape(QStringLiteral("{\"newPassword\":\"a\\\"b\"}"))
            << Send([] { await(SettingsApi(api()).writePassword(QStringLiteral("a\"b"))); });
        QTest::newRow("settings page, restart plan")
            << "set_sp" << "deviceGateway" << settingsShape(QStringLiteral(R"({"restartTasks":"10万次"})"))
            << Send([] { await(SettingsApi(api()).writeRestartPlan(QStringLiteral("10万次"))); });

        // --- property writes: selector "" ---------------------------------------------
        QTest::newRow("threshold map")
            << "WRITE_PROPERTY" << ""
            << shape(QStringLiteral(R"("th-002")"),
                     QStringLiteral(R"({"temp_alarm_switch":true,"humi_alarm_switch":false,"temp_min":10.5,)"
                                    R"("temp_max":30.0,"humi_min":20.0,"humi_max":80.0})"))
            << Send([this] {
                   // Each closure builds its own controller on the shared bus, so no device list
                   // state carries over between rows.
                   DeviceListController list(_bus, testDevices(), testApi(), testWrites());
                   // Limits are given as temperature max and min, then humidity max and min (30,
                   // 10.5, 80, 20). The host text lists min before max, and whole limits carry
                   // ".0" because they travel as doubles.
                   list.writeProperty(QStringLiteral("th-002"),
                                      detail::thresholdMap(true, false, detail::Limits{30, 10.5, 80, 20}));
               });
        QTest::newRow("card alarm switch")
            << "WRITE_PROPERTY" << "" << shape(QStringLiteral(R"("th-003")"), QStringLiteral(R"({"humi_alarm_switch":false})"))
            << Send([this] {
                   DeviceListController list(_bus, testDevices(), testApi(), testWrites());
                   // Only the humidity switch is written, so the inner object holds a single key.
                   list.writeAlarmSwitch(QStringLiteral("th-003"), devicelist::AlarmSwitch::Humidity, false);
               });

        QTest::newRow("card temperature alarm switch")
            << "WRITE_PROPERTY" << "" << shape(QStringLiteral(R"("th-003")"), QStringLiteral(R"({"temp_alarm_switch":true})"))
            << Send([this] {
                   DeviceListController list(_bus, testDevices(), testApi(), testWrites());
                   list.writeAlarmSwitch(QStringLiteral("th-003"), devicelist::AlarmSwitch::Temperature, true);
               });

        // --- history (query shape, keys in this order) ----------------------------------
        const QString page = QStringLiteral(R"({"from_date_time":%1,"to_date_time":%2,"subdevice_id":"%3","paging":true,)"
                                            R"("firstPageIndex":%4,"pageSize":%5,"interval":0})");
        // The history query always sends keys in this fixed order, with paging true and interval
        // 0. The placeholders are from, to, subdevice id, page index and page size.
        QTest::newRow("detail page, history")
            << "read_subdevice_historical_data" << "gw-001"
            << page.arg(kFrom).arg(kTo).arg(QStringLiteral("ws-016")).arg(2).arg(24)
            << Send([] {
                   // The brace list fills from, to, subdevice id, page index 2 and page size 24.
                   // The trailing gw-001 becomes the cloud target instead of kCloudGateway.
                   await(history::HistoryApi(api()).readHistoricalData({kFrom, kTo, QStringLiteral("ws-016"), 2, 24},
                                                                       QStringLiteral("gw-001")));
               });
        // The alarm query takes no gateway argument, so its selector is "" and the cloud sends it
        // to kCloudGateway.
        QTest::newRow("detail page, alarm history")
            << "read_subdevice_historical_alarm_data" << ""
            << page.arg(kFrom).arg(kTo).arg(QStringLiteral("sm-012")).arg(0).arg(24)
            << Send([] {
                   await(history::HistoryApi(api()).readHistoricalAlarmData({kFrom, kTo, QStringLiteral("sm-012"), 0, 24}));
               });
        // The detail page's own paging: its page size, and the third page
        // asked as index 2, of the device's own gateway.
        QTest::newRow("detail page, third page of history")
            << "read_subdevice_historical_data" << "gw-001"
            << page.arg(kFrom).arg(kTo).arg(QStringLiteral("ws-016")).arg(2).arg(24)
            << Send([] {
                   DeviceDetail device;
                   device.id = QStringLiteral("ws-016");
                   device.parentId = QStringLiteral("gw-001");
                   // parentId gw-001 supplies the cloud target, just as the explicit argument does
                   // in the row above.
                   HistoryController controller(api(), device, QStringLiteral("TEMPERATURE_HUMIDITY"));
                   controller.setStartTime(QDateTime::fromMSecsSinceEpoch(kFrom));
                   controller.setEndTime(QDateTime::fromMSecsSinceEpoch(kTo));
                   controller.nextPage();
                   // Waiting until pendingQueries returns to 0 keeps the local controller alive
                   // until its request is sent, and lets the next nextPage start from a settled
                   // state.
                   QTRY_COMPARE_WITH_TIMEOUT(controller.pendingQueries(), 0, 15000);
                   controller.nextPage();
                   QTRY_COMPARE_WITH_TIMEOUT(controller.pendingQueries(), 0, 15000);
               });
        // Averages are sent unpaged from index 0; each call fixes its own pageSize, which the rows
        // below check literally.
        const QString averages = QStringLiteral(R"({"from_date_time":%1,"to_date_time":%2,"subdevice_id":"th-002",)"
                                                R"("paging":false,"firstPageIndex":0,"pageSize":%3,"interval":0})");
        QTest::newRow("hourly averages")
            << "read_daily_hourly_average" << "gw-001" << averages.arg(kFrom).arg(kTo).arg(1440)
            << Send([] {
                   await(history::HistoryApi(api()).getHourlyAverages(QStringLiteral("th-002"), kFrom, kTo,
                                                                      QStringLiteral("gw-001")));
               });
        QTest::newRow("daily averages")
            << "read_monthly_daily_average" << "gw-001" << averages.arg(kFrom).arg(kTo).arg(43200)
            << Send([] {
                   await(history::HistoryApi(api()).getDailyAverages(QStringLiteral("th-002"), kFrom, kTo,
                                                                     QStringLiteral("gw-001")));
               });

        // --- reports ------------------------------------------------------------------
        QTest::newRow("report, alarm log")
            << "read_historical_alarm_data" << ""
            << QStringLiteral(R"({"from_date_time":%1,"to_date_time":%2,"paging":true,"firstPageIndex":3,"pageSize":50,)"
                              R"("interval":0})")
                   .arg(kFrom)
                   .arg(kTo)
            << Send([] { await(report::ReportApi(api()).readHistoricalAlarmData({kFrom, kTo, 3, 50})); });
        // Whatever the category: a smoke detector's history is asked like a
        // sensor's, of its parent.
        for (const QString &category : {QStringLiteral("TEMPERATURE_HUMIDITY"), QStringLiteral("SMOKE_DETECTOR")}) {
            // Both categories must produce the same text and the same gw-001 target, so category
            // never changes the request shape.
            QTest::addRow("report, one device of %s", qPrintable(category))
                << "read_subdevice_historical_data" << "gw-001"
                << page.arg(kFrom).arg(kTo).arg(QStringLiteral("sm-012")).arg(1).arg(50)
                << Send([category] {
                       report::ReportApi::DeviceQuery query;
                       query.deviceId = QStringLiteral("sm-012");
                       query.parentId = QStringLiteral("gw-001");
                       query.category = category;
                       query.fromMillis = kFrom;
                       query.toMillis = kTo;
                       query.pageIndex = 1;
                       query.pageSize = 50;
                       await(report::ReportApi(api()).readSubdeviceHistoricalData(query));
                   });
        }

        // The report page's own paging: 50 rows a page, the second page asked as index 1.
        QTest::newRow("report page, alarm log, second page")
            << "read_historical_alarm_data" << ""
            << QStringLiteral(R"({"from_date_time":%1,"to_date_time":%2,"paging":true,"firstPageIndex":1,"pageSize":50,)"
                              R"("interval":0})")
                   .arg(kFrom)
                   .arg(kTo)
            << Send([] {
                   // A fresh controller and a single nextPage produce the page the comment above
                   // describes. Waiting on isBusy keeps the local controller alive until the
                   // request has gone out.
                   ReportPageController controller(api());
                   controller.setStart(QDateTime::fromMSecsSinceEpoch(kFrom));
                   controller.setEnd(QDateTime::fromMSecsSinceEpoch(kTo));
                   controller.nextPage();
                   QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), 15000);
               });
        // A chosen device is asked of its own parent, as the device list names it.
        const QJsonArray siteDevices = _sim->devices();
        for (const QJsonValue &value : siteDevices) {
            const std::optional<DeviceDetailCustom> entry = DeviceDetailCustom::fromJson(value.toObject());
            if (!entry || entry->deviceDetail.id != QLatin1String("sm-012"))
                continue;
            QTest::newRow("report page, one chosen device")
                << "read_subdevice_historical_data" << entry->deviceDetail.parentId
                << page.arg(kFrom).arg(kTo).arg(QStringLiteral("sm-012")).arg(0).arg(50)
                << Send([device = *entry] {
                       ReportPageController controller(api());
                       controller.setStart(QDateTime::fromMSecsSinceEpoch(kFrom));
                       controller.setEnd(QDateTime::fromMSecsSinceEpoch(kTo));
                       // With one selected device, queryHistoryDataNow asks at once for page index
                       // 0 with the page's 50-row size, addressed to the device's parent.
                       controller.setSelection({device});
                       controller.queryHistoryDataNow();
                       QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), 15000);
                   });
        }

        // --- arming: selector "gateway" -------------------------------------------------
        QTest::newRow("re-arm") << "setDefenseCommandToHost" << "gateway" << R"({"defenseDuration":0})"
                                << Send([] { await(DeviceManagementApi(api()).setDefenseCommandToHost(0)); });
        // Only defenseDuration differs between re-arm and disarm; both go to the gateway.
        QTest::newRow("disarm") << "setDefenseCommandToHost" << "gateway" << R"({"defenseDuration":30})"
                                << Send([] { await(DeviceManagementApi(api()).setDefenseCommandToHost(30)); });
        // Read-only arming calls still send an empty JSON object as properties.
        QTest::newRow("arming state") << "getAlarmDefenseStatus" << "gateway" << "{}"
                                      << Send([] { await(DeviceManagementApi(api()).getAlarmDefenseStatus()); });
        QTest::newRow("disarm end") << "getAlarmDefenseExpireTime" << "gateway" << "{}"
                                    << Send([] { await(DeviceManagementApi(api()).getAlarmDefenseExpireTime()); });

        // --- UPS: the UPS id twice, and as the selector ----------------------------------
        const QString ups = shape(QStringLiteral(R"("ups-040")"), QStringLiteral(R"({"deviceId":"ups-040"})"));
        // The UPS id appears three times: as deviceId, inside the inner object, and as the cloud
        // target.
        QTest::newRow("UPS values") << "getUpsConfig" << "ups-040" << ups
                                    << Send([] { await(ups::UpsApi(api()).getUpsConfig(QStringLiteral("ups-040"))); });
        QTest::newRow("UPS alarm settings") << "getUpsAlarmConfig" << "ups-040" << ups
                                            << Send([] { await(ups::UpsApi(api()).getUpsAlarmConfig(QStringLiteral("ups-040"))); });

        // --- device management ----------------------------------------------------------
        const QString rename = QStringLiteral(R"({"newName":"%1","orgName":"%2","subDeviceId":"th-004"})");
        // Renames use a flat object instead of shape, and the renamed device is the cloud target.
        QTest::newRow("rename, management page")
            << "changeDeviceNameInGreendaoLan" << "th-004" << rename.arg(QStringLiteral("一号"), QStringLiteral("运维一班"))
            << Send([] {
                   await(DeviceManagementApi(api()).changeDeviceNameInGreendaoLan(
                       QStringLiteral("th-004"), QStringLiteral("一号"), QStringLiteral("运维一班")));
               });
        // A null organisation name must go out as an empty string.
        QTest::newRow("rename, detail page")
            << "changeDeviceNameInGreendaoLan" << "th-004" << rename.arg(QStringLiteral("二号"), QString())
            << Send([] {
                   await(detail::DeviceDetailApi(api()).changeDeviceName(QStringLiteral("th-004"), QStringLiteral("二号"),
                                                                          QString()));
               });
        // Limits travel as strings exactly as given, so "30.50" keeps its trailing zero and "-80"
        // its sign, while the two flags stay booleans.
        QTest::newRow("batch limits")
            << "batch_temperature_and_humidity_upper_and_lower_limit_modification" << ""
            << settingsShape(QStringLiteral(R"({"tempMin":"-80","tempMax":"30.50","humidityMin":"0","humidityMax":"100",)"
                                            R"("tempAlarmEnabled":true,"humidityAlarmEnabled":false})"))
            << Send([] {
                   const BatchLimits limits{QStringLiteral("-80"), QStringLiteral("30.50"), QStringLiteral("0"),
                                            QStringLiteral("100"), true, false};
                   await(DeviceManagementApi(api()).batchTemperatureAndHumidityUpperAndLowerLimitModification(limits));
               });
        QTest::newRow("alarm-disable periods")
            << "changeInfraredIntrusionSettings" << "ir-017"
            << QStringLiteral(R"({"newName":%1,"subDeviceId":"ir-017"})")
                   .arg(quotedJson(QStringLiteral(R"([{"startTime":"08:00","endTime":"09:30"},{"startTime":"22:00","endTime":"23:59"}])")))
            << Send([] {
                   // TimeRange values are minutes since midnight: 8 * 60 is 08:00 and 23 * 60 + 59
                   // is 23:59. storedForm turns them into JSON list text, which the host receives
                   // as a quoted string under newName.
                   const QString periods = timeranges::storedForm({TimeRange{8 * 60, 9 * 60 + 30}, TimeRange{22 * 60, 23 * 60 + 59}});
                   await(DeviceManagementApi(api()).changeInfraredIntrusionSettings(QStringLiteral("ir-017"), periods));
               });

        // --- the shared call with operator feedback: command shape ----------------------
        QTest::newRow("silence alarm") << "close_voice_alarm" << "ws-016" << R"({"newName":"","subDeviceId":"ws-016"})"
                                       << Send([this] {
                                              // silenceAlarm is not awaited and gets no feedback
                                              // target; the command reuses newName and subDeviceId
                                              // with an empty name.
                                              DeviceListController list(_bus, testDevices(), testApi(), testWrites());
                                              list.silenceAlarm(QStringLiteral("ws-016"), nullptr);
                                          });
        // Analysing without a subdevice still sends both fields, empty.
        QTest::newRow("analyse package") << "analyze_2d_uploaded_files" << "" << R"({"newName":"","subDeviceId":""})"
                                         << Send([] { DashBoardApi(api(), testHttp()).analyze(nullptr, {}); });

        // --- data screens: selector "" --------------------------------------------------
        QTest::newRow("export configuration")
            << "export_visualization_configuration_file" << "" << R"({"deviceId":2,"properties":""})"
            << Send([] { await(DashBoardApi(api(), testHttp()).exportConfiguration(2)); });
        // One component is built here and copied into three rows; add and save must serialise it
        // with different key orders.
        ElementViewInfo component;
        component.componentName = QStringLiteral("冷通道");
        component.componentId = QStringLiteral("comp_a1b2c3d4e5");
        component.parentId = QStringLiteral("2");
        // Whole-number geometry goes out with a fraction (100.0, 300.0), and the colour 0xFF336699
        // as its unsigned decimal 4281558681.
        component.x = 100;
        component.y = 20.5;
        component.width = 300;
        component.height = 150;
        component.bindDevices = {BindDevices{QStringLiteral("th-002"), QStringLiteral("一号"), 0xFF336699u, 12}};
        QTest::newRow("add component")
            << "add_3D_component_configuration" << ""
            << settingsShape(QStringLiteral(
                   R"({"componentName":"冷通道","componentId":"comp_a1b2c3d4e5","parentId":"2","x":100.0,"y":20.5,)"
                   R"("width":300.0,"height":150.0,"type":"","imgPath":"",)"
                   R"("bindDevices":[{"id":"th-002","name":"一号","color":4281558681,"size":12.0}]})"))
            << Send([component] { await(DashBoardApi(api(), testHttp()).addComponent(component)); });
        // Save puts geometry first, unlike add; each order is checked as it stands.
        QTest::newRow("save component")
            << "save_3D_component_configuration" << ""
            << settingsShape(QStringLiteral(
                   R"({"x":100.0,"y":20.5,"width":300.0,"height":150.0,"type":"","componentId":"comp_a1b2c3d4e5",)"
                   R"("parentId":"2","imgPath":"","componentName":"冷通道",)"
                   R"("bindDevices":[{"id":"th-002","name":"一号","color":4281558681,"size":12.0}]})"))
            << Send([component] { await(DashBoardApi(api(), testHttp()).saveComponent(component)); });
        QTest::newRow("delete component")
            << "delete_3D_component_configuration" << ""
            << settingsShape(QStringLiteral(R"({"componentId":"comp_a1b2c3d4e5","parentId":"2"})"))
            << Send([] {
                   await(DashBoardApi(api(), testHttp())
                             .deleteComponent(QStringLiteral("comp_a1b2c3d4e5"), QStringLiteral("2")));
               });
        // Layout calls put the scene as a bare JSON number in deviceId, unlike the quoted ids
        // above.
        QTest::newRow("one layout section")
            << "notify_dashboard_layout_item" << "" << shape(QStringLiteral("1"), QStringLiteral(R"({"2-2":"摄像头矩阵显示"})"))
            << Send([] {
                   await(DashboardLayoutApi(api()).notifyDashboardLayoutItem(1, QStringLiteral("2-2"),
                                                                             QStringLiteral("摄像头矩阵显示")));
               });
        // The expected text has 3-1 before 1-1, the order the sections were given in, so the call
        // must not sort them.
        QTest::newRow("whole layout")
            << "set_dashboard_layout_config" << ""
            << shape(QStringLiteral("2"), QStringLiteral(R"({"3-1":"3D大屏状态","1-1":"传感器报警记录列表"})"))
            << Send([] {
                   const HdmiLayout::SectionMap sections{{QStringLiteral("3-1"), QStringLiteral("3D大屏状态")},
                                                         {QStringLiteral("1-1"), QStringLiteral("传感器报警记录列表")}};
                   await(DashboardLayoutApi(api()).setDashboardLayoutConfig(2, sections));
               });
        // The page's own starting point: the machine-room scene and the
        // eleven sections in the host's order.
        QTest::newRow("default layout")
            << "set_dashboard_layout_config" << ""
            << shape(QStringLiteral("0"),
                     QStringLiteral(R"({"1-1":"烟雾与水浸状态统计","1-2":"传感器在线统计","1-3":"WEB与HTTP服务器运行状态统计",)"
                                    R"("1-4":"红外入侵状态统计","2-1-1":"传感器报警记录列表","2-1-2":"实时温度走势图",)"
                                    R"("2-1-3":"实时湿度走势图","2-2":"3D大屏状态","2-3-1":"传感器矩阵实时状态",)"
                                    R"("2-3-2":"告警天数统计","2-3-3":"开关机与断网记录统计"})"))
            << Send([] {
                   // ServerRoom must go out as scene 0, and defaultSections must yield the eleven
                   // keys in exactly the order shown.
                   await(DashboardLayoutApi(api()).setDashboardLayoutConfig(HdmiLayout::ServerRoom,
                                                                            HdmiLayout::defaultSections()));
               });
        // Clearing still names the scene and sends an empty object.
        QTest::newRow("layout cleared") << "set_dashboard_layout_config" << "" << shape(QStringLiteral("1"), QStringLiteral("{}"))
                                        << Send([] { await(DashboardLayoutApi(api()).clearDashboardLayoutConfig(1)); });
    }

    void everyFunctionCall()
    {
        QFETCH(QString, functionId);
        QFETCH(QString, selector);
        QFETCH(QString, properties);
        QFETCH(Send, send);

        // LAN pass first; clearing the calls isolates this row's request.
        useChannel(QStringLiteral("lan"));
        send();
        using Channel = HostSimulator::ReceivedCall::Channel;
        // Polling on the recorded call also covers sends that are not awaited; 15 s is an upper
        // bound, not a delay.
        QTRY_VERIFY_WITH_TIMEOUT(!lastCall(Channel::Lan, functionId).functionId.isEmpty(), 15000);
        const HostSimulator::ReceivedCall lan = lastCall(Channel::Lan, functionId);
        // Both channels reach the same functionIdLan entry point; only the transport differs.
        QCOMPARE(lan.path, QStringLiteral("/functionIdLan"));
        QCOMPARE(lan.propertiesText, properties);
        // The header travelled percent-encoded: nothing but ASCII on the wire.
        QVERIFY2(lan.refusal.isEmpty(), qPrintable(lan.refusal));
        // Decoding as Latin-1 and re-encoding as UTF-8 reproduces the bytes only if none is above
        // 127. Together with the absence of raw braces and quotes, this shows the header was
        // percent-encoded.
        QCOMPARE(QString::fromLatin1(lan.raw).toUtf8(), lan.raw);
        QVERIFY(!lan.raw.contains('{') && !lan.raw.contains('"'));

        useChannel(QStringLiteral("cloud"));
        send();
        // The cloud path embeds the target, and the simulator must record that same target
        // separately.
        const QString path = QStringLiteral("/device/instance/%1/function/functionIdLan").arg(targetOf(selector));
        QTRY_VERIFY_WITH_TIMEOUT(!lastCall(Channel::Cloud, functionId).functionId.isEmpty(), 15000);
        const HostSimulator::ReceivedCall cloud = lastCall(Channel::Cloud, functionId);
        QCOMPARE(cloud.path, path);
        QCOMPARE(cloud.target, targetOf(selector));
        QCOMPARE(cloud.propertiesText, properties);
        // The platform's body: the three members, "Properties" as JSON text.
        QVERIFY2(cloud.refusal.isEmpty(), qPrintable(cloud.refusal));
        // QJsonObject comparison ignores key order, so order is checked through propertiesText
        // above; here only the three members and their values matter.
        const QJsonObject body = QJsonDocument::fromJson(cloud.raw).object();
        QCOMPARE(body, (QJsonObject{{QStringLiteral("functionId"), QStringLiteral("functionIdLan")},
                                    {QStringLiteral("FunctionId"), functionId},
                                    {QStringLiteral("Properties"), properties}}));
    }

    // The detail page's live values through the platform: the two names,
    // in this order, for the device itself.
    void propertyRead()
    {
        useChannel(QStringLiteral("cloud"));
        // th-002 is a device id, so the read goes to its own instance path, not the gateway's.
        await(detail::DeviceDetailApi(api()).readProperties(QStringLiteral("th-002")));
        const QList<HostSimulator::ReceivedCall> reads = _sim->callsOn(QStringLiteral("/device/instance/th-002/properties/_read"));
        // The first goes out before any login and is sent again with the token.
        QCOMPARE(reads.size(), 2);
        for (const HostSimulator::ReceivedCall &read : reads) {
            QVERIFY2(read.refusal.isEmpty(), qPrintable(read.refusal));
            // Both attempts must send the same bare array of the two property names, in this
            // order.
            QCOMPARE(read.raw, QByteArray(R"(["humi_current","temp_current"])"));
        }
    }

    // The exported archive is fetched from the host's picture path.
    void exportDownload()
    {
        // Counting downloads before and after isolates this request from earlier slots that share
        // the module.
        auto *module = _sim->module<hostsim::DashboardModule>();
        QVERIFY(module);
        useChannel(QStringLiteral("lan"));
        const qsizetype before = module->downloads().size();
        await(DashBoardApi(api(), testHttp()).downloadExport());
        QCOMPARE(module->downloads().size(), before + 1);
        QCOMPARE(module->downloads().last(), QStringLiteral("compressed.zip"));
    }

    // The device list: a plain GET on the LAN, an empty-properties function
    // call to the cloud gateway.
    void deviceList()
    {
        useChannel(QStringLiteral("lan"));
        await(devicelist::fetchAllDevicesLan(testApi()));
        // On the LAN the list is a plain path, so it is found by path rather than by function id.
        QCOMPARE(_sim->callsOn(QStringLiteral("/getAllDeviceDetailCustom")).size(), 1);

        useChannel(QStringLiteral("cloud"));
        // Through the controller on the cloud channel, the same fetch becomes a function call
        // addressed to kCloudGateway.
        DeviceListController list(_bus, testDevices(), testApi(), testWrites());
        await(list.updateDevices());
        const HostSimulator::ReceivedCall fetch =
            lastCall(HostSimulator::ReceivedCall::Channel::Cloud, QStringLiteral("getAllDeviceDetailCustom"));
        QCOMPARE(fetch.path, QStringLiteral("/device/instance/%1/function/functionIdLan").arg(kCloudGateway));
        QCOMPARE(fetch.target, kCloudGateway);
        // Properties is the text {}, not an empty string.
        QCOMPARE(fetch.propertiesText, QStringLiteral("{}"));
    }

    // Every text the console sends on the push socket, and the close frames
    // it ends the socket with, as the host receives them. A host of its own:
    // a restart command takes the host it reaches away for a while.
    void pushTextsAndCloseFrames()
    {
        // A second simulator on its own address keeps the restart at the end away from the shared
        // one. The LAN address is switched here and restored after the last phase.
        const QString address = QStringLiteral("127.0.0.188");
        std::unique_ptr<HostSimulator> host = startSimulator(address);
        QVERIFY(host);
        switchLanIp(address);
        using Channel = HostSimulator::ReceivedCall::Channel;
        // Push calls with closeCode 0 are texts; a nonzero closeCode marks a close frame whose
        // text is the reason.
        const auto texts = [&host] {
            QStringList list;
            for (const HostSimulator::ReceivedCall &call : host->calls())
                if (call.channel == Channel::Push && call.closeCode == 0)
                    list << call.text;
            return list;
        };
        const auto closes = [&host] {
            QList<QPair<int, QString>> list;
            for (const HostSimulator::ReceivedCall &call : host->calls())
                if (call.channel == Channel::Push && call.closeCode != 0)
                    list.append({call.closeCode, call.text});
            return list;
        };
        // Builds, times, aims and switches on a fresh controller for the second host, so each
        // phase starts with its own socket.
        const auto connected = [this] {
            auto controller = std::make_unique<PushController>(_bus, testApi(), testWrites());
            controller->setTimings(PushTimings{3600 * 1000, 40});
            controller->setUrl(PushController::urlFor(QStringLiteral("127.0.0.188")));
            controller->togglePushNotification(true);
            return controller;
        };

        auto first = connected();
        QTRY_VERIFY_WITH_TIMEOUT(first->isConnected(), 15000);
        // Wraps sendMessage in a callable that returns true, the form requestSmokeCache takes.
        const auto send = [&first](const QString &text) {
            first->sendMessage(text);
            return true;
        };
        // The first expected text, "ping", comes from this explicit heartbeat tick.
        first->heartbeatTick();
        send(HostControlApi::languageCommand(QStringLiteral("EN")));
        // One command per field, template id first, then company name; text containing spaces, &
        // and non-ASCII characters must arrive unchanged.
        for (const QString &command : SettingsApi::systemInfoCommands(QStringLiteral("T-9"), QStringLiteral("某公司 A&B")))
            send(command);
        QVERIFY(DashBoardApi::requestSmokeCache(send));
        send(HostControlApi::restartWebCommand());
        const QStringList expected{QStringLiteral("ping"),
                                   QStringLiteral("web-cmd=update-system-info-language=EN"),
                                   QStringLiteral("web-cmd=update-system-info-remoteAlarmTemplateId=T-9"),
                                   QStringLiteral("web-cmd=update-system-info-companyName=某公司 A&B"),
                                   QStringLiteral("web-cmd=load-smoke-3D-image"),
                                   QStringLiteral("web-cmd=restart-termux")};
        // Texts must arrive in send order and match the list exactly.
        QTRY_COMPARE_WITH_TIMEOUT(texts(), expected, 15000);

        // Leaving the window closes with 1000 and its reason.
        first->dispose();
        QTRY_COMPARE_WITH_TIMEOUT(closes().size(), 1, 15000);
        QCOMPARE(closes().at(0), (QPair<int, QString>{1000, QStringLiteral("页面销毁")}));

        // Two unanswered beats close with 3001.
        host->setAnswerPings(false);
        auto second = connected();
        QTRY_VERIFY_WITH_TIMEOUT(second->isConnected(), 15000);
        // With pings left unanswered, two ticks must end the socket with close code 3001.
        second->heartbeatTick();
        second->heartbeatTick();
        QTRY_COMPARE_WITH_TIMEOUT(closes().size(), 2, 15000);
        QCOMPARE(closes().at(1), (QPair<int, QString>{3001, QStringLiteral("心跳超时")}));
        second->dispose();

        // Last, as it takes the host away.
        host->setAnswerPings(true);
        auto third = connected();
        QTRY_VERIFY_WITH_TIMEOUT(third->isConnected(), 15000);
        third->sendMessage(HostControlApi::restartHostCommand());
        // The restart text is the newest non-close push call, so last() picks it.
        QTRY_COMPARE_WITH_TIMEOUT(texts().last(), QStringLiteral("web-cmd=restart-host"), 15000);
        third->dispose();
        // Restores the shared simulator's address for later slots.
        switchLanIp(kAddress);
    }

    // The two uploads: multipart fields "FunctionId", "Properties" and
    // "file", always to the LAN address.
    void uploads_data()
    {
        QTest::addColumn<QString>("functionId");
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<DashBoardApi::Upload>("built");
        // What the page builds for each, checked against the text the host reads.
        QTest::newRow("asset package, no name") << "upload_3d_compressed_file" << "{}" << "compressed.zip"
                                                << QByteArray("application/octet-stream") << DashBoardApi::packageUpload(QString());
        QTest::newRow("asset package, named") << "upload_3d_compressed_file" << "{}" << "机房.zip"
                                              << QByteArray("application/octet-stream")
                                              << DashBoardApi::packageUpload(QStringLiteral("机房.zip"));
        // A component picture uses type child with the component id; a background uses type parent
        // with the scene number as id. parentId is a bare number in both.
        QTest::newRow("component picture")
            << "replace_component_images" << R"({"fileName":"bg.png","id":"comp_a1b2c3d4e5","type":"child","parentId":2})"
            << "bg.png" << QByteArray("image/png")
            << DashBoardApi::pictureUpload(QStringLiteral("bg.png"), QStringLiteral("comp_a1b2c3d4e5"),
                                           DashBoardApi::PictureTarget::Component, 2);
        QTest::newRow("background picture")
            << "replace_component_images" << R"({"fileName":"floor.JPG","id":"3","type":"parent","parentId":3})"
            << "floor.JPG" << QByteArray("image/jpeg")
            << DashBoardApi::pictureUpload(QStringLiteral("floor.JPG"), QStringLiteral("3"),
                                           DashBoardApi::PictureTarget::Background, 3);
    }

    void uploads()
    {
        QFETCH(QString, functionId);
        QFETCH(QString, properties);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, contentType);
        QFETCH(DashBoardApi::Upload, built);
        auto *module = _sim->module<hostsim::DashboardModule>();
        QVERIFY(module);
        const qsizetype before = module->uploads().size();
        QNetworkAccessManager nam;
        AssetUploader uploader(&nam);
        // Uploads go through AssetUploader straight to the LAN upload URL, whichever channel is
        // active, with a four-byte body.
        const AssetUploader::Outcome outcome = QCoro::waitFor(uploader.upload(
            DashBoardApi::uploadUrl(testSession().lanIp()), built.functionId, built.properties, built.fileName,
            QByteArrayLiteral("PK\x03\x04")));
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QCOMPARE(module->uploads().size(), before + 1);
        const hostsim::DashboardModule::Upload upload = module->uploads().last();
        QCOMPARE(upload.functionId, functionId);
        // What arrived is what the console built, and that is the stated text.
        QCOMPARE(upload.properties, built.properties);
        QCOMPARE(upload.properties, properties);
        // The field list confirms both the names and the order of the multipart parts.
        QCOMPARE(upload.fieldNames, QStringLiteral("FunctionId,Properties,file"));
        QCOMPARE(upload.fileName, fileName);
        QCOMPARE(upload.contentType, contentType);
    }
};

// Runs on a QCoreApplication; the network and coroutine work needs no GUI.
QTEST_GUILESS_MAIN(TestHostContract)
#include "tst_hostcontract.moc"
