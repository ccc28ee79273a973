#include <QtTest>

#include "TestSupport.h"
#include "app/Globals.h"
#include "event/EventBus.h"
#include "event/Events.h"

class TestEventBus : public QObject
{
    Q_OBJECT
private slots:
    void firingWithoutSubscribersDoesNothing()
    {
        EventBus bus;
        bus.fire(CloudGatewayChangedEvent{});
        QVERIFY(!bus.hasChannel<CloudGatewayChangedEvent>());
        QCoreApplication::processEvents();
    }

    void deliveryIsAsynchronousAndInSubscriptionOrder()
    {
        EventBus bus;
        QStringList seen;
        Subscription first = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &e) { seen << QStringLiteral("a:") + e.ip; });
        Subscription second = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &e) { seen << QStringLiteral("b:") + e.ip; });
        bus.fire(LanIpChangedEvent{QStringLiteral("127.0.0.8")});
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, (QStringList{QStringLiteral("a:127.0.0.8"), QStringLiteral("b:127.0.0.8")}));
    }

    void cancelledOrLateListenersGetNothing()
    {
        EventBus bus;
        int calls = 0;
        Subscription early = bus.on<SonavelEvent>([&](const SonavelEvent &) { ++calls; });
        bus.fire(SonavelEvent{});
        Subscription late = bus.on<SonavelEvent>([&](const SonavelEvent &) { calls += 100; });
        early.cancel();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);   // the early one was cancelled, the late one was not there yet

        {
            Subscription scoped = bus.on<CommunicationModeChangedEvent>([&](const CommunicationModeChangedEvent &) { ++calls; });
        }
        bus.fire(CommunicationModeChangedEvent{});
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    void aListenerMayCancelAnotherDuringDelivery()
    {
        EventBus bus;
        int second = 0;
        Subscription b;
        Subscription a = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &) { b.cancel(); });
        b = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &) { ++second; });
        bus.fire(LanIpChangedEvent{});
        QCoreApplication::processEvents();
        QCOMPARE(second, 0);
    }

    void trFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("EN") << "EN" << "Device";
        QTest::newRow("CN") << "CN" << "设备";
        QTest::newRow("other") << "en" << "设备";
    }
    void trFollowsTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QSignalSpy spy(&globals::languageNotifier(), &LanguageNotifier::languageChanged);
        globals::setLanguage(language);
        QCOMPARE(globals::tr(QStringLiteral("设备"), QStringLiteral("Device")), expected);
        globals::setLanguage(QStringLiteral("CN"));
    }
};

QTEST_GUILESS_MAIN(TestEventBus)
#include "tst_eventbus.moc"
