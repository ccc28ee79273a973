/*
 * Tests the event bus. Listeners subscribe per event type with on<T>() and get back a Subscription
 * handle. fire() queues the event for a later turn of the event loop instead of calling listeners
 * at once, and cancelling or destroying the handle stops delivery. The cases pin down ordering
 * within a burst of events, even across event types, cancellation during delivery, and events
 * fired from inside a listener. The last case checks that globals::tr picks its text by the
 * current language.
 */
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
        // Firing with nobody subscribed creates no channel for that event type.
        QVERIFY(!bus.hasChannel<CloudGatewayChangedEvent>());
        // Spins the loop once so any posted delivery runs with no listener present.
        QCoreApplication::processEvents();
    }

    void deliveryIsAsynchronousAndInSubscriptionOrder()
    {
        EventBus bus;
        QStringList seen;
        Subscription first = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &e) { seen << QStringLiteral("a:") + e.ip; });
        Subscription second = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &e) { seen << QStringLiteral("b:") + e.ip; });
        bus.fire(LanIpChangedEvent{QStringLiteral("127.0.0.8")});
        // Nothing is delivered inside fire(). QTRY_COMPARE then spins the loop until both
        // listeners have run, in the order they subscribed.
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
            // The handle is destroyed at the end of this block, which unsubscribes the same way
            // cancel() does.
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
        // a runs first and cancels b while the same event is being delivered, so b is skipped and
        // second stays 0.
        Subscription a = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &) { b.cancel(); });
        b = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &) { ++second; });
        bus.fire(LanIpChangedEvent{});
        QCoreApplication::processEvents();
        QCOMPARE(second, 0);
    }

    // A burst of events shares one posted delivery: the order they were
    // fired in must survive that, across event types too.
    void aBurstKeepsTheFiringOrderAcrossTypes()
    {
        EventBus bus;
        QStringList seen;
        Subscription samples = bus.on<SonavelEvent>([&](const SonavelEvent &e) { seen << QStringLiteral("s:") + e.data.id; });
        Subscription ips = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &e) { seen << QStringLiteral("ip:") + e.ip; });
        PcTHSensorData one;
        one.id = QStringLiteral("1");
        PcTHSensorData two;
        two.id = QStringLiteral("2");
        // Three fires happen before any delivery, interleaving two event types. The expected
        // result is s:1, ip, s:2, not grouped by type.
        bus.fire(SonavelEvent{one});
        bus.fire(LanIpChangedEvent{QStringLiteral("127.0.0.9")});
        bus.fire(SonavelEvent{two});
        QCoreApplication::processEvents();
        QCOMPARE(seen, (QStringList{QStringLiteral("s:1"), QStringLiteral("ip:127.0.0.9"), QStringLiteral("s:2")}));
    }

    // An event fired by a listener is still delivered after the listener
    // returns, to everyone, in a later turn of the event loop.
    void anEventFiredDuringDeliveryComesAfterIt()
    {
        EventBus bus;
        QStringList seen;
        Subscription chain = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &e) {
            seen << QStringLiteral("a:") + e.ip;
            if (e.ip == QLatin1String("first"))
                bus.fire(LanIpChangedEvent{QStringLiteral("second")});
            seen << QStringLiteral("a-done:") + e.ip;
        });
        Subscription other = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &e) { seen << QStringLiteral("b:") + e.ip; });
        bus.fire(LanIpChangedEvent{QStringLiteral("first")});
        // Waits for six entries because the second event only arrives in a further turn of the
        // loop.
        QTRY_COMPARE(seen.size(), 6);
        QCOMPARE(seen, (QStringList{QStringLiteral("a:first"), QStringLiteral("a-done:first"), QStringLiteral("b:first"),
                                    QStringLiteral("a:second"), QStringLiteral("a-done:second"),
                                    QStringLiteral("b:second")}));
    }

    // A screen that closes on an event cancels its own subscription from
    // inside the call: the rest still get this event, and it gets no more.
    void aListenerMayCancelItselfDuringDelivery()
    {
        EventBus bus;
        int first = 0;
        int second = 0;
        Subscription a;
        a = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &) {
            ++first;
            // a cancels itself mid-call. b still gets the first event, and a gets none of the
            // second, so first ends at 1 and second at 2.
            a.cancel();
        });
        Subscription b = bus.on<LanIpChangedEvent>([&](const LanIpChangedEvent &) { ++second; });
        bus.fire(LanIpChangedEvent{});
        bus.fire(LanIpChangedEvent{});
        QCoreApplication::processEvents();
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);
    }

    void trFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // tr gives the English text only for exactly "EN". "CN" and any other value, including
        // lowercase "en", give the Chinese text.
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
        // Restores CN so the next row or test does not start in whatever language this row set.
        globals::setLanguage(QStringLiteral("CN"));
    }
};

QTEST_GUILESS_MAIN(TestEventBus)
#include "tst_eventbus.moc"
