#include <QtTest>
#include <QWebSocket>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "HostSimulator.h"
#include "device/DeviceListController.h"
#include "history/HistoryApi.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include "push/PushMessage.h"

// The console's readers of host data against a host that sends what no
// honest host would: markup and control characters in names and alarm
// texts, absurd totals, pages that never end, replies at and just past the
// size limits, a redirected login. Each reader must stay bounded (by counts
// and sizes), keep host text as the plain data it is, and fail clearly.

Q_DECLARE_METATYPE(push::PushMessage::Kind)

namespace {

const QString kAddress = QStringLiteral("127.0.0.189");
constexpr quint16 kCloudPort = 18189;

// One frame the host pushes, as a client receives it.
QString receivePushed(HostSimulator &host, const std::function<void()> &push)
{
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(QStringLiteral("ws://%1:%2").arg(kAddress).arg(host.wsPort())));
    if (!connected.wait(15000))
        return {};
    QString received;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&received](const QString &text) {
        if (received.isEmpty())
            received = text;
    });
    push();
    QTest::qWaitFor([&received] { return !received.isEmpty(); }, 30000);
    socket.close();
    return received;
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;

private slots:
    void initTestCase()
    {
        _sim = startSimulator(kAddress, kCloudPort);
        QVERIFY(_sim);
        _sim->setPushIntervalMs(0);
    }

    void init()
    {
        resetConsoleState();
        switchLanIp(kAddress);
        _sim->setHostility({});
    }

    // Names full of markup and control characters arrive as the same text,
    // character for character: nothing interprets, strips or cuts them.
    void markupInDeviceNamesIsKeptAsText()
    {
        const QJsonArray plain = _sim->devices();
        HostSimulator::Hostility hostility;
        hostility.markup = true;
        _sim->setHostility(hostility);
        const auto list = QCoro::waitFor(devicelist::fetchAllDevicesLan(testApi()));
        QVERIFY(list);
        QCOMPARE(list->size(), plain.size());
        for (qsizetype i = 0; i < list->size(); ++i) {
            const QString name = plain.at(i)[QLatin1String("deviceDetail")][QLatin1String("name")].toString();
            QCOMPARE(list->at(i).deviceDetail.name, HostSimulator::hostileText(name));
        }
        QVERIFY(list->first().deviceDetail.name.contains(QChar(0)));
    }

    // An alarm text with markup is read as a sample whose message is that text.
    void markupInAlarmTextIsKeptAsText()
    {
        HostSimulator::Hostility hostility;
        hostility.markup = true;
        _sim->setHostility(hostility);
        const QString id = _sim->devices().first()[QLatin1String("deviceDetail")][QLatin1String("id")].toString();
        const QString frame = receivePushed(*_sim, [&] { _sim->raiseAlarm(id, QStringLiteral("温度过高报警")); });
        const push::PushMessage message = push::readPushMessage(frame);
        QCOMPARE(message.kind, push::PushMessage::Kind::Sample);
        QCOMPARE(message.sample->message, HostSimulator::hostileText(QStringLiteral("温度过高报警")));
    }

    // The device list is read up to the reply limit exactly, and refused one byte past it.
    void replyAtTheSizeLimit_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("read");
        QTest::newRow("one byte under") << HttpService::DefaultMaxReplyBytes - 1 << true;
        QTest::newRow("exactly the limit") << HttpService::DefaultMaxReplyBytes << true;
        QTest::newRow("one byte over") << HttpService::DefaultMaxReplyBytes + 1 << false;
    }

    void replyAtTheSizeLimit()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, read);
        HostSimulator::Hostility hostility;
        hostility.deviceListBytes = bytes;
        _sim->setHostility(hostility);
        const auto list = QCoro::waitFor(devicelist::fetchAllDevicesLan(testApi()));
        QCOMPARE(list.has_value(), read);
        if (read)
            QCOMPARE(list->size(), _sim->devices().size());
    }

    // A pushed message is read up to its limit exactly, and dropped one byte past it.
    void pushAtTheSizeLimit_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<push::PushMessage::Kind>("kind");
        QTest::newRow("exactly the limit") << qint64(push::MaxMessageBytes) << push::PushMessage::Kind::Sample;
        QTest::newRow("one byte over") << qint64(push::MaxMessageBytes) + 1 << push::PushMessage::Kind::TooLarge;
    }

    void pushAtTheSizeLimit()
    {
        QFETCH(qint64, bytes);
        QFETCH(push::PushMessage::Kind, kind);
        const QJsonObject device = _sim->devices().first()[QLatin1String("deviceDetail")].toObject();
        // A sample in the host's own words, with a Chinese text so that
        // bytes and characters differ.
        const QByteArray sample = QJsonDocument(QJsonObject{{QStringLiteral("id"), device.value(QLatin1String("id"))},
                                                            {QStringLiteral("temp"), 21.5},
                                                            {QStringLiteral("humi"), 40.5},
                                                            {QStringLiteral("message"), QStringLiteral("正常")}})
                                      .toJson(QJsonDocument::Compact);
        const QByteArray padded = HostSimulator::paddedTo(sample, bytes);
        QCOMPARE(padded.size(), bytes);
        const QString frame = receivePushed(*_sim, [&] { _sim->pushText(QString::fromUtf8(padded)); });
        QCOMPARE(frame.toUtf8().size(), bytes);
        const push::PushMessage message = push::readPushMessage(frame);
        QCOMPARE(message.kind, kind);
    }

    // A page never holds more than was asked for, whatever the host claims
    // its total to be or however far past the end the page lies.
    void historyPagesStayBounded_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("pageIndex");
        QTest::newRow("total beyond 2^53") << qint64(9007199254740993) << false << 0;
        QTest::newRow("negative total") << qint64(-5) << false << 0;   // reported as is: -1 is the switch's "off"
        QTest::newRow("endless pages, far page") << qint64(-1) << true << 100000;
    }

    void historyPagesStayBounded()
    {
        QFETCH(qint64, total);
        QFETCH(bool, endless);
        QFETCH(int, pageIndex);
        HostSimulator::Hostility hostility;
        hostility.historyTotal = total;
        hostility.endlessPages = endless;
        _sim->setHostility(hostility);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString id = QStringLiteral("th-002");
        const history::HistoryPage page = QCoro::waitFor(history::HistoryApi(testApi()).readHistoricalData(
            {now - 24 * 3600 * 1000, now, id, pageIndex, 24}, QString()));
        QVERIFY2(page.outcome != history::HistoryPage::Outcome::Failed || !page.error.isEmpty(), "a failure says why");
        QVERIFY(page.models.size() <= 24);
        if (endless)
            QCOMPARE(page.models.size(), 24);
    }

    // A login answered with a redirect fails; the account is never sent on.
    void redirectedLoginFails()
    {
        HostSimulator::Hostility hostility;
        hostility.loginRedirect = true;
        _sim->setHostility(hostility);
        testApi().setApiRoot(QStringLiteral("http://%1:%2").arg(kAddress).arg(kCloudPort));
        _sim->clearCalls();
        const ApiService::LoginOutcome outcome = QCoro::waitFor(testApi().login());
        QVERIFY(!outcome.result);
        QVERIFY2(outcome.error.startsWith(QStringLiteral("Network error: ")), qPrintable(outcome.error));
        QCOMPARE(_sim->callsOn(QStringLiteral("/authorize/login")).size(), 1);
        QVERIFY(_sim->callsOn(QStringLiteral("/authorize/moved/login")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
