// The simulator is the peer every console protocol test talks to, so its own
// wire behaviour is checked here against the host protocol, not against the
// console.

#include "HostSimulator.h"
#include "modules/AlarmLogModule.h"
#include "modules/SettingsModule.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>

#include <memory>

namespace {

// What finish() collects from a reply: the transport error, the HTTP status (0 when there is
// none), the Content-Type and the body.
struct HttpResult
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Percent-encodes the UTF-8 text, leaving unreserved characters as they are, which is the form the
// LAN headers must take.
QByteArray encodeHeader(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// Compact JSON text of an object, the form used for the Properties header and for nested property
// strings.
QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Each test gets a fresh simulator from init(), and all requests go through _nam. The helpers
// build LAN calls, cloud posts and push connections against the simulator.
class TestHostSim : public QObject
{
    Q_OBJECT

private:
    QNetworkAccessManager _nam;
    // Replaced in init() and reset in cleanup(); some tests start it again with other options.
    std::unique_ptr<HostSimulator> _sim;

    // Port 0 lets the system pick free HTTP and push ports, which are read back through httpPort()
    // and wsPort(). The cloud tests pass a fixed cloudPort and read it back through cloudPort().
    HostSimulator::Options options(quint16 cloudPort = 0)
    {
        HostSimulator::Options o;
        o.httpPort = 0;
        o.wsPort = 0;
        o.cloudPort = cloudPort;
        o.pushIntervalMs = 0;
        return o;
    }

    QUrl hostUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_sim->httpPort()).arg(path));
    }

    // Waits up to 30 seconds unless the reply is already done, then copies everything out and
    // schedules the reply's deletion. A reply still pending after the wait is read as it stands.
    HttpResult finish(QNetworkReply *reply)
    {
        // A spy created after finished has fired would wait the full 30 seconds for nothing.
        if (!reply->isFinished())
            QSignalSpy(reply, &QNetworkReply::finished).wait(30000);
        HttpResult r;
        r.error = reply->error();
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        r.body = reply->readAll();
        reply->deleteLater();
        return r;
    }

    // A LAN function call: a GET to /functionIdLan with FunctionId and Properties as
    // percent-encoded headers. The pending reply is returned so a test can hold it open.
    QNetworkReply *startCall(const QString &functionId, const QJsonObject &properties)
    {
        QNetworkRequest request(hostUrl(QStringLiteral("/functionIdLan")));
        request.setRawHeader("FunctionId", encodeHeader(functionId));
        request.setRawHeader("Properties", encodeHeader(jsonText(properties)));
        return _nam.get(request);
    }

    HttpResult call(const QString &functionId, const QJsonObject &properties)
    {
        return finish(startCall(functionId, properties));
    }

    // The settings call shape: device id gateway, with the inner object as JSON text under
    // properties.
    static QJsonObject settingsShape(const QJsonObject &inner)
    {
        return {{QStringLiteral("deviceId"), QStringLiteral("gateway")}, {QStringLiteral("properties"), jsonText(inner)}};
    }

    HttpResult fetchList() { return finish(_nam.get(QNetworkRequest(hostUrl(QStringLiteral("/getAllDeviceDetailCustom"))))); }

    // Finds a device in a freshly fetched list by deviceDetail.id, returning an empty object when
    // it is absent.
    QJsonObject deviceInList(const QString &id)
    {
        const QJsonArray list = QJsonDocument::fromJson(fetchList().body).array();
        for (const QJsonValue &v : list) {
            if (v[QLatin1String("deviceDetail")][QLatin1String("id")].toString() == id)
                return v.toObject();
        }
        return {};
    }

    // A null token sends no X-Access-Token header; an empty but non-null one would still send it.
    HttpResult cloudPost(quint16 port, const QString &path, const QByteArray &body, const QByteArray &token = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!token.isNull())
            request.setRawHeader("X-Access-Token", token);
        return finish(_nam.post(request, body));
    }

    // Logs in with fixed credentials and returns result.token, or an empty array when the reply
    // has none.
    QByteArray cloudLogin(quint16 port)
    {
        const HttpResult r = cloudPost(port, QStringLiteral("/authorize/login"),
                                       R"({"username":"ops","password":"secret"})");
        return QJsonDocument::fromJson(r.body)[QLatin1String("result")][QLatin1String("token")].toString().toUtf8();
    }

    // The three-member body the cloud function endpoint takes: functionId fixed to functionIdLan,
    // FunctionId naming the function, and Properties as the object's JSON text.
    static QByteArray functionBody(const QString &functionId, const QJsonObject &properties)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("functionId"), QStringLiteral("functionIdLan")},
                                         {QStringLiteral("FunctionId"), functionId},
                                         {QStringLiteral("Properties"), jsonText(properties)}})
            .toJson(QJsonDocument::Compact);
    }

    // Waits up to 10 seconds for connected. A null result means no connection, which tests use to
    // see that the push link is down.
    std::unique_ptr<QWebSocket> connectPush()
    {
        auto socket = std::make_unique<QWebSocket>();
        QSignalSpy connected(socket.get(), &QWebSocket::connected);
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(_sim->wsPort())));
        if (!connected.wait(10000))
            return nullptr;
        return socket;
    }

