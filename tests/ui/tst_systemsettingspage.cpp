/*
 * Runs the system settings page against a simulator restarted for each test, reading the page
 * through widget object names and the host through the simulator's settings and its settings
 * module's writes. shownPage builds and shows a page, and most tests then wait for ready, meaning
 * the controller has loaded the host record and is not busy, before touching anything. Pushed
 * texts are collected in _sent through the context's sendPushText, and notices go to a recording
 * notifier. The tests cover a loaded and an unreadable host, sections that open one at a time,
 * switch and polling-period writes, the password box, dialog and eye, the restart sheet, the
 * system information dialog and sensor cards.
 */
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "cards/CardWidgets.h"
#include "modules/SettingsModule.h"
#include "net/ApiService.h"
#include "pages/SystemSettingsPage.h"
#include "settings/SystemSettingsController.h"

using HostState = SystemSettingsController::HostState;

// The system settings page against the simulated host on 127.0.0.133.
class TestSystemSettingsPage : public QObject
{
    Q_OBJECT

    static inline const QString kAddress = QStringLiteral("127.0.0.133");
    // Replaced in every init, so each test begins from the simulator's starting settings rather
    // than earlier tests' writes.
    std::unique_ptr<HostSimulator> _sim;
    AppContext _context;
    // Every text the page pushes, in order.
    QStringList _sent;
    RecordingNotifier *_notices = nullptr;

    // Valid only after init has started the simulator.
    hostsim::SettingsModule &module() { return *_sim->module<hostsim::SettingsModule>(); }

    // Shows the page without waiting for it to load; callers poll ready.
    std::unique_ptr<SystemSettingsPage> shownPage()
    {
        auto page = std::make_unique<SystemSettingsPage>(_context);
        page->resize(1000, 900);
        page->show();
        return page;
    }
    // Loaded alone is not enough: a write in flight leaves the controller busy, and tests wait for
    // both.
    static bool ready(SystemSettingsPage &page)
    {
        return page.controller().hostState() == HostState::Loaded && !page.controller().isBusy();
    }
    // Section headers share one object name and differ by their sectionId property; an unknown id
    // gives null.
    static QToolButton *header(SystemSettingsPage &page, const QString &id)
    {
        for (auto *b : page.findChildren<QToolButton *>(QStringLiteral("sectionHeader")))
            if (b->property("sectionId").toString() == id)
                return b;
        return nullptr;
    }
    template <class T>
    static T *child(QWidget &parent, const char *name)
    {
        return parent.findChild<T *>(QLatin1String(name));
    }

private slots:
    void init()
    {
        resetConsoleState();
        switchLanIp(kAddress);
        _notices = new RecordingNotifier();
        globals::setNotifier(_notices);
        _sent.clear();
        _context = testContext();
        // Records each pushed text and reports it as sent.
        _context.sendPushText = [this](const QString &text) {
            _sent << text;
            return true;
        };
        // Destroying the old simulator first means it has stopped before a new one starts on the
        // same address.
        _sim.reset();
        _sim = startSimulator(kAddress);
        QVERIFY(_sim);
    }

    // Unhooks the recorder so nothing reports into it between tests.
    void cleanup() { globals::setNotifier(nullptr); }

    void showsTheHostsSettings()
    {
        auto page = shownPage();
        // The expected values are the simulator's starting settings: passthrough and auto setup
        // on, Modbus off but usable, polling 10.
        QTRY_VERIFY_WITH_TIMEOUT(ready(*page), 15000);
        QVERIFY(child<ToggleSwitch>(*page, "switchLanPassthrough")->isChecked());
        QVERIFY(child<ToggleSwitch>(*page, "switchAutoSetup")->isChecked());
        QVERIFY(!child<ToggleSwitch>(*page, "switchModbus")->isChecked());
        QVERIFY(child<ToggleSwitch>(*page, "switchModbus")->isEnabled());
        QCOMPARE(child<QLineEdit>(*page, "pollingInput")->text(), QStringLiteral("10"));
        QVERIFY(child<QLabel>(*page, "hostStatus")->text().startsWith(QStringLiteral("主机设置读取于")));
    }

