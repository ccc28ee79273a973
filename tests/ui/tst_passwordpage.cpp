#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/Startup.h"
#include "dialogs/FleetDialog.h"
#include "fleet/FleetModel.h"
#include <QTableView>
#include "modules/SettingsModule.h"
#include "app/AppContext.h"
#include "pages/PasswordPage.h"
#include "theme/Theme.h"

// The start-up password gate; the host is simulated on 127.0.0.132.
class TestPasswordPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    std::unique_ptr<HostSimulator> _other;   // a second saved site, on 127.0.0.134
    // Holds the deployment file; it lives as long as the test object, so the file stays between
    // tests.
    QTemporaryDir _dir;

    // The console's deployment names the simulated host, as on site.
    void deployHere()
    {
        // Truncate makes each call replace the file's content instead of writing over the front of
        // an older one.
        QFile deployment(_dir.filePath(QStringLiteral("netconfig.json")));
        QVERIFY(deployment.open(QIODevice::WriteOnly | QIODevice::Truncate));
        deployment.write(R"({"lanip":"127.0.0.132","name":"n"})");
        deployment.close();
        // The second path names a file the test never creates in the folder.
        useDeploymentFiles(deployment.fileName(), _dir.filePath(QStringLiteral("none.json")));
    }

    // Takes the first line edit found; the tests treat it as the password input.
    static QLineEdit *input(PasswordPage &page) { return page.findChild<QLineEdit *>(); }
    static QPushButton *button(PasswordPage &page, const char *name)
    {
        // Buttons are found by object name: confirm, retry, switchHost and fleet.
        return page.findChild<QPushButton *>(QLatin1String(name));
    }

    // Every text the gate puts on the screen.
    static QString screenTexts(QWidget &page)
    {
        QStringList texts{page.windowTitle()};
        for (auto *label : page.findChildren<QLabel *>())
            texts << label->text();
        for (auto *edit : page.findChildren<QLineEdit *>())
            texts << edit->text() << edit->displayText() << edit->placeholderText();
        for (auto *b : page.findChildren<QPushButton *>())
            texts << b->text();
        // Joined into one string so a single contains() searches every text at once.
        return texts.join(QLatin1Char('\n'));
    }

    // Whether any file under the console's own folders holds `secret`.
    static bool onDisk(const QString &secret)
    {
        for (auto location : {QStandardPaths::AppConfigLocation, QStandardPaths::AppDataLocation,
                              QStandardPaths::GenericConfigLocation, QStandardPaths::CacheLocation,
                              QStandardPaths::DocumentsLocation}) {
            // Walks every file under the location, subfolders included.
            QDirIterator it(QStandardPaths::writableLocation(location), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                // Compares the file's raw bytes with the UTF-8 form of the secret and stops at the
                // first file that holds it.
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret.toUtf8()))
                    return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // Drawn as main() draws it: the look comes from the application sheet.
        theme::install(*qApp);
        // Both hosts start once for the whole class; init resets what tests change on them.
        _sim = startSimulator(QStringLiteral("127.0.0.132"));
        QVERIFY(_sim);
        _other = startSimulator(QStringLiteral("127.0.0.134"));
        QVERIFY(_other);
    }

    void init()
    {
        resetConsoleState();
        switchLanIp(QStringLiteral("127.0.0.132"));
        // Undoes the Unreachable and Slow modes and the protection that individual tests set.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        _sim->module<hostsim::SettingsModule>()->setPasswordProtection(false);
    }

    void wrongThenEmptyThenRight()
    {
        AppConfig config;
        config.systemName = QStringLiteral("一号库房");
        PasswordPage page(testContext(), config, QStringLiteral("Secret1"));
        page.show();
        QSignalSpy passed(&page, &PasswordPage::passed);

        // Differs from the expected Secret1 only in case, so the comparison is case-sensitive; a
        // refused try clears the input.
        QTest::keyClicks(input(page), QStringLiteral("secret1"));
        QTest::keyClick(input(page), Qt::Key_Return);
        QCOMPARE(page.errorText(), QStringLiteral("密码错误，请重新输入"));
        QCOMPARE(input(page)->text(), QString());

        // Three spaces count as an empty try; verify() is called directly instead of pressing
        // Return.
        QTest::keyClicks(input(page), QStringLiteral("   "));
        page.verify();
        QCOMPARE(page.errorText(), QStringLiteral("请输入密码"));
        QCOMPARE(input(page)->text(), QStringLiteral("   "));   // an empty try leaves the input alone
        QCOMPARE(passed.count(), 0);

        // Leading and trailing spaces are dropped before comparing, so this passes.
        input(page)->setText(QStringLiteral("  Secret1 "));
        QTest::mouseClick(button(page, "confirm"), Qt::LeftButton);
        QCOMPARE(passed.count(), 1);
        // passed carries the AppConfig handed to the constructor, read back out of the signal's
        // QVariant.
        QCOMPARE(passed.first().first().value<AppConfig>().systemName, QStringLiteral("一号库房"));
    }

    void eyeRevealsWithoutChangingText()
    {
        PasswordPage page(testContext(), AppConfig{}, QStringLiteral("x"));
        input(page)->setText(QStringLiteral("abc"));
        QVERIFY(page.isMasked());
        QCOMPARE(input(page)->echoMode(), QLineEdit::Password);
        // Only the echo mode changes; the typed text stays as it was.
        page.toggleMask();
        QCOMPARE(input(page)->echoMode(), QLineEdit::Normal);
        QCOMPARE(input(page)->text(), QStringLiteral("abc"));
        page.toggleMask();
        QVERIFY(page.isMasked());
    }

    void textsFollowTheLanguage()
    {
        PasswordPage page(testContext(), AppConfig{}, QStringLiteral("x"));
        // verify() on empty input sets the empty-input error, which must then be retranslated when
        // the language changes.
        page.verify();
        globals::setLanguage(QStringLiteral("EN"));
        QCOMPARE(page.errorText(), QStringLiteral("Please enter password"));
        QCOMPARE(button(page, "confirm")->text(), QStringLiteral("Confirm"));
        // Set back because the other tests compare Chinese texts.
        globals::setLanguage(QStringLiteral("CN"));
    }

    void focusGoesToTheInput()
    {
        PasswordPage page(testContext(), AppConfig{}, QStringLiteral("x"));
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // Focus is polled for up to 10 s after the window becomes active.
        QTRY_VERIFY_WITH_TIMEOUT(input(page)->hasFocus(), 10000);
    }

    // Start-up against a host that is down: the gate says why, stays closed,
    // and lets the operator in once the host answers clearly.
    void unknownProtectionKeepsTheConsoleLocked()
    {
        _sim->module<hostsim::SettingsModule>()->setPasswordProtection(true, QStringLiteral("Gate-7"));
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        // Asked while the host is unreachable, so the page is built from an answer that cannot say
        // whether a password is needed.
        const PasswordConfig first = QCoro::waitFor(getPasswordConfigFromServer(testApi()));
        PasswordPage page(testContext(), AppConfig{}, first);
        // A one-hour retry interval keeps automatic checks out, so only the retry click below asks
        // the host again.
        page.gate().setRetryIntervalMs(60 * 60 * 1000);
        page.show();
        QSignalSpy passed(&page, &PasswordPage::passed);
        QVERIFY(page.statusText().contains(QStringLiteral("无法确认主机是否需要登录密码")));
        QVERIFY(!input(page)->isVisible());
        // With protection unknown the input stays hidden and only retry is offered.
        QVERIFY(button(page, "retry")->isVisible());

        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QTest::mouseClick(button(page, "retry"), Qt::LeftButton);
        // The input appears once the host answers; the answer still has to be typed before passed
        // fires.
        QTRY_VERIFY_WITH_TIMEOUT(input(page)->isVisible(), 20000);
        QVERIFY(!button(page, "retry")->isVisible());
        QCOMPARE(passed.count(), 0);
        QTest::keyClicks(input(page), QStringLiteral("Gate-7"));
        QTest::keyClick(input(page), Qt::Key_Return);
        QCOMPARE(passed.count(), 1);
    }

    void protectionWithoutPasswordIsExplained()
    {
        // Protection on with an empty password: the gate explains this instead of asking for
        // input.
        _sim->module<hostsim::SettingsModule>()->setPasswordProtection(true, QString());
        const PasswordConfig answer = QCoro::waitFor(getPasswordConfigFromServer(testApi()));
        PasswordPage page(testContext(), AppConfig{}, answer);
        page.gate().setRetryIntervalMs(60 * 60 * 1000);
        page.show();
        QVERIFY(page.statusText().contains(QStringLiteral("密码为空")));
        QVERIFY(!input(page)->isVisible());

        // Switched off on the host: the next check opens the console.
        QSignalSpy passed(&page, &PasswordPage::passed);
        _sim->module<hostsim::SettingsModule>()->setPasswordProtection(false);
        QTest::mouseClick(button(page, "retry"), Qt::LeftButton);
        // Once the host reports no protection, the retry lets the console in without any typing.
        QTRY_COMPARE_WITH_TIMEOUT(passed.count(), 1, 20000);
    }

    // A console whose host went silent (it accepts and never answers) goes
    // by what the host last said: straight in when it had no password, the
    // remembered password when it had one. The host is asked all along.
    void silentHostFollowsItsLastAnswer_data()
    {
        QTest::addColumn<bool>("protectionOn");
        QTest::newRow("last seen without password") << false;
        QTest::newRow("last seen with password") << true;
    }
    void silentHostFollowsItsLastAnswer()
    {
        QFETCH(bool, protectionOn);
        deployHere();
        // Both rows set Site-9, but only the protected row ever uses it.
        _sim->module<hostsim::SettingsModule>()->setPasswordProtection(protectionOn, QStringLiteral("Site-9"));
        // An earlier start that reached the host.
        QCOMPARE(QCoro::waitFor(runStartupSequence(testContext())).showPasswordGate, protectionOn);

        // The host now holds every reply for an hour, so this start gets no answer and falls back
        // on what the first run stored.
        _sim->setHttpMode(HostSimulator::Mode::Slow, 60 * 60 * 1000);
        // Clearing first makes the get_sps count below cover only requests made after this point.
        _sim->clearCalls();
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext(), 100));
        // The gate is shown in both rows; in the unprotected row the page then lets the console in
        // on its own.
        QVERIFY(result.showPasswordGate);
        PasswordPage page(testContext(), result.config, result.gate);
        // A 50 ms retry interval lets background checks of the silent host pile up during the
        // test.
        page.gate().setRetryIntervalMs(50);
        page.show();
        QSignalSpy passed(&page, &PasswordPage::passed);
        if (!protectionOn) {
            QTRY_COMPARE_WITH_TIMEOUT(passed.count(), 1, 20000);
            // hostAway shows the page passed on the remembered answer, not on a fresh one.
            QVERIFY(page.gate().hostAway());
            return;
        }
        QVERIFY(input(page)->isVisible());
        QVERIFY(page.statusText().contains(QStringLiteral("主机暂时无法连接，按上次确认的设置进入")));
        // The remembered password is compared case-sensitively too, so the lowercase form is
        // refused.
        QTest::keyClicks(input(page), QStringLiteral("site-9"));
        QTest::keyClick(input(page), Qt::Key_Return);
        QCOMPARE(page.errorText(), QStringLiteral("密码错误，请重新输入"));
        QCOMPARE(passed.count(), 0);
        // Still asking the silent host in the background.
        QTRY_VERIFY_WITH_TIMEOUT(_sim->callsTo(QStringLiteral("get_sps")).size() >= 2, 20000);
        QTest::keyClicks(input(page), QStringLiteral("Site-9"));
        QTest::keyClick(input(page), Qt::Key_Return);
        QCOMPARE(passed.count(), 1);
    }

    // A host never reached keeps the gate shut, yet another saved site is
    // one choice away in the view of all hosts, and the gate asks that one.
    void gateOffersTheOtherSites()
    {
        // Both sites are saved so the fleet dialog has the second one to list.
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.132"), QStringLiteral("一号站"));
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.134"), QStringLiteral("二号站"));
        _other->module<hostsim::SettingsModule>()->setPasswordProtection(false);
        _sim->setHttpMode(HostSimulator::Mode::Slow, 60 * 60 * 1000);
        // An empty PasswordConfig: no earlier answer to fall back on.
        PasswordPage page(testContext(), AppConfig{}, PasswordConfig{});
        page.gate().setRetryIntervalMs(60 * 60 * 1000);
        // A patience of 100 ms against an hour-long reply moves the gate to Unknown long before
        // the host answers.
        page.gate().setPatienceMs(100);
        page.show();
        QSignalSpy passed(&page, &PasswordPage::passed);
        // The question to the silent host is still under way when the choice is made.
        page.gate().checkNow();
        QTRY_COMPARE_WITH_TIMEOUT(page.gate().state(), PasswordGateController::State::Unknown, 20000);
        QVERIFY(!input(page)->isVisible());
        QVERIFY(button(page, "switchHost")->isVisible());
        QVERIFY(button(page, "fleet")->isVisible());

        QTest::mouseClick(button(page, "fleet"), Qt::LeftButton);
        auto *fleet = page.findChild<FleetDialog *>();
        QVERIFY(fleet);
        int row = -1;
        // Finds the row whose address column holds the second site; if several match, the last
        // wins, and -1 means none.
        for (int r = 0; r < fleet->model()->rowCount(); ++r) {
            if (fleet->model()->index(r, FleetModel::AddressColumn).data().toString() == QStringLiteral("127.0.0.134"))
                row = r;
        }
        QVERIFY(row >= 0);
        // Emitting activated stands for the operator choosing that row.
        emit fleet->table()->activated(fleet->model()->index(row, 0));
        // The session's LAN address changes before control returns from the emit.
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.134"));
        QTRY_COMPARE_WITH_TIMEOUT(passed.count(), 1, 20000);
        QVERIFY(!page.gate().hostAway());
    }

    // The expected password reaches neither the log, nor the screen, nor the disk.
    void expectedPasswordStaysInMemory()
    {
        const QString secret = QStringLiteral("Kx7-Never-Shown");
        // Same deployment as deployHere, written inline.
        QFile deployment(_dir.filePath(QStringLiteral("netconfig.json")));
        QVERIFY(deployment.open(QIODevice::WriteOnly));
        deployment.write(R"({"lanip":"127.0.0.132","name":"n"})");
        deployment.close();
        useDeploymentFiles(deployment.fileName(), _dir.filePath(QStringLiteral("none.json")));
        _sim->module<hostsim::SettingsModule>()->setPasswordProtection(true, secret);

        // Capture starts before the start-up run so its log lines are checked as well.
        LogCapture log;
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(result.showPasswordGate);
        PasswordPage page(testContext(), result.config, result.gate);
        page.show();
        QSignalSpy passed(&page, &PasswordPage::passed);
        // A wrong, lowercase try first, so the screen is also checked while the refusal's error
        // text is shown.
        QTest::keyClicks(input(page), secret.toLower());
        QTest::keyClick(input(page), Qt::Key_Return);
        QVERIFY(!screenTexts(page).contains(secret));
        QTest::keyClicks(input(page), secret);
        // Masked display is one U+2022 bullet per typed character, never the characters
        // themselves.
        QCOMPARE(input(page)->displayText(), QString(secret.size(), QChar(0x2022)));
        QTest::keyClick(input(page), Qt::Key_Return);
        QCOMPARE(passed.count(), 1);

        QVERIFY(!screenTexts(page).contains(secret));
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(secret));
        // Checked only after passing, so files written during start-up and login are covered.
        QVERIFY(!onDisk(secret));
    }
};

QTEST_MAIN(TestPasswordPage)
#include "tst_passwordpage.moc"