private slots:
    // Each test starts with a new simulator on default options; tests needing other options call
    // start again.
    void init()
    {
        _sim = std::make_unique<HostSimulator>();
        QString error;
        QVERIFY2(_sim->start(options(), &error), qPrintable(error));
    }

    void cleanup() { _sim.reset(); }

    // A LAN address is refused, and the error text mentions loopback.
    void refusesNonLoopbackAddress()
    {
        HostSimulator other;
        HostSimulator::Options o = options();
        o.address = QHostAddress(QStringLiteral("192.168.1.10"));
        QString error;
        QVERIFY(!other.start(o, &error));
        QVERIFY(error.contains(QLatin1String("loopback")));
    }

    // Reply body and media type per function. Settings reads return the stored value, or for an
    // unknown key the default sent with it, as JSON. get_sps returns one object with every asked
    // key. Unknown functions and echo_text answer in plain text, and echo_json returns its text
    // unchanged, labelled as JSON.
    void functionReplies_data()
    {
        QTest::addColumn<QString>("functionId");
        QTest::addColumn<QJsonObject>("properties");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");

        const QByteArray json = "application/json; charset=utf-8";
        const QByteArray text = "text/plain; charset=utf-8";
        QTest::newRow("get_sp stored bool") << "get_sp" << settingsShape({{"sc_lan_web_socket_server", false}})
                                            << QByteArray("true") << json;
        QTest::newRow("get_sp default of unknown key") << "get_sp" << settingsShape({{"no_such_key", 7}})
                                                       << QByteArray("7") << json;
        QTest::newRow("get_sp stored text") << "get_sp" << settingsShape({{"system_name", ""}})
                                            << QByteArray("\"智能环境感知平台\"") << json;
        QTest::newRow("get_sps stored and default")
            << "get_sps" << settingsShape({{"enablePassword", true}, {"SystemPollingIntervalNumber", 99}, {"missing", "d"}})
            << QByteArray(R"({"SystemPollingIntervalNumber":10,"enablePassword":false,"missing":"d"})") << json;
        QTest::newRow("unknown function is plain text") << "frobnicate" << QJsonObject{}
                                                        << QByteArray("unknown function: frobnicate") << text;
        QTest::newRow("echo_text") << "echo_text" << QJsonObject{{"text", "当前版本 1.2"}}
                                   << QByteArray("当前版本 1.2") << text;
        QTest::newRow("echo_json verbatim") << "echo_json" << QJsonObject{{"json", "[1, 2,3]"}}
                                            << QByteArray("[1, 2,3]") << json;
    }

    // Also checks the call record: LAN channel, path, function id, and the properties both as the
    // received text and as the parsed object.
    void functionReplies()
    {
        QFETCH(QString, functionId);
        QFETCH(QJsonObject, properties);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        const HttpResult r = call(functionId, properties);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, body);
        QCOMPARE(r.contentType, contentType);
        const HostSimulator::ReceivedCall received = _sim->calls().last();
        QCOMPARE(received.channel, HostSimulator::ReceivedCall::Channel::Lan);
        QCOMPARE(received.path, QStringLiteral("/functionIdLan"));
        QCOMPARE(received.functionId, functionId);
        QCOMPARE(received.propertiesText, jsonText(properties));
        QCOMPARE(received.properties, properties);
    }

    // set_sp writes through to the state file, so a second simulator on the same file reads the
    // name back. The name holds Chinese and an ampersand, which must survive percent-decoding.
    void setSpStoresDecodedChineseAndSurvivesRestart()
    {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("state.json"));
        HostSimulator::Options o = options();
        o.stateFile = stateFile;
        // Starts the running simulator again, this time with a state file.
        QVERIFY(_sim->start(o, nullptr));

        const HttpResult set = call(QStringLiteral("set_sp"), settingsShape({{"company_name", "华东数据中心 A&B"}}));
        QCOMPARE(set.body, QByteArray("succeed"));
        QCOMPARE(_sim->lastCallTo(QStringLiteral("set_sp")).inner,
                 (QJsonObject{{"company_name", QStringLiteral("华东数据中心 A&B")}}));

        // The old simulator is destroyed on assignment, before the new one's start reads the file.
        _sim = std::make_unique<HostSimulator>();
        QVERIFY(_sim->start(o, nullptr));
        QCOMPARE(_sim->setting(QStringLiteral("company_name")).toString(), QStringLiteral("华东数据中心 A&B"));
        QCOMPARE(call(QStringLiteral("get_sp"), settingsShape({{"company_name", ""}})).body,
                 QByteArray("\"华东数据中心 A&B\""));
    }

    // The snapshot record follows what was written; protection can be switched on for a demo.
    void snapshotFollowsWritesAndProtectionSwitch()
    {
        // Asking for setting_state_json with a null default returns the whole settings record as
        // JSON text. The record includes the earlier write and the protection switched on through
        // the module.
        QVERIFY(_sim->start(options(), nullptr));
        QCOMPARE(call(QStringLiteral("set_sp"), settingsShape({{"modbus_sockets_switch", true}})).body, QByteArray("succeed"));
        auto *settings = _sim->module<hostsim::SettingsModule>();
        QVERIFY(settings);
        settings->setPasswordProtection(true, QStringLiteral("Demo-1"));
        const QJsonObject snapshot =
            QJsonDocument::fromJson(call(QStringLiteral("get_sp"), settingsShape({{"setting_state_json", QJsonValue::Null}})).body)
                .object();
        QCOMPARE(snapshot.value(QStringLiteral("modbus_sockets_switch")), QJsonValue(true));
        QCOMPARE(snapshot.value(QStringLiteral("enablePassword")), QJsonValue(true));
        QCOMPARE(snapshot.value(QStringLiteral("newPassword")), QJsonValue(QStringLiteral("Demo-1")));
        // Only the set_sp call counts as a write; switching protection through the module is not
        // recorded as one.
        QCOMPARE(settings->writes().size(), 1);

        // With writes refused, set_sp answers write refused and the stored value stays true.
        settings->setRefuseWrites(true);
        QCOMPARE(call(QStringLiteral("set_sp"), settingsShape({{"modbus_sockets_switch", false}})).body, QByteArray("write refused"));
        QCOMPARE(_sim->setting(QStringLiteral("modbus_sockets_switch")), QJsonValue(true));
    }

    // A truncated state file is not fatal: start succeeds, the seeded name is used, and the first
    // notice mentions corrupt.
    void corruptStateFileFallsBackToSeed()
    {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("state.json"));
        QFile file(stateFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Cut off mid-value, so the file is not valid JSON.
        file.write("{\"settings\": {\"system_name\": ");
        file.close();

        HostSimulator sim;
        QSignalSpy notices(&sim, &HostSimulator::notice);
        HostSimulator::Options o = options();
        o.stateFile = stateFile;
        QVERIFY(sim.start(o, nullptr));
        QCOMPARE(sim.setting(QStringLiteral("system_name")).toString(), QStringLiteral("智能环境感知平台"));
        QVERIFY(!notices.isEmpty() && notices.first().first().toString().contains(QLatin1String("corrupt")));
    }

    void deviceListCoversTheCatalogue()
    {
        const HttpResult r = fetchList();
        QCOMPARE(r.status, 200);
        QVERIFY(r.contentType.startsWith("application/json"));
        // Readings and limits always carry a fraction on the wire.
        QVERIFY(!QString::fromUtf8(r.body).contains(
            QRegularExpression(QStringLiteral(R"re("(temp|humi|tempMin|tempMax|humiMin|humiMax)":-?\d+[,}])re"))));

        const QJsonArray list = QJsonDocument::fromJson(r.body).array();
        // At least 40 devices in the list.
        QVERIFY(list.size() >= 40);
        QSet<QString> ids, categories, products, parents;
        int withoutType = 0, offline = 0, alarmed = 0;
        for (const QJsonValue &v : list) {
            const QJsonObject detail = v[QLatin1String("deviceDetail")].toObject();
            // These detail fields are all strings, address included; the address is then parsed
            // and must fall in 1 to 60.
            for (const char *key : {"id", "photoUrl", "name", "productName", "productId", "address", "state"})
                QVERIFY2(detail.value(QLatin1String(key)).isString(), key);
            const int address = detail.value(QLatin1String("address")).toString().toInt();
            QVERIFY(address >= 1 && address <= 60);
            ids.insert(detail.value(QLatin1String("id")).toString());
            products.insert(detail.value(QLatin1String("productId")).toString());
            // Non-empty parentIds are collected so the check below can require that each one names
            // a listed device.
            if (!detail.value(QLatin1String("parentId")).toString().isEmpty())
                parents.insert(detail.value(QLatin1String("parentId")).toString());
            if (v[QLatin1String("productType")].isUndefined())
                ++withoutType;
            else
                categories.insert(v[QLatin1String("productType")].toString());
            offline += detail.value(QLatin1String("state")).toString() == QLatin1String("offline");
            alarmed += v[QLatin1String("isAlarmTemp")].toBool() || v[QLatin1String("isAlarmHumi")].toBool();
        }
        // Every id is unique.
        QCOMPARE(ids.size(), list.size());
        QVERIFY(ids.contains(parents));
        QVERIFY(withoutType >= 1);
        // Some devices are offline, but fewer than a quarter; with 40 devices that means 1 to 9.
        QVERIFY(offline >= 1 && offline < list.size() / 4);
        QVERIFY(alarmed >= 1);
        const QStringList allCategories = {
            "TEMPERATURE_HUMIDITY", "WATER_IMMERSION", "HUMAN_INVASION", "UPS", "PDU", "POWER_OUTAGE",
            "UNCLASSIFIED_SENSORS", "CRAC", "DH", "DOOR_SENSOR", "GAS_SENSOR", "INFRARED_CONTROL", "RELAY_CONTROL",
            "SURVEILLANCE_CAMERA", "WIND_SENSOR", "LIQUID_LEVEL", "LIGHT_SENSOR", "NOISE_SENSOR", "VIBRATION_SENSOR",
            "FIRE_MONITORING", "CIRCUIT_BREAKER", "INTELLIGENT_ELECTRICIAN", "AMC", "ACCESS_CONTROL_SYSTEM",
            "SOUND_AND_LIGHT_ALARM", "SMOKE_DETECTOR", "POWER_OFF"};
        for (const QString &c : allCategories)
            QVERIFY2(categories.contains(c), qPrintable(c));
        const QStringList allProducts = {
            "QX_SMOKE_ALARM", "qx_photoelectric_smoke_detector", "300_120_500", "th_probe_09", "th_probe_01",
            "th_probe_02", "qx_lcd_th_panel", "QXTH-RK-9", "4_210", "probe_dx30", "qx_sound_light_alarm_2",
            "qx_sound_light_alarm", "qx_relay_single", "300_520_9", "WL_WATER", "WL_WATER_2", "IR_PX011_R485",
            "QX-485-IR", "anemometer_sensor", "CAM_DS_A", "cam_3k3405", "video_monitor"};
        for (const QString &p : allProducts)
            QVERIFY2(products.contains(p), qPrintable(p));
        // One device appears as two entries with the suffixes _0 and _1.
        QVERIFY(ids.contains(QStringLiteral("s3-013_0")) && ids.contains(QStringLiteral("s3-013_1")));
        QVERIFY(products.size() > allProducts.size()); // unlisted products too
        const QJsonObject ir = deviceInList(QStringLiteral("ir-017"));
        // This device's description is itself the JSON text of an array.
        QVERIFY(QJsonDocument::fromJson(ir[QLatin1String("deviceDetail")][QLatin1String("description")].toString().toUtf8()).isArray());
    }

    // Two simulators on default options build equal device lists, and after 30 pushes each their
    // lists are still equal.
    void sameSeedSameSiteAndSamePushes()
    {
        HostSimulator a, b;
        QVERIFY(a.start(options(), nullptr));
        QVERIFY(b.start(options(), nullptr));
        QCOMPARE(a.devices(), b.devices());
        for (int i = 0; i < 30; ++i) {
            a.pushNow();
            b.pushNow();
        }
        QCOMPARE(a.devices(), b.devices());
    }

    // A WRITE_PROPERTY call with JSON-text properties changes the device's alarm switch and limits
    // in the next list. A whole limit is written with a fraction, so 30 shows as 30.0.
    // close_voice_alarm then clears sm-012's temperature alarm flag.
    void writePropertyAndSilenceShowInTheNextList()
    {
        const QJsonObject write{{"deviceId", "th-002"},
                                {"properties", jsonText({{"temp_alarm_switch", false}, {"temp_max", 30}, {"humi_min", 12.5}})}};
        QCOMPARE(call(QStringLiteral("WRITE_PROPERTY"), write).body, QByteArray("succeed"));
        const QJsonObject th = deviceInList(QStringLiteral("th-002"));
        QCOMPARE(th[QLatin1String("isAlarmTempSwitch")].toBool(), false);
        QCOMPARE(th[QLatin1String("tempMax")].toDouble(), 30.0);
        QCOMPARE(th[QLatin1String("humiMin")].toDouble(), 12.5);
        QVERIFY(fetchList().body.contains("\"tempMax\":30.0"));

        QVERIFY(deviceInList(QStringLiteral("sm-012"))[QLatin1String("isAlarmTemp")].toBool());
        QCOMPARE(call(QStringLiteral("close_voice_alarm"), {{"newName", ""}, {"subDeviceId", "sm-012"}}).body,
                 QByteArray("succeed"));
        QVERIFY(!deviceInList(QStringLiteral("sm-012"))[QLatin1String("isAlarmTemp")].toBool());
    }

    void pushChannel()
    {
        auto client = connectPush();
        QVERIFY(client);
        QSignalSpy texts(client.get(), &QWebSocket::textMessageReceived);

        // The simulator answers a ping with Echo: ping.
        client->sendTextMessage(QStringLiteral("ping"));
        QVERIFY(texts.wait());
        QCOMPARE(texts.takeFirst().first().toString(), QStringLiteral("Echo: ping"));

        // With pings unanswered, the next thing the client hears is a later push.
        _sim->setAnswerPings(false);
        // The unanswered ping is still recorded, on the push channel.
        QSignalSpy received(_sim.get(), &HostSimulator::callReceived);
        client->sendTextMessage(QStringLiteral("ping"));
        QTRY_VERIFY(!received.isEmpty());
        QCOMPARE(_sim->calls().last().channel, HostSimulator::ReceivedCall::Channel::Push);
        QCOMPARE(_sim->calls().last().text, QStringLiteral("ping"));
        // The marker proves no echo was sent in between, because the next text received is the
        // marker.
        _sim->pushText(QStringLiteral("marker"));
        QVERIFY(texts.wait());
        QCOMPARE(texts.takeFirst().first().toString(), QStringLiteral("marker"));

        // Pushed readings land in the device list under the same id.
        _sim->pushNow();
        // pushNow sends a reading whose id, temp and state must match the same device in the list.
        QTRY_VERIFY(!texts.isEmpty());
        const QJsonObject sample = QJsonDocument::fromJson(texts.last().first().toString().toUtf8()).object();
        for (const char *key : {"id", "address", "temp", "humi", "message", "isAlarm", "state"})
            QVERIFY2(sample.contains(QLatin1String(key)), key);
        const QJsonObject listed = deviceInList(sample[QLatin1String("id")].toString());
        QCOMPARE(listed[QLatin1String("temp")].toDouble(), sample[QLatin1String("temp")].toDouble());
        QCOMPARE(listed[QLatin1String("deviceDetail")][QLatin1String("state")].toString(),
                 sample[QLatin1String("state")].toString());

        QSignalSpy disconnected(client.get(), &QWebSocket::disconnected);
        // An error here would mean a failed connection rather than an orderly close.
        QSignalSpy errors(client.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        // Sends a close frame with code 1000 and a reason, which the client sees as a clean
        // disconnect.
        _sim->closeAllPushClients(1000, QStringLiteral("bye"));
        QVERIFY(disconnected.wait());
        QVERIFY(errors.isEmpty());
        QCOMPARE(int(client->closeCode()), 1000);
        QCOMPARE(client->closeReason(), QStringLiteral("bye"));
    }

    void dropCutsWithoutCloseFrame()
    {
        auto client = connectPush();
        QVERIFY(client);
        QSignalSpy disconnected(client.get(), &QWebSocket::disconnected);
        QSignalSpy errors(client.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        _sim->dropAllPushClients();
        QVERIFY(disconnected.wait());
        // Without a close frame the client sees the connection fail, not close.
        QCOMPARE(errors.size(), 1);
        // The client gets RemoteHostClosedError and no close reason.
        QCOMPARE(errors.first().first().value<QAbstractSocket::SocketError>(), QAbstractSocket::RemoteHostClosedError);
        QVERIFY(client->closeReason().isEmpty());
    }

    // One page of the alarm log as the console asks for it: the query as
    // outer properties, the envelope as the first "result" text.
    QJsonObject alarmLogPage(qint64 from, qint64 to, int pageIndex, int pageSize)
    {
        // The outer properties are the query itself, not the settings shape.
        const HttpResult r = call(QStringLiteral("read_historical_alarm_data"),
                                  {{"from_date_time", from}, {"to_date_time", to}, {"paging", true},
                                   {"firstPageIndex", pageIndex}, {"pageSize", pageSize}, {"interval", 0}});
        const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
        // A non-200 status in the reply gives an empty object, which then fails the total checks.
        if (reply.value(QLatin1String("status")).toInt() != 200)
            return {};
        // result is an array whose first element is the envelope as JSON text; its data member is
        // in turn JSON text of the rows.
        return QJsonDocument::fromJson(reply.value(QLatin1String("result")).toArray().at(0).toString().toUtf8()).object();
    }

    void alarmsRaisedWhilePushIsDownReachTheAlarmLog()
    {
        // Turns generated rows off so the totals below count only the alarms raised in this test.
        _sim->module<hostsim::AlarmLogModule>()->setGeneratedLog(false);
        auto client = connectPush();
        QVERIFY(client);
        QSignalSpy texts(client.get(), &QWebSocket::textMessageReceived);
        // Raised while a console listens: pushed, and logged all the same.
        const qint64 live = _sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"), 1'700'000'000'000);
        // The alarm raised while connected is pushed with isAlarm true.
        QVERIFY(texts.wait());
        QCOMPARE(QJsonDocument::fromJson(texts.last().first().toString().toUtf8())[QLatin1String("isAlarm")].toBool(), true);

        QSignalSpy disconnected(client.get(), &QWebSocket::disconnected);
        // Taking the push link down disconnects the client and refuses new push connections.
        _sim->setPushLinkUp(false);
        QVERIFY(disconnected.wait());
        QVERIFY(!connectPush());
        // HTTP keeps answering while only the push link is down.
        QCOMPARE(fetchList().status, 200);

        // Both alarms are raised while no console listens; raiseAlarm returns the timestamp each
        // is logged with.
        const qint64 first = _sim->raiseAlarm(QStringLiteral("th-009"), QStringLiteral("温度过高报警"), live + 60'000);
        const qint64 second = _sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"), live + 120'000);
        // An unknown device raises nothing and returns -1.
        QCOMPARE(_sim->raiseAlarm(QStringLiteral("no-such-device"), QStringLiteral("x"), live), qint64(-1));

        // Every page of the window, one row a page, newest first; the rows
        // before the window stay out.
        QList<QJsonObject> rows;
        for (int page = 0; page < 3; ++page) {
            // Window from first to second with page size 1. Pages 0 and 1 hold one row each and
            // page 2 holds none. total is 2 on every page because the live alarm lies before the
            // window.
            const QJsonObject envelope = alarmLogPage(first, second, page, 1);
            QCOMPARE(envelope.value(QLatin1String("total")).toInteger(), 2);
            const QJsonArray data = QJsonDocument::fromJson(envelope.value(QLatin1String("data")).toString().toUtf8()).array();
            QCOMPARE(data.size(), page < 2 ? 1 : 0);
            if (!data.isEmpty())
                rows.append(data.first().toObject());
        }
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).value(QLatin1String("deviceId")).toString(), QStringLiteral("sm-012"));
        QCOMPARE(rows.at(0).value(QLatin1String("timestamp")).toInteger(), second);
        QCOMPARE(rows.at(1).value(QLatin1String("deviceId")).toString(), QStringLiteral("th-009"));
        QCOMPARE(rows.at(1).value(QLatin1String("alarmMessage")).toString(), QStringLiteral("温度过高报警"));
        QCOMPARE(rows.at(1).value(QLatin1String("timestamp")).toInteger(), first);
        for (const char *key : {"deviceName", "address"})
            QVERIFY2(!rows.at(1).value(QLatin1String(key)).toString().isEmpty(), key);
        // Starting the window at the live alarm counts all three.
        QCOMPARE(alarmLogPage(live, second, 0, 50).value(QLatin1String("total")).toInteger(), 3);

        // Bringing the link back up lets push connections succeed again.
        _sim->setPushLinkUp(true);
        QVERIFY(connectPush());
    }

    // Unreachable mode closes push sockets and refuses HTTP connections outright rather than
    // answering with an error status. Normal mode brings both back.
    void unreachableRefusesThenRecovers()
    {
        auto client = connectPush();
        QVERIFY(client);
        QSignalSpy disconnected(client.get(), &QWebSocket::disconnected);
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QVERIFY(disconnected.wait());
        // The failure is a refused connection, not an HTTP status.
        QCOMPARE(fetchList().error, QNetworkReply::ConnectionRefusedError);

        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QCOMPARE(fetchList().status, 200);
        QVERIFY(connectPush());
    }

    // A restart command sent over the push socket takes HTTP down for the set downtime, here 200
    // ms. The command is recorded without its web-cmd= prefix.
    void restartCommandTakesTheHostAwayAndBack()
    {
        _sim->setRestartDowntimeMs(200);
        auto client = connectPush();
        QVERIFY(client);
        QSignalSpy disconnected(client.get(), &QWebSocket::disconnected);
        client->sendTextMessage(QStringLiteral("web-cmd=restart-host"));
        QVERIFY(disconnected.wait());
        // Checked right after the disconnect, HTTP is already down; QTRY_COMPARE then waits for it
        // to come back.
        QCOMPARE(_sim->httpMode(), HostSimulator::Mode::Unreachable);
        QTRY_COMPARE(_sim->httpMode(), HostSimulator::Mode::Normal);
        QCOMPARE(fetchList().status, 200);
        QCOMPARE(_sim->webCommands(), QStringList{QStringLiteral("restart-host")});
    }

    // A request taken in Slow mode stays pending after the mode returns to Normal, while a new
    // call is answered at once.
    void slowReplyDoesNotHoldOtherRequests()
    {
        _sim->setHttpMode(HostSimulator::Mode::Slow, 600000);
        QNetworkReply *held = startCall(QStringLiteral("get_sps"), settingsShape({{"system_name", ""}}));
        QSignalSpy received(_sim.get(), &HostSimulator::callReceived);
        // Waits until the simulator has received the held call, so it was taken while Slow mode
        // was set.
        QTRY_VERIFY(!received.isEmpty());
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QCOMPARE(call(QStringLiteral("echo_text"), {{"text", "quick"}}).body, QByteArray("quick"));
        QVERIFY(!held->isFinished());
        // Aborted so the pending reply does not outlive the test.
        held->abort();
        held->deleteLater();
    }

    // Garbled replies still carry status 200 but are neither the succeed text nor parseable JSON,
    // both for a settings write and for the device list.
    void garbledIsNeitherSucceedNorJson()
    {
        _sim->setHttpMode(HostSimulator::Mode::Garbled);
        for (const HttpResult &r : {call(QStringLiteral("set_sp"), settingsShape({{"x", 1}})), fetchList()}) {
            QCOMPARE(r.status, 200);
            QVERIFY(r.body != "succeed");
            QJsonParseError error;
            QJsonDocument::fromJson(r.body, &error);
            QVERIFY(error.error != QJsonParseError::NoError);
        }
    }

    // The host decodes both headers as URI components: a value that was
    // never percent-encoded fails there, whatever it says.
    void lanHeadersMustBePercentEncoded_data()
    {
        QTest::addColumn<QByteArray>("functionId");
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<bool>("taken");
        const QByteArray settings = encodeHeader(jsonText(settingsShape({{"system_name", "智能"}})));
        QTest::newRow("both encoded") << QByteArray("get_sp") << settings << true;
        // These marks are unreserved in URI components, so they may appear unescaped.
        QTest::newRow("unreserved marks kept") << QByteArray("get_sp") << QByteArray("%7B%22a%22%3A%22-_.!~*'()%22%7D") << true;
        QTest::newRow("raw JSON") << QByteArray("get_sp") << QByteArray(R"({"deviceId":"gateway"})") << false;
        // Escaped except for one raw UTF-8 character, which is enough to refuse it.
        QTest::newRow("raw UTF-8") << QByteArray("get_sp") << QStringLiteral("%7B%22a%22%3A%22智%22%7D").toUtf8() << false;
        QTest::newRow("broken escape") << QByteArray("get_sp") << QByteArray("%7B%7") << false;
        // %FF decodes to a byte that is not valid UTF-8.
        QTest::newRow("escape of no UTF-8") << QByteArray("get_sp") << QByteArray("%7B%22a%22%3A%22%FF%22%7D") << false;
        // Decodes to [1], which is JSON but not an object.
        QTest::newRow("not an object") << QByteArray("get_sp") << QByteArray("%5B1%5D") << false;
        // A raw space in the function id.
        QTest::newRow("function id raw") << QByteArray("get sp") << settings << false;
    }

    void lanHeadersMustBePercentEncoded()
    {
        QFETCH(QByteArray, functionId);
        QFETCH(QByteArray, properties);
        QFETCH(bool, taken);
        // Starts the simulator again on default options, with the headers set by hand rather than
        // through encodeHeader.
        QVERIFY(_sim->start(options(), nullptr));
        QNetworkRequest request(hostUrl(QStringLiteral("/functionIdLan")));
        request.setRawHeader("FunctionId", functionId);
        request.setRawHeader("Properties", properties);
        const HttpResult r = finish(_nam.get(request));
        const HostSimulator::ReceivedCall call = _sim->calls().last();
        // The raw header is recorded exactly as sent. A refusal leaves a reason in the call record
        // and answers 500 with a body mentioning Exception.
        QCOMPARE(call.raw, properties);
        QCOMPARE(call.refusal.isEmpty(), taken);
        QCOMPARE(r.status, taken ? 200 : 500);
        QCOMPARE(r.body.contains("Exception"), !taken);
    }

    // The platform takes "Properties" only as the JSON text of an object,
    // inside the three-member body, sent as JSON.
    void cloudFunctionBodyIsExact_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::newRow("as stated") << QByteArray(R"({"functionId":"functionIdLan","FunctionId":"get_sp","Properties":"{\"a\":1}"})")
                                   << QByteArray("application/json") << 200;
        // Properties given as an object rather than as its text.
        QTest::newRow("properties as an object") << QByteArray(R"({"functionId":"functionIdLan","FunctionId":"get_sp","Properties":{"a":1}})")
                                                 << QByteArray("application/json") << 400;
        QTest::newRow("properties text of a list") << QByteArray(R"({"functionId":"functionIdLan","FunctionId":"get_sp","Properties":"[1]"})")
                                                   << QByteArray("application/json") << 400;
        // Refused without functionId even though FunctionId is present.
        QTest::newRow("functionId missing") << QByteArray(R"({"FunctionId":"get_sp","Properties":"{}"})")
                                            << QByteArray("application/json") << 400;
        QTest::newRow("not JSON") << QByteArray("FunctionId=get_sp") << QByteArray("application/json") << 400;
        // A correct body sent under a form media type is still refused.
        QTest::newRow("form media type") << QByteArray(R"({"functionId":"functionIdLan","FunctionId":"get_sp","Properties":"{}"})")
                                         << QByteArray("application/x-www-form-urlencoded") << 400;
    }

    // Logs in first, so only the body and the media type decide the status. A refused body leaves
    // its reason in the call record.
    void cloudFunctionBodyIsExact()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        // A fixed cloud port, distinct from the ones the other cloud tests use.
        QVERIFY(_sim->start(options(48093), nullptr));
        const QByteArray token = cloudLogin(_sim->cloudPort());
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/device/instance/gw/function/functionIdLan").arg(_sim->cloudPort())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        request.setRawHeader("X-Access-Token", token);
        const HttpResult r = finish(_nam.post(request, body));
        QCOMPARE(r.status, status);
        QCOMPARE(_sim->calls().last().raw, body);
        QCOMPARE(_sim->calls().last().refusal.isEmpty(), status == 200);
    }

    void cloudRelay()
    {
        HostSimulator other;
        QVERIFY(other.start(options(), nullptr));
        other.setSetting(QStringLiteral("system_name"), QStringLiteral("二号站点"));

        QVERIFY(_sim->start(options(48091), nullptr));
        _sim->setCloudAccount(QStringLiteral("ops"), QStringLiteral("secret"));
        // Maps gateway gw-two to the second simulator. Calls to other gateway ids are answered by
        // this simulator itself.
        _sim->mapGateway(QStringLiteral("gw-two"), &other);
        const quint16 port = _sim->cloudPort();

        // A wrong password gets 401.
        const HttpResult bad = cloudPost(port, QStringLiteral("/authorize/login"), R"({"username":"ops","password":"nope"})");
        QCOMPARE(bad.status, 401);

        const QByteArray token = cloudLogin(port);
        QVERIFY(!token.isEmpty());
        // The login above is the only one counted.
        QCOMPARE(_sim->counters().cloudLogins, 1);

        const QByteArray getName = functionBody(QStringLiteral("get_sp"), settingsShape({{"system_name", ""}}));
        const auto result = [](const HttpResult &r) { return QJsonDocument::fromJson(r.body).object(); };

        // The relayed reply is wrapped as status and result; the result is the system name stored
        // on the simulator behind the relay.
        QCOMPARE(result(cloudPost(port, "/device/instance/gw-two/function/functionIdLan", getName, token)),
                 (QJsonObject{{"status", 200}, {"result", "二号站点"}}));
        // The relay and the host behind it each record the call they received.
        const HostSimulator::ReceivedCall atRelay = _sim->calls().last();
        // The relay records the call on the cloud channel as received, not relayed, with the
        // target and the inner properties.
        QCOMPARE(atRelay.channel, HostSimulator::ReceivedCall::Channel::Cloud);
        QCOMPARE(atRelay.target, QStringLiteral("gw-two"));
        QCOMPARE(atRelay.functionId, QStringLiteral("get_sp"));
        QCOMPARE(atRelay.inner, (QJsonObject{{"system_name", ""}}));
        QVERIFY(!atRelay.relayed);
        // The simulator behind records the same call as relayed, with the same target and
        // properties text, exactly once.
        const HostSimulator::ReceivedCall behind = other.lastCallTo(QStringLiteral("get_sp"));
        QVERIFY(behind.relayed);
        QCOMPARE(behind.target, QStringLiteral("gw-two"));
        QCOMPARE(behind.propertiesText, atRelay.propertiesText);
        QCOMPARE(other.callsTo(QStringLiteral("get_sp")).size(), 1);
        // An unmapped gateway id is served by this simulator with its own seeded name, and a
        // set_sp through it answers succeed.
        QCOMPARE(result(cloudPost(port, "/device/instance/any-gw/function/functionIdLan", getName, token)),
                 (QJsonObject{{"status", 200}, {"result", "智能环境感知平台"}}));
        QCOMPARE(result(cloudPost(port, "/device/instance/any-gw/function/functionIdLan",
                                  functionBody(QStringLiteral("set_sp"), settingsShape({{"k", 1}})), token)),
                 (QJsonObject{{"status", 200}, {"result", "succeed"}}));
        const QJsonObject list = result(cloudPost(port, "/device/instance/any-gw/function/functionIdLan",
                                                  functionBody(QStringLiteral("getAllDeviceDetailCustom"), {}), token));
        // getAllDeviceDetailCustom through the cloud returns this simulator's device list as the
        // result.
        QCOMPARE(list[QLatin1String("result")].toArray(), _sim->devices());

        // An empty gateway id still gets HTTP 200, with 404 as the body status. The call is
        // recorded with an empty target and the path as sent.
        const HttpResult empty = cloudPost(port, "/device/instance//function/functionIdLan", getName, token);
        QCOMPARE(empty.status, 200);
        QCOMPARE(result(empty)[QLatin1String("status")].toInt(), 404);
        QCOMPARE(_sim->calls().last().target, QString());
        QCOMPARE(_sim->calls().last().path, QStringLiteral("/device/instance//function/functionIdLan"));

        // _read takes a list of property names and returns property and value pairs. The
        // temperature is compared with the temp of the list entry at index 1.
        const QJsonObject read = result(cloudPost(port, "/device/instance/th-002/properties/_read",
                                                  R"(["temp_current","humi_current"])", token));
        QCOMPARE(read[QLatin1String("result")][0][QLatin1String("property")].toString(), QStringLiteral("temp_current"));
        QCOMPARE(read[QLatin1String("result")][0][QLatin1String("value")].toDouble(),
                 _sim->devices()[1][QLatin1String("temp")].toDouble());

        // A token that was never issued gets HTTP 401.
        QCOMPARE(cloudPost(port, "/device/instance/x/function/functionIdLan", getName, "not-a-token").status, 401);

        // The next token is refused once with HTTP 401; a fresh login then works.
        _sim->rejectNextTokenWithHttp401();
        QCOMPARE(cloudPost(port, "/device/instance/x/function/functionIdLan", getName, token).status, 401);
        const QByteArray second = cloudLogin(port);
        QCOMPARE(cloudPost(port, "/device/instance/x/function/functionIdLan", getName, second).status, 200);

        // This time the refusal is HTTP 200 with 401 as the body status.
        _sim->rejectNextTokenWithStatus401InBody();
        const HttpResult in = cloudPost(port, "/device/instance/x/function/functionIdLan", getName, second);
        QCOMPARE(in.status, 200);
        QCOMPARE(result(in)[QLatin1String("status")].toInt(), 401);

        // A held relay reply leaves the relay free to serve a login.
        _sim->setCloudSlowMs(600000);
        QNetworkRequest held(QUrl(QStringLiteral("http://127.0.0.1:%1/device/instance/x/function/functionIdLan").arg(port)));
        held.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The held call uses its own fresh token.
        held.setRawHeader("X-Access-Token", cloudLogin(port));
        QNetworkReply *pending = _nam.post(held, getName);
        QSignalSpy received(_sim.get(), &HostSimulator::callReceived);
        QTRY_VERIFY(!received.isEmpty());
        // A login is answered while the held call is still pending.
        QVERIFY(!cloudLogin(port).isEmpty());
        QVERIFY(!pending->isFinished());
        pending->abort();
        pending->deleteLater();
    }

    // The login result's expires member echoes the token lifetime in milliseconds. A lifetime of
    // -1 leaves expires out, and 0 makes the token refused at once.
    void cloudTokenLifetime()
    {
        QVERIFY(_sim->start(options(48092), nullptr));
        const quint16 port = _sim->cloudPort();
        const auto login = [&] {
            return QJsonDocument::fromJson(cloudPost(port, QStringLiteral("/authorize/login"), R"({"username":"a","password":"b"})").body)
                .object()[QLatin1String("result")]
                .toObject();
        };
        // 7200000 ms, two hours.
        _sim->setCloudTokenLifetimeMs(7200000);
        QCOMPARE(login()[QLatin1String("expires")].toDouble(), 7200000.0);
        _sim->setCloudTokenLifetimeMs(-1);
        QVERIFY(!login().contains(QLatin1String("expires")));
        // A lifetime already over: the token is refused at once.
        _sim->setCloudTokenLifetimeMs(0);
        const QByteArray token = login()[QLatin1String("token")].toString().toUtf8();
        // The token from a zero lifetime gets HTTP 401 on its first use.
        QCOMPARE(cloudPost(port, "/device/instance/x/function/functionIdLan", functionBody("get_sp", {}), token).status, 401);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestHostSim)
#include "tst_hostsim.moc"