    void unreadableHostIsShownAsSuch()
    {
        // HTTP reads now fail, so the controller must end in Unreadable; the wait allows 20
        // seconds for that.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        auto page = shownPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->controller().hostState(), HostState::Unreadable, 20000);
        QVERIFY(child<QLabel>(*page, "hostStatus")->text().startsWith(QStringLiteral("无法读取主机设置")));
        // Controls that write through the record are disabled while it is unreadable.
        QVERIFY(!child<ToggleSwitch>(*page, "switchModbus")->isEnabled());
        QVERIFY(!child<QLineEdit>(*page, "pollingInput")->isEnabled());
        QCOMPARE(child<QLineEdit>(*page, "pollingInput")->text(), QString());   // no invented 10
        // The system information goes over the push connection, not through the record.
        QVERIFY(child<QPushButton>(*page, "systemInfo")->isEnabled());
        QTest::mouseClick(child<QPushButton>(*page, "systemInfo"), Qt::LeftButton);
        QTRY_VERIFY(child<QDialog>(*page, "systemInfoDialog"));
        QTest::mouseClick(child<QPushButton>(*child<QDialog>(*page, "systemInfoDialog"), "save"), Qt::LeftButton);
        // Saving sends one push text per field, two here, even with the record unreadable.
        QCOMPARE(_sent.size(), 2);

        _sim->setHttpMode(HostSimulator::Mode::Normal);
        // With HTTP back, rereading loads the record and the controls are enabled again.
        QTest::mouseClick(child<QPushButton>(*page, "reread"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ready(*page), 15000);
        QVERIFY(child<ToggleSwitch>(*page, "switchModbus")->isEnabled());
    }

    void sectionsOpenOneAtATime()
    {
        auto page = shownPage();
        // An empty id means no section is open, which is how the page starts.
        QCOMPARE(page->expandedSection(), QString());
        QTest::mouseClick(header(*page, QStringLiteral("hostComm")), Qt::LeftButton);
        QCOMPARE(page->expandedSection(), QStringLiteral("hostComm"));
        QVERIFY(header(*page, QStringLiteral("hostComm"))->property("open").toBool());
        QTest::mouseClick(header(*page, QStringLiteral("netUpload")), Qt::LeftButton);
        QCOMPARE(page->expandedSection(), QStringLiteral("netUpload"));
        QVERIFY(!header(*page, QStringLiteral("hostComm"))->property("open").toBool());
        // Closing and opening are waited on, as the bodies do not reach their final state at the
        // click.
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(*page, "sectionBody_hostComm")->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(*page, "sectionBody_netUpload")->height() > 50, 10000);
        QTest::mouseClick(header(*page, QStringLiteral("netUpload")), Qt::LeftButton);
        // A click on the open section's header closes it, leaving none open.
        QCOMPARE(page->expandedSection(), QString());
    }

    void switchesAndPeriodReachTheHost()
    {
        auto page = shownPage();
        QTRY_VERIFY_WITH_TIMEOUT(ready(*page), 15000);
        page->toggleSection(QStringLiteral("deviceAccess"));
        // Waits until the switch lies wholly inside its visible region, so the later click lands
        // on it.
        QTRY_VERIFY_WITH_TIMEOUT(child<ToggleSwitch>(*page, "switchLinkage")->visibleRegion().boundingRect().height()
                                     == child<ToggleSwitch>(*page, "switchLinkage")->height(),
                                 10000);
        page->controller().setPollingPauseMs(60 * 60 * 1000);
        auto *polling = child<QLineEdit>(*page, "pollingInput");
        polling->setFocus();
        polling->selectAll();
        // Typing alone must not write the period; only leaving the field does.
        QTest::keyClicks(polling, QStringLiteral("45"));
        // A write that proves the host was listening while the period was typed.
        page->controller().setSwitch(SettingSwitch::ModbusSockets, true);
        QTRY_VERIFY_WITH_TIMEOUT(!module().writes().isEmpty() && ready(*page), 15000);
        // Exactly one write, the Modbus switch, and none for the half-typed 45.
        QCOMPARE(module().writes().size(), 1);   // the switch, not the period being typed
        // Leaving the field (here for a switch) finishes the entry.
        QTest::mouseClick(child<ToggleSwitch>(*page, "switchLinkage"), Qt::LeftButton);
        // Clicking the switch takes focus from the field, and that is what sends 45 to the host.
        QTRY_COMPARE_WITH_TIMEOUT(_sim->setting(QStringLiteral("SystemPollingIntervalNumber")), QJsonValue(45), 15000);
        // The switch's own write travels separately from the period's.
        QTRY_COMPARE_WITH_TIMEOUT(_sim->setting(QStringLiteral("sc_linkage_alarm_disabled_switch")), QJsonValue(true),
                                  15000);

        polling->selectAll();
        QTest::keyClicks(polling, QStringLiteral("0"));
        // Zero is refused: the error label shows and the field keeps 0 instead of reverting.
        QTest::keyClick(polling, Qt::Key_Return);
        QVERIFY(child<QLabel>(*page, "pollingError")->isVisible());
        QCOMPARE(polling->text(), QStringLiteral("0"));
    }

