#include <QLabel>
#include <QtTest>

#include "TestSupport.h"
#include "app/Session.h"
#include "pages/StartScreen.h"

// The first screen says which host the console is reaching while the gate
// check waits for it, and follows the route as start-up settles it.
class TestStartScreen : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConsoleState(); }

    void namesTheHostBeingReached_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lanIp");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("status");
        QTest::newRow("nothing known yet") << "CN" << "" << "lan" << "" << "正在启动…";
        QTest::newRow("LAN host") << "CN" << "192.168.1.20" << "lan" << "" << "正在连接主机 192.168.1.20 …";
        QTest::newRow("cloud gateway, English") << "EN" << "192.168.1.20" << "cloud" << "gw-7"
                                                << "Connecting to host Internet gateway gw-7 …";
        QTest::newRow("markup stays text") << "CN" << "<b>x</b>" << "lan" << "" << "正在连接主机 <b>x</b> …";
    }

    void namesTheHostBeingReached()
    {
        QFETCH(QString, language);
        QFETCH(QString, lanIp);
        QFETCH(QString, channel);
        QFETCH(QString, gateway);
        QFETCH(QString, status);
        globals::setLanguage(language);
        StartScreen screen(testSession());
        // The route arrives after the screen is up, as start-up sets it.
        testSession().switchTo(Route{lanIp, channel, gateway});
        QCOMPARE(screen.statusText(), status);
        for (QLabel *label : screen.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        if (qEnvironmentVariableIsSet("ENVCONSOLE_SAVE_SHOTS")) {
            screen.resize(1280, 800);
            screen.grab().save(QStringLiteral("/tmp/startscreen_%1.png").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        }
    }
};

QTEST_MAIN(TestStartScreen)
#include "tst_startscreen.moc"