    void passwordBoxAndDialog()
    {
        _sim->setSetting(QStringLiteral("newPassword"), QStringLiteral("x"));
        auto page = shownPage();
        QTRY_VERIFY_WITH_TIMEOUT(ready(*page), 15000);
        auto *box = child<QPushButton>(*page, "passwordBox");
        QCOMPARE(box->text(), QStringLiteral("••••••••"));

        QTest::mouseClick(box, Qt::LeftButton);
        auto *dialog = child<QDialog>(*page, "passwordDialog");
        QVERIFY(dialog);
        auto *input = child<QLineEdit>(*dialog, "newPasswordInput");
        QCOMPARE(input->echoMode(), QLineEdit::Password);
        QCOMPARE(input->placeholderText(), QStringLiteral("输入新密码"));
        // Spaces around the entry are trimmed before the password reaches the host.
        input->setText(QStringLiteral("  twenty-characters-1  "));
        QTest::mouseClick(child<QPushButton>(*dialog, "confirm"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(_sim->setting(QStringLiteral("newPassword")), QJsonValue(QStringLiteral("twenty-characters-1")), 15000);
        // Eight bullets whatever the password's length, here 19 characters.
        QCOMPARE(box->text(), QStringLiteral("••••••••"));

        // Cancel changes nothing.
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(child<QDialog>(*page, "passwordDialog"));
        dialog = child<QDialog>(*page, "passwordDialog");
        child<QLineEdit>(*dialog, "newPasswordInput")->setText(QStringLiteral("other"));
        QTest::mouseClick(child<QPushButton>(*dialog, "cancel"), Qt::LeftButton);
        // The controller still holds the confirmed password, not the cancelled other.
        QCOMPARE(page->controller().state().newPassword, QStringLiteral("twenty-characters-1"));
    }

    // The eye shows the password itself and hides it again; leaving the page hides it.
    void eyeRevealsThePassword()
    {
        _sim->setSetting(QStringLiteral("newPassword"), QStringLiteral("s3cret&co"));
        auto page = shownPage();
        QTRY_VERIFY_WITH_TIMEOUT(ready(*page), 15000);
        auto *box = child<QPushButton>(*page, "passwordBox");
        auto *eye = child<QToolButton>(*page, "revealPassword");
        QVERIFY(eye && eye->isEnabled());
        QVERIFY(page->passwordHidden());
        QCOMPARE(box->text(), QStringLiteral("••••••••"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QVERIFY(!page->passwordHidden());
        QCOMPARE(box->text(), QStringLiteral("s3cret&&co"));   // "&" is no shortcut mark
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(box->text(), QStringLiteral("••••••••"));

        QTest::mouseClick(eye, Qt::LeftButton);
        // Hiding the page resets the reveal, so the password is not left on show.
        page->hide();
        QVERIFY(page->passwordHidden());
        QCOMPARE(box->text(), QStringLiteral("••••••••"));
    }

    void restartPlanSheet()
    {
        auto page = shownPage();
        QTRY_VERIFY_WITH_TIMEOUT(ready(*page), 15000);
        page->openRestartSheet();
        // The sheet is found under the top-level window, not under the page.
        auto *sheet = page->window()->findChild<QDialog *>(QStringLiteral("restartSheet"));
        QVERIFY(sheet);
        QStringList labels;
        for (auto *b : sheet->findChildren<QPushButton *>(QStringLiteral("restartChoice")))
            labels << b->text();
        QCOMPARE(labels, (QStringList{QStringLiteral("1万次"), QStringLiteral("10万次"), QStringLiteral("100万次"),
                                      QStringLiteral("1000万次")}));
        // The last of the four choices; its label text is the value the host stores.
        QTest::mouseClick(sheet->findChildren<QPushButton *>(QStringLiteral("restartChoice")).last(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(_sim->setting(QStringLiteral("restartTasks")), QJsonValue(QStringLiteral("1000万次")), 15000);

        // Cancel leaves the sheet and the plan as they were.
        QTRY_VERIFY(!page->window()->findChild<QDialog *>(QStringLiteral("restartSheet")));
        page->openRestartSheet();
        sheet = page->window()->findChild<QDialog *>(QStringLiteral("restartSheet"));
        QVERIFY(sheet);
        auto *cancel = sheet->findChild<QPushButton *>(QStringLiteral("restartCancel"));
        QVERIFY(cancel && cancel->isVisible());
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!page->window()->findChild<QDialog *>(QStringLiteral("restartSheet")));
        QCOMPARE(_sim->setting(QStringLiteral("restartTasks")), QJsonValue(QStringLiteral("1000万次")));
    }

    // Protection off and no password: the box is empty, not eight bullets
    // for a password that does not exist.
    void passwordBoxWithoutAPassword_data()
    {
        QTest::addColumn<bool>("protection");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");
        // Only protection off with no password leaves the box empty; a password or protection on
        // shows bullets.
        QTest::newRow("off, none") << false << "" << "";
        QTest::newRow("on, none") << true << "" << "••••••••";
        QTest::newRow("off, set") << false << "x" << "••••••••";
    }
    void passwordBoxWithoutAPassword()
    {
        QFETCH(bool, protection);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        _sim->setSetting(QStringLiteral("enablePassword"), protection);
        _sim->setSetting(QStringLiteral("newPassword"), password);
        auto page = shownPage();
        QTRY_VERIFY_WITH_TIMEOUT(ready(*page), 15000);
        QCOMPARE(child<QPushButton>(*page, "passwordBox")->text(), shown);
    }

    void systemInformationDialog()
    {
        auto page = shownPage();
        QTRY_VERIFY_WITH_TIMEOUT(ready(*page), 15000);
        page->openSystemInfoDialog();
        auto *dialog = child<QDialog>(*page, "systemInfoDialog");
        // The template id comes from the simulator's system information.
        QCOMPARE(child<QLineEdit>(*dialog, "templateIdInput")->text(), QStringLiteral("TPL-20240301"));
        child<QLineEdit>(*dialog, "companyNameInput")->selectAll();
        QTest::keyClick(child<QLineEdit>(*dialog, "companyNameInput"), Qt::Key_Delete);
        QTest::mouseClick(child<QPushButton>(*dialog, "save"), Qt::LeftButton);
        // One push per field in dialog order; the emptied company name is still sent, with nothing
        // after the equals sign.
        QCOMPARE(_sent, (QStringList{QStringLiteral("web-cmd=update-system-info-remoteAlarmTemplateId=TPL-20240301"),
                                     QStringLiteral("web-cmd=update-system-info-companyName=")}));
        QTRY_VERIFY(!child<QDialog>(*page, "systemInfoDialog"));
    }

    void sensorCards()
    {
        auto page = shownPage();
        page->toggleSection(QStringLiteral("netUpload"));
        // Waits until the section is open far enough for the add button to be clicked.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(*page, "addSensorNet")->height() > 10, 10000);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(child<QPushButton>(*page, "addSensorNet"), Qt::LeftButton);
        const auto ips = page->findChildren<QLineEdit *>(QStringLiteral("sensorIp"));
        QCOMPARE(ips.size(), 3);
        QCOMPARE(ips.at(2)->text(), QStringLiteral("192.168.1.102"));
        // The cursor sits at the end of the suggested address.
        QCOMPARE(ips.at(2)->cursorPosition(), ips.at(2)->text().size());
        auto *port = page->findChildren<QLineEdit *>(QStringLiteral("sensorPort")).at(1);
        QCOMPARE(port->text(), QStringLiteral("8081"));
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("80a"));
        // The field keeps the raw text with its letter, while the stored port of the second card
        // stays the number 8080.
        QCOMPARE(page->controller().state().sensorNets.at(1).port, 8080);
        QCOMPARE(port->text(), QStringLiteral("80a"));
    }
};

QTEST_MAIN(TestSystemSettingsPage)
#include "tst_systemsettingspage.moc"
