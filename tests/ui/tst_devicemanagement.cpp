/*
 * Drives the device management page, the title bar's defense badge, the snack bar, a monitoring
 * list card and the period dialog against one host simulator, and checks both what the operator
 * sees and what goes on the wire. initTestCase starts the simulator once and points its management
 * module at the shared _now clock. init then resets console state, the device store, the notifier,
 * the simulator's mode, devices and refusal flags, and refills the store from the simulator's
 * device list. Tests open the page through openPage or openArmedPage, which give the page's
 * defense controller the same _now, so countdowns move only when a test advances it. The helpers
 * read visible labels, recorded snacks and the simulator's recorded calls, and cleanup drops the
 * window and the notifier.
 */
#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QDateTime>
#include <QDir>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QToolButton>
#include <QtTest>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "cards/CardWidgets.h"
#include "cards/DeviceGridView.h"
#include "device/DeviceStore.h"
#include "dialogs/TimeRangeDialog.h"
#include "HostSimulator.h"
#include "management/BatchLimits.h"
#include "management/DefenseController.h"
#include "management/TimeRangeController.h"
#include "modules/ManagementModule.h"
#include "SiteModel.h"
#include "pages/DeviceManagementPage.h"
#include "pages/MonitoringHostListPage.h"
#include "widgets/NumberWheel.h"
#include "widgets/SnackBar.h"
#include "window/TitleBar.h"
#include "theme/Theme.h"

namespace {
// Address the simulator is started on and the LAN address init switches the console to; the two
// must match for the page's requests to reach the simulator.
const QString kHost = QStringLiteral("127.0.0.213");
// Millisecond clock value that both the page and the simulator's module start from in every test;
// tests move _now by hand, so a host end 125'000 ms ahead reads exactly "剩余：2分5秒".
constexpr qint64 kStart = 1'765'000'000'000;

// Saves a PNG of `w` to $ENVCONSOLE_SHOTS/name when that is set (for docs).
void shoot(QWidget *w, const QString &name)
{
    // Unset or empty means no picture is taken; the tests behave the same either way.
    const QString dir = qEnvironmentVariable("ENVCONSOLE_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name));
}

// The same for a window at 1024x700 with its open dialog drawn over it where
// the dialog kit centres it: a dialog is a window of its own, which a grab of
// the main window leaves out.
void shootWithDialog(QWidget *window, QWidget *dialog, const QString &name)
{
    const QString dir = qEnvironmentVariable("ENVCONSOLE_SHOTS");
    if (dir.isEmpty())
        return;
    // The size is restored afterwards, so the picture does not change geometry that later checks
    // rely on.
    const QSize before = window->size();
    window->resize(1024, 700);
    // Lets the layout settle at the new size before the grab, otherwise the old layout would be
    // drawn.
    QCoreApplication::processEvents();
    QPixmap picture = window->grab();
    const QPixmap front = dialog->grab();
    {
        // The painter lives in its own block so it has finished with the pixmap before save reads
        // it.
        QPainter painter(&picture);
        // A translucent black veil (alpha 110 of 255) dims the window behind the dialog like a
        // modal shade.
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 110));
        // Centred by integer halving: a 400x200 dialog on the 1024x700 window is drawn at (312,
        // 250).
        painter.drawPixmap((picture.width() - front.width()) / 2, (picture.height() - front.height()) / 2, front);
    }
    picture.save(QDir(dir).filePath(name));
    // Back to the size the test had, with events processed again so the following checks see the
    // old layout.
    window->resize(before);
    QCoreApplication::processEvents();
}

} // namespace

// The device management page and the period dialog against the simulator:
// what the operator sees for each defense state, the notices of the batch
// section and the disarm dialog, renaming, and the period rules on screen.
class TestDeviceManagement : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    // Owned by the simulator and kept for the whole run; init resets its disarm end and refusal
    // flags before each test.
    hostsim::ManagementModule *_module = nullptr;
    // One fake clock shared through lambdas capturing this: the module and the page's defense
    // controller both read it, so remaining times are exact.
    qint64 _now = kStart;
    // A new recorder is made and installed in init, so snacks always start empty for each test;
    // cleanup uninstalls it.
    RecordingNotifier *_notices = nullptr;
    // Rebuilt from testContext in each init, after the new notifier is installed.
    AppContext _context;
    // Owns the page as a child: resetting the window destroys the page, which is why cleanup also
    // clears _page.
    std::unique_ptr<QWidget> _window;
    DeviceManagementPage *_page = nullptr;
    // A picture a hostile device name may point at.
    QTemporaryFile _picture;

    // Counts the calls recorded since init cleared them, so it reflects only the current test.
    int sent(const QString &functionId) const { return _sim->callsTo(functionId).size(); }

    // The "Properties" of the last call of `functionId`, as they went on the wire.
    QString lastRequest(const QString &functionId) const { return _sim->lastCallTo(functionId).propertiesText; }

    // Every snack text in the order shown since init, which lets a test check both the count and
    // the exact wording.
    QStringList snackTexts() const
    {
        QStringList texts;
        for (const SnackBarRequest &r : _notices->snacks)
            texts.append(r.text);
        return texts;
    }

    // Recursive lookup by object name; a null parent, such as a dialog that has already closed,
    // gives null instead of crashing.
    template <class T>
    T *child(QObject *parent, const QString &name) const
    {
        return parent ? parent->findChild<T *>(name) : nullptr;
    }

    // An absent label or one hidden relative to the page reads as an empty string, so tests
    // compare with QString() to mean "not shown".
    QString text(const QString &name) const
    {
        auto *label = child<QLabel>(_page, name);
        return label && label->isVisibleTo(_page) ? label->text() : QString();
    }

    // Rebuilds the store from the simulator's device JSON; an entry fromJson refuses is skipped
    // rather than failing the test.
    void fillStore()
    {
        QList<DeviceDetailCustom> list;
        for (const QJsonValue &v : _sim->devices()) {
            if (auto entry = DeviceDetailCustom::fromJson(v.toObject()))
                list.append(*entry);
        }
        testDevices().replaceAll(list);
    }

    // The first `tempOn` sensors the batch reaches have their temperature
    // alarm on, the first `humidityOn` their humidity alarm, the rest off;
    // returns how many sensors the batch reaches.
    int setSensorSwitches(int tempOn, int humidityOn)
    {
        DeviceStore &store = testDevices();
        int sensor = 0;
        // Only sensors batchlimits::reaches accepts are counted and numbered in store order;
        // setSensorSwitches(1000, 2) over five such sensors turns every temperature alarm on, the
        // first two humidity alarms on, and returns 5.
        for (qsizetype i = 0; i < store.size(); ++i) {
            if (!batchlimits::reaches(store.at(i)))
                continue;
            // Changes go through updateEntry by id, so an open page sees them as it would see a
            // card's change, which batchSwitchesShowTheSensors relies on.
            store.updateEntry(store.at(i).deviceDetail.id, [&](DeviceDetailCustom &e) {
                e.isAlarmTempSwitch = sensor < tempOn;
                e.isAlarmHumiSwitch = sensor < humidityOn;
            });
            ++sensor;
        }
        return sensor;
    }

    // The default limits (10..30 °C, 20..80 %) pass every check, so a batch using them is refused
    // only by the host.
    void fillLimits(const QStringList &fields = {"10", "30", "20", "80"})
    {
        const QStringList names{"tempMinField", "tempMaxField", "humidityMinField", "humidityMaxField"};
        // Field order must match names; fields needs at least four entries or at() fails.
        for (int i = 0; i < 4; ++i)
            child<QLineEdit>(_page, names.at(i))->setText(fields.at(i));
    }

    QJsonObject lastBatch() const
    {
        return _sim->lastCallTo(QStringLiteral("batch_temperature_and_humidity_upper_and_lower_limit_modification")).inner;
    }

    int batchesSent() const { return sent(QStringLiteral("batch_temperature_and_humidity_upper_and_lower_limit_modification")); }

    // The 1400x1000 window is large enough for the page's rows of tiles and its batch section at
    // once.
    void openPage()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(1400, 1000);
        _page = new DeviceManagementPage(_context, _window.get());
        // The clock is set right after construction and before the window shows, so the page reads
        // time from _now rather than the wall clock.
        _page->defense().setClock([this] { return _now; });
        _page->setGeometry(_window->rect());
        _window->show();
        // A failing QVERIFY returns only from this helper; the calling test carries on and the
        // failure stays recorded.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    void openArmedPage()
    {
        openPage();
        // init leaves the host with no disarm end, so the page must read back "armed"; this waits
        // up to 10 s for that first read.
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("defenseBadge")), QStringLiteral("✅ 已布防"), 10000);
    }

    // Opens the disarm dialog, picks `option` (and minutes) and confirms.
    void disarmWith(const QString &option, const QString &minutes = QString())
    {
        auto *disarm = child<QPushButton>(_page, QStringLiteral("disarmButton"));
        // Disarm is only offered while the page shows the site armed.
        QVERIFY(disarm->isEnabled());
        QTest::mouseClick(disarm, Qt::LeftButton);
        QDialog *dialog = _page->defenseDialog();
        QVERIFY(dialog && dialog->isVisible());
        // Selecting the option by its text; the custom minutes field must show for "自定义" and for
        // no other option.
        child<QComboBox>(dialog, QStringLiteral("durationCombo"))->setCurrentText(option);
        auto *custom = child<QLineEdit>(dialog, QStringLiteral("customMinutesField"));
        QCOMPARE(custom->isVisible(), option == QStringLiteral("自定义"));
        if (custom->isVisible())
            custom->setText(minutes);
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("confirmButton")), Qt::LeftButton);
        // The page clears its dialog pointer once the dialog closes, so the helper returns only
        // after confirm has been handled.
        QTRY_VERIFY(!_page->defenseDialog());
    }

private slots:
    void initTestCase()
    {
        // Pictures for the documentation show the console's own look.
        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_SHOTS"))
            theme::install(*qApp);
        // The temporary file gets its name only once opened; a failure here ends the whole run.
        QVERIFY(_picture.open());
        _sim = startSimulator(kHost);
        QVERIFY(_sim);
        _module = _sim->module<hostsim::ManagementModule>();
        // The module counts disarm time by the same _now as the page, so both agree on the
        // remaining time.
        _module->setClock([this] { return _now; });
    }

    void init()
    {
        // Console state and the store are reset before the address and channel are set, so nothing
        // from the previous test survives into the new context.
        resetConsoleState();
        DeviceStore::resetInstance();
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        _notices = new RecordingNotifier();
        globals::setNotifier(_notices);
        _context = testContext();
        _now = kStart;
        // All refusals are cleared, so each test starts against a reachable host that accepts
        // every command and has one freshly seeded site.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        _sim->setDevices(hostsim::SiteModel::seededDevices(1));
        // Cleared before the test runs, so sent() and lastRequest() see only this test's calls.
        _sim->clearCalls();
        _module->setDisarmedUntil(0);
        _module->setRefuseDefenseCommands(false);
        _module->setRefuseBatchLimits(false);
        _module->setRefuseRenames(false);
        _module->setRefusePeriods(false);
        // Runs last so the store mirrors the devices just seeded into the simulator.
        fillStore();
    }

    void cleanup()
    {
        // Some rows switch to English; putting Chinese back keeps later tests' expected texts
        // valid.
        globals::setLanguage(QStringLiteral("CN"));
        // Destroying the window also destroys the page, so the raw page pointer is cleared next.
        _window.reset();
        _page = nullptr;
        // Uninstalled before the next init installs a new recorder.
        globals::setNotifier(nullptr);
    }

    void batchNotices_data()
    {
        // Each row trips exactly one check; the rows show the order of checks: a missing number
        // before the order of min and max, temperature before humidity, and order before range.
        QTest::addColumn<QStringList>("fields");   // min temp, max temp, min humidity, max humidity
        QTest::addColumn<QString>("notice");
        QTest::newRow("switches off, fields empty") << QStringList{"", "", "", ""} << "错误：请输入有效数字（最低温度）";
        QTest::newRow("only humidity left out") << QStringList{"10", "30", "", "80"} << "错误：请输入有效数字（最低湿度）";
        // Min 30 above max 20 is reported even though humidity 150 is also out of range.
        QTest::newRow("temperature order before humidity range")
            << QStringList{"30", "20", "50", "150"} << "错误：最低温度不能大于最高温度";
        // -80.5 is just below the lowest temperature of -80, while humidity stays valid.
        QTest::newRow("temperature range") << QStringList{"-80.5", "20", "0", "100"} << "错误：温度必须在 -80 ~ 1000";
        // Temperature at its edges -80 and 1000 passes; only humidity 100.5 is above 100.
        QTest::newRow("humidity range") << QStringList{"-80", "1000", "0", "100.5"} << "错误：湿度必须在 0 ~ 100";
    }

    void batchNotices()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, notice);
        openArmedPage();
        const QStringList names{"tempMinField", "tempMaxField", "humidityMinField", "humidityMaxField"};
        for (int i = 0; i < 4; ++i)
            child<QLineEdit>(_page, names.at(i))->setText(fields.at(i));
        QTest::mouseClick(child<QPushButton>(_page, QStringLiteral("batchButton")), Qt::LeftButton);
        // Exactly one notice with a 2000 ms duration, and nothing reaches the host.
        QCOMPARE(snackTexts(), QStringList{notice});
        QCOMPARE(_notices->snacks.first().durationMs, 2000);
        QCOMPARE(sent(QStringLiteral("batch_temperature_and_humidity_upper_and_lower_limit_modification")), 0);
    }

    void batchSuccessOnlyWhenTheHostTookIt()
    {
        // Every sensor starts with both alarms off, so both switches open unchecked.
        setSensorSwitches(0, 0);
        openArmedPage();
        QSignalSpy stale(_page, &DeviceManagementPage::deviceListStale);
        auto *tempSwitch = child<QCheckBox>(_page, QStringLiteral("tempSwitch"));
        auto *tempMin = child<QLineEdit>(_page, QStringLiteral("tempMinField"));
        QCOMPARE(tempSwitch->checkState(), Qt::Unchecked);
        // One click takes an unchecked switch straight to checked; no partial step is involved
        // when the sensors agree.
        QTest::mouseClick(tempSwitch, Qt::LeftButton);
        QCOMPARE(tempSwitch->checkState(), Qt::Checked);
        // A switch that is off leaves its limits typable: they are sent.
        auto *humidityMin = child<QLineEdit>(_page, QStringLiteral("humidityMinField"));
        QVERIFY(!child<QCheckBox>(_page, QStringLiteral("humiditySwitch"))->isChecked());
        QVERIFY(!humidityMin->isReadOnly() && humidityMin->isEnabled());
        QTest::keyClicks(humidityMin, QStringLiteral("0"));
        QCOMPARE(humidityMin->text(), QStringLiteral("0"));
        QVERIFY(child<QLabel>(_page, QStringLiteral("batchScope"))->text().contains(QStringLiteral("所有温湿度传感器")));
        // Limits exactly at the edges (-80, 1000, 0, 100) are accepted: the ranges include their
        // ends.
        tempMin->setText(QStringLiteral("-80"));
        child<QLineEdit>(_page, QStringLiteral("tempMaxField"))->setText(QStringLiteral("1000"));
        child<QLineEdit>(_page, QStringLiteral("humidityMinField"))->setText(QStringLiteral("0"));
        child<QLineEdit>(_page, QStringLiteral("humidityMaxField"))->setText(QStringLiteral("100"));
        auto *button = child<QPushButton>(_page, QStringLiteral("batchButton"));
        shoot(_window.get(), QStringLiteral("device-management-batch.png"));

        _module->setRefuseBatchLimits(true);
        QTest::mouseClick(button, Qt::LeftButton);
        // The button is disabled while the request is in flight and enabled again once the host
        // has answered.
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
        // The host's refusal is quoted in the notice and shown in red.
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("批量设置失败：主机拒绝（HostFunctionException: refused）")});
        QCOMPARE(_notices->snacks.last().tone, SnackTone::Red);
        QCOMPARE(stale.size(), 0);   // nothing changed on the host

        _module->setRefuseBatchLimits(false);
        QTest::mouseClick(button, Qt::LeftButton);
        // A second snack follows the first; the first was the refusal.
        QTRY_COMPARE_WITH_TIMEOUT(snackTexts().size(), 2, 10000);
        QCOMPARE(snackTexts().last(), QStringLiteral("批量设置成功"));
        const QJsonObject limits =
            _sim->lastCallTo(QStringLiteral("batch_temperature_and_humidity_upper_and_lower_limit_modification")).inner;
        // The switch the operator turned on is sent as tempAlarmEnabled true.
        QCOMPARE(limits.value(QLatin1String("tempAlarmEnabled")), QJsonValue(true));
        // Untouched: each sensor keeps its own humidity switch.
        QVERIFY(!limits.contains(QLatin1String("humidityAlarmEnabled")));
        // The stale signal fires only after a batch the host accepted, once.
        QCOMPARE(stale.size(), 1);
    }

    // The form starts from the sensors' own switches: all on, all off, or
    // mixed (shown as "partly", which means unchanged), and follows the list
    // while the operator has not touched a switch.
    void batchSwitchesShowTheSensors()
    {
        // All temperature alarms on and the first two humidity alarms on; more than two sensors
        // are needed so humidity is mixed.
        const int sensors = setSensorSwitches(1000, 2);
        QVERIFY(sensors > 2);
        openArmedPage();
        auto *temp = child<QCheckBox>(_page, QStringLiteral("tempSwitch"));
        auto *humidity = child<QCheckBox>(_page, QStringLiteral("humiditySwitch"));
        QCOMPARE(temp->checkState(), Qt::Checked);
        QCOMPARE(humidity->checkState(), Qt::PartiallyChecked);
        // With five sensors this reads "2/5 个开启，保持不变".
        QCOMPARE(text(QStringLiteral("humiditySwitchState")), QStringLiteral("2/%1 个开启，保持不变").arg(sensors));
        QCOMPARE(text(QStringLiteral("tempSwitchState")), QStringLiteral("%1 个传感器均已开启").arg(sensors));

        // A card switched one sensor's temperature alarm off meanwhile.
        setSensorSwitches(sensors - 1, 2);
        QCOMPARE(temp->checkState(), Qt::PartiallyChecked);
        // Touched, a switch keeps the operator's choice whatever the list says.
        QTest::mouseClick(humidity, Qt::LeftButton);
        QCOMPARE(humidity->checkState(), Qt::Checked);
        QCOMPARE(text(QStringLiteral("humiditySwitchState")), QStringLiteral("将全部开启"));
        // All alarms now off: the untouched temperature switch follows to unchecked while the
        // touched humidity switch stays checked.
        setSensorSwitches(0, 0);
        QCOMPARE(humidity->checkState(), Qt::Checked);
        QCOMPARE(temp->checkState(), Qt::Unchecked);
    }

    // A switch the operator did not change is not sent: each sensor keeps
    // its own. Switching an alarm on needs no question.
    void untouchedSwitchesAreNotSent_data()
    {
        QTest::addColumn<QStringList>("clicks");   // switches clicked, in order
        QTest::addColumn<QString>("switches");     // the switch keys the host received
        QTest::newRow("nothing touched") << QStringList{} << "";
        // One click on a mixed switch turns it on, and only that key is sent.
        QTest::newRow("mixed humidity switched on") << QStringList{"humiditySwitch"} << "humidityAlarmEnabled=true";
        // On and back off again matches the sensors' state, so nothing is sent.
        QTest::newRow("switched on and back") << QStringList{"tempSwitch", "tempSwitch"} << "";
        // Three clicks bring the mixed switch back to where it started, so it is not sent either.
        QTest::newRow("mixed round trip") << QStringList{"humiditySwitch", "humiditySwitch", "humiditySwitch"} << "";
    }

    void untouchedSwitchesAreNotSent()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, switches);
        // No temperature alarm on and the first three humidity alarms on.
        setSensorSwitches(0, 3);
        openArmedPage();
        for (const QString &name : clicks)
            QTest::mouseClick(child<QCheckBox>(_page, name), Qt::LeftButton);
        fillLimits();
        QTest::mouseClick(child<QPushButton>(_page, QStringLiteral("batchButton")), Qt::LeftButton);
        // None of these rows switches an alarm off, so no question is asked.
        QVERIFY(!_page->batchConfirmDialog());
        QTRY_COMPARE_WITH_TIMEOUT(snackTexts(), QStringList{QStringLiteral("批量设置成功")}, 10000);
        QStringList received;
        // Builds "key=value" pairs in a fixed order so they compare with the row's string; an
        // empty list joins to "".
        for (const char *key : {"tempAlarmEnabled", "humidityAlarmEnabled"}) {
            if (lastBatch().contains(QLatin1String(key)))
                received << QLatin1String(key) + QStringLiteral("=") + (lastBatch().value(QLatin1String(key)).toBool() ? "true" : "false");
        }
        // On a mismatch the raw properties text of the request is printed.
        QVERIFY2(received.join(QLatin1Char(',')) == switches, qPrintable(lastRequest(QStringLiteral("batch_temperature_and_humidity_upper_and_lower_limit_modification"))));
        // The limits travel as strings: max temperature goes out as "30".
        QCOMPARE(lastBatch().value(QLatin1String("tempMax")).toString(), QStringLiteral("30"));
    }

    // Switching an alarm off on many sensors at once is asked first, naming
    // how many lose which alarm; cancel sends nothing.
    void batchAsksBeforeSwitchingAlarmsOff_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("question");   // %1: sensors with the temperature alarm on, %2: humidity
        QTest::newRow("CN") << "CN" << "将关闭 %1 个传感器的温度报警和 %2 个传感器的湿度报警。";
        QTest::newRow("EN") << "EN" << "This switches off the temperature alarm on %1 sensors and the humidity alarm on %2 sensors.";
    }

    void batchAsksBeforeSwitchingAlarmsOff()
    {
        QFETCH(QString, language);
        QFETCH(QString, question);
        // The language is set before the page opens so its texts are built in it; cleanup puts
        // Chinese back.
        globals::setLanguage(language);
        const int sensors = setSensorSwitches(1000, 2);
        QVERIFY(sensors > 2);
        openArmedPage();
        auto *temp = child<QCheckBox>(_page, QStringLiteral("tempSwitch"));
        auto *humidity = child<QCheckBox>(_page, QStringLiteral("humiditySwitch"));
        // The click takes a switch whose sensors are all on directly to off.
        QTest::mouseClick(temp, Qt::LeftButton);   // all on -> off
        QCOMPARE(temp->checkState(), Qt::Unchecked);
        QTest::mouseClick(humidity, Qt::LeftButton);   // mixed -> on
        QTest::mouseClick(humidity, Qt::LeftButton);   // on -> off
        QCOMPARE(humidity->checkState(), Qt::Unchecked);
        fillLimits();
        auto *button = child<QPushButton>(_page, QStringLiteral("batchButton"));

        QTest::mouseClick(button, Qt::LeftButton);
        QDialog *dialog = _page->batchConfirmDialog();
        QVERIFY(dialog && dialog->isVisible());
        // Counts are the sensors that currently have each alarm on; with five sensors the question
        // begins "将关闭 5 个传感器的温度报警和 2 个传感器的湿度报警。".
        const QString expected = question.arg(sensors).arg(2);
        QVERIFY2(child<QLabel>(dialog, QStringLiteral("batchConfirmText"))->text().startsWith(expected),
                 qPrintable(child<QLabel>(dialog, QStringLiteral("batchConfirmText"))->text()));
        shootWithDialog(_window.get(), dialog, QStringLiteral("batch-confirm-1024x700-%1.png").arg(language.toLower()));
        // Cancel sends nothing, which the single batch counted at the end confirms.
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("cancelButton")), Qt::LeftButton);
        QTRY_VERIFY(!_page->batchConfirmDialog());

        // Asked again and agreed: the one batch the host receives is this one.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(_page->batchConfirmDialog());
        // The dialog is looked up again because the one cancelled above no longer exists.
        QTest::mouseClick(child<QPushButton>(_page->batchConfirmDialog(), QStringLiteral("confirmButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snackTexts(), QStringList{QStringLiteral("批量设置成功")}, 10000);
        QCOMPARE(batchesSent(), 1);
        QCOMPARE(lastBatch().value(QLatin1String("tempAlarmEnabled")), QJsonValue(false));
        QCOMPARE(lastBatch().value(QLatin1String("humidityAlarmEnabled")), QJsonValue(false));
    }

    // A batch that only switches alarms on, or sends limits alone, goes at
    // once; a refused check (bad limits) never reaches the question.
    void noQuestionWithoutASwitchOff()
    {
        setSensorSwitches(0, 0);
        openArmedPage();
        QTest::mouseClick(child<QCheckBox>(_page, QStringLiteral("tempSwitch")), Qt::LeftButton);
        // Min 30 above max 10 fails the page's own check, so the only notice is the order error
        // and no dialog opens.
        fillLimits({"30", "10", "20", "80"});
        QTest::mouseClick(child<QPushButton>(_page, QStringLiteral("batchButton")), Qt::LeftButton);
        QVERIFY(!_page->batchConfirmDialog());
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("错误：最低温度不能大于最高温度")});
    }

    // The title bar marks a disarmed site with its end, and follows the
    // host when another console re-arms or disarms it.
    void titleBarMarksADisarmedSite_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("CN") << "CN" << "已撤防 至 ";
        QTest::newRow("EN") << "EN" << "Disarmed until ";
    }

    void titleBarMarksADisarmedSite()
    {
        QFETCH(QString, language);
        QFETCH(QString, prefix);
        globals::setLanguage(language);
        // Ten minutes after kStart, that is 600 000 ms.
        const qint64 end = kStart + 10 * 60 * 1000;
        _module->setDisarmedUntil(end);
        openPage();
        // A 20 ms refresh lets the badge follow the host's changes well within the timeouts.
        _page->defense().setRefreshIntervalMs(20);
        auto *bar = new TitleBar(_window.get());
        bar->setGeometry(0, 0, 1024, 60);
        bar->watchDefense(&_page->defense());
        bar->show();
        auto *badge = bar->findChild<QLabel *>(QStringLiteral("defenseBadge"));
        QTRY_VERIFY_WITH_TIMEOUT(!badge->isHidden(), 10000);
        // The badge shows the prefix followed by the end time as HH:mm in local time.
        QCOMPARE(badge->text(), prefix + QDateTime::fromMSecsSinceEpoch(end).toString(QStringLiteral("HH:mm")));
        // Plain text, so nothing the host sends is drawn as markup.
        QCOMPARE(badge->textFormat(), Qt::PlainText);

        _module->setDisarmedUntil(0);   // re-armed elsewhere
        QTRY_VERIFY_WITH_TIMEOUT(badge->isHidden(), 10000);
        _module->setDisarmedUntil(end);   // and disarmed again
        QTRY_VERIFY_WITH_TIMEOUT(!badge->isHidden(), 10000);
        // The refresh is quiet: the page's buttons never waited for it.
        QCOMPARE(text(QStringLiteral("defenseNote")), QString());
        // A host that cannot be asked shows no mark: only a state read back is marked.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        // Up to 20 s is allowed because the failed reads must first be noticed.
        QTRY_VERIFY_WITH_TIMEOUT(badge->isHidden(), 20000);
    }

    void disarmForAnHourCountsDownFromTheHost()
    {
        openArmedPage();
        // While armed there is nothing to restore and no countdown.
        QVERIFY(!child<QPushButton>(_page, QStringLiteral("restoreButton"))->isEnabled());
        QCOMPARE(text(QStringLiteral("remainingText")), QString());
        disarmWith(QStringLiteral("1小时"));
        QTRY_VERIFY_WITH_TIMEOUT(_page->successDialog(), 10000);
        QCOMPARE(child<QLabel>(_page->successDialog(), QStringLiteral("dialogTitle"))->text(), QStringLiteral("✅ 撤防成功"));
        QCOMPARE(child<QLabel>(_page->successDialog(), QStringLiteral("successText"))->text(),
                 QStringLiteral("已撤防 60 分钟\n\n撤防期间声光报警器禁用，设备报警与推送正常运行。"));
        // The request carries the duration in minutes: 60 for "1小时".
        QVERIFY(lastRequest(QStringLiteral("setDefenseCommandToHost")).endsWith(QStringLiteral("{\"defenseDuration\":60}")));
        QCOMPARE(text(QStringLiteral("defenseBadge")), QStringLiteral("⏸ 撤防中"));
        // _now has not moved, so all 60 minutes remain: "1时0分0秒".
        QCOMPARE(text(QStringLiteral("remainingText")), QStringLiteral("剩余：1时0分0秒"));
        _now += 1000;
        // tick recomputes the remaining time from the clock; after 1000 ms the hour part is
        // dropped once it reaches zero, giving "59分59秒".
        _page->defense().tick();
        QCOMPARE(text(QStringLiteral("remainingText")), QStringLiteral("剩余：59分59秒"));
        QVERIFY(!child<QPushButton>(_page, QStringLiteral("disarmButton"))->isEnabled());
        QVERIFY(child<QPushButton>(_page, QStringLiteral("restoreButton"))->isEnabled());

        // The choice is kept for the next opening.
        QCOMPARE(_page->selectedDuration(), QStringLiteral("1小时"));

        // Restore sends a duration of 0 and shows one confirming snack.
        QTest::mouseClick(child<QPushButton>(_page, QStringLiteral("restoreButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("defenseBadge")), QStringLiteral("✅ 已布防"), 10000);
        QVERIFY(lastRequest(QStringLiteral("setDefenseCommandToHost")).endsWith(QStringLiteral("{\"defenseDuration\":0}")));
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("✅ 已恢复布防")});
        QCOMPARE(text(QStringLiteral("remainingText")), QString());
    }

    void customMinutes_data()
    {
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("remaining");   // empty: refused
        // Zero, empty, negative and non-numeric minutes are all refused alike.
        QTest::newRow("0") << "0" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("-5") << "-5" << "";
        QTest::newRow("abc") << "abc" << "";
        // 90 minutes is shown as "1时30分0秒".
        QTest::newRow("90") << "90" << "剩余：1时30分0秒";
    }

    void customMinutes()
    {
        QFETCH(QString, minutes);
        QFETCH(QString, remaining);
        openArmedPage();
        disarmWith(QStringLiteral("自定义"), minutes);
        // A refused value gives one notice, sends no request, and the site stays armed.
        if (remaining.isEmpty()) {
            QCOMPARE(snackTexts(), QStringList{QStringLiteral("请输入有效分钟数")});
            QCOMPARE(sent(QStringLiteral("setDefenseCommandToHost")), 0);
            QCOMPARE(text(QStringLiteral("defenseBadge")), QStringLiteral("✅ 已布防"));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("remainingText")), remaining, 10000);
    }

    void openingShowsTheHostsRemainingTime()
    {
        // The host's end is 125 s ahead of _now, so the page must show 2 minutes 5 seconds.
        _module->setDisarmedUntil(kStart + 125'000);
        openPage();
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("remainingText")), QStringLiteral("剩余：2分5秒"), 10000);
        QCOMPARE(text(QStringLiteral("defenseBadge")), QStringLiteral("⏸ 撤防中"));
    }

    void unknownWhileTheHostIsAway()
    {
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        openPage();
        // Straight after opening, the state is "reading" until the first read fails.
        QCOMPARE(text(QStringLiteral("defenseBadge")), QStringLiteral("⏳ 正在读取"));
        // After the failure the state is unknown, both buttons are disabled, and a note and a
        // retry button appear.
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("defenseBadge")), QStringLiteral("❔ 状态未知"), 20000);
        QVERIFY(text(QStringLiteral("defenseNote")).startsWith(QStringLiteral("无法读取主机的撤布防状态（")));
        QVERIFY(!child<QPushButton>(_page, QStringLiteral("disarmButton"))->isEnabled());
        QVERIFY(!child<QPushButton>(_page, QStringLiteral("restoreButton"))->isEnabled());
        auto *retry = child<QPushButton>(_page, QStringLiteral("retryButton"));
        QVERIFY(retry->isVisible());

        _sim->setHttpMode(HostSimulator::Mode::Normal);
        // Retry reads again; once the host answers, the note and the retry button go away.
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("defenseBadge")), QStringLiteral("✅ 已布防"), 20000);
        QVERIFY(!retry->isVisible());
        QCOMPARE(text(QStringLiteral("defenseNote")), QString());
    }

    void refusedDisarmIsReportedAndNotShown()
    {
        openArmedPage();
        // The host refuses, so the page reports it in red, keeps showing "armed" and opens no
        // success dialog.
        _module->setRefuseDefenseCommands(true);
        disarmWith(QStringLiteral("10分钟"));
        QTRY_COMPARE_WITH_TIMEOUT(snackTexts().size(), 1, 10000);
        QVERIFY(snackTexts().first().startsWith(QStringLiteral("撤防失败：")));
        QCOMPARE(_notices->snacks.first().tone, SnackTone::Red);
        QCOMPARE(text(QStringLiteral("defenseBadge")), QStringLiteral("✅ 已布防"));
        QVERIFY(!_page->successDialog());
    }

    void hostTextInNoticesIsPlain()
    {
        // Refusals quote the host's answer; markup in it must show as typed.
        QWidget window;
        window.resize(600, 400);
        window.show();
        const QString answer = QStringLiteral("设备信息修改失败：主机拒绝（<img src=x><b>no</b>）");
        // SnackBar::show is called directly on a bare window, without the page.
        SnackBar *bar = SnackBar::show(&window, SnackBarRequest{answer});
        QVERIFY(bar);
        QCOMPARE(bar->text(), answer);
        // The label is plain text, so the quoted host answer shows literally.
        QCOMPARE(bar->findChild<QLabel *>()->textFormat(), Qt::PlainText);
    }

    void tilesAndRename()
    {
        openArmedPage();
        const DeviceStore &store = testDevices();
        // th-006 has no organisation, so its tile shows "-" in that line.
        const qsizetype unorganised = store.indexOf(QStringLiteral("th-006"));
        QWidget *tile = _page->tileAt(unorganised);
        QVERIFY(tile);
        QCOMPARE(tile->findChild<ElidedLabel *>(QStringLiteral("tileOrg"))->text(), QStringLiteral("所属: -"));
        QCOMPARE(tile->findChild<ElidedLabel *>(QStringLiteral("tileId"))->text(), QStringLiteral("ID: th-006"));
        QCOMPARE(tile->findChild<ElidedLabel *>(QStringLiteral("tileNumber"))->text(), QStringLiteral("编号: 6"));
        // Tiles are 110 high; tile 1 shares tile 0's row, and tile 6 sits one row down, 110 plus
        // an 8 px gap, at this window width.
        QCOMPARE(tile->height(), 110);
        QCOMPARE(_page->tileAt(1)->y(), _page->tileAt(0)->y());
        QCOMPARE(_page->tileAt(6)->y(), _page->tileAt(0)->y() + 110 + 8);

        // An empty organisation keeps the tile's line and travels empty.
        const qsizetype index = store.indexOf(QStringLiteral("th-002"));
        QTest::mouseClick(_page->tileAt(index)->findChild<QToolButton *>(QStringLiteral("editButton")), Qt::LeftButton);
        QDialog *dialog = _page->editDialog();
        QVERIFY(dialog);
        // The edit dialog opens with the device's current name and organisation.
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("nameField"))->text(), QStringLiteral("一号机房温湿度"));
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("orgField"))->text(), QStringLiteral("运维一班"));
        child<QLineEdit>(dialog, QStringLiteral("nameField"))->setText(QStringLiteral("<b>一号</b>机房"));
        child<QLineEdit>(dialog, QStringLiteral("orgField"))->clear();
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("okButton")), Qt::LeftButton);
        QTRY_VERIFY(!_page->editDialog());
        // The name containing markup is shown as written.
        QCOMPARE(_page->tileAt(index)->findChild<ElidedLabel *>(QStringLiteral("tileName"))->text(), QStringLiteral("<b>一号</b>机房"));
        QCOMPARE(_page->tileAt(index)->findChild<ElidedLabel *>(QStringLiteral("tileOrg"))->text(), QStringLiteral("所属: 运维一班"));
        // Waits until the rename has gone out, then checks its JSON: the organisation travels as
        // an empty string.
        QTRY_VERIFY_WITH_TIMEOUT(!lastRequest(QStringLiteral("changeDeviceNameInGreendaoLan")).isEmpty(), 10000);
        QVERIFY(lastRequest(QStringLiteral("changeDeviceNameInGreendaoLan"))
                    .endsWith(QStringLiteral("{\"newName\":\"<b>一号</b>机房\",\"orgName\":\"\",\"subDeviceId\":\"th-002\"}")));

        // A rename the host reports as failed is said so; the name typed
        // stays, as it does on the detail page.
        _module->setRefuseRenames(true);
        // The store takes the new name at once, before the host has answered.
        _page->changeDeviceName(QStringLiteral("th-003"), QStringLiteral("新名字"), QStringLiteral("新组"));
        QCOMPARE(store.at(store.indexOf(QStringLiteral("th-003"))).deviceDetail.name, QStringLiteral("新名字"));
        QTRY_COMPARE_WITH_TIMEOUT(snackTexts().size(), 1, 10000);
        QCOMPARE(snackTexts().first(), QStringLiteral("设备信息修改失败：主机拒绝（HostFunctionException: refused）"));
        // After the refusal, both name and organisation stay as typed; nothing is rolled back.
        QCOMPARE(store.at(store.indexOf(QStringLiteral("th-003"))).deviceDetail.name, QStringLiteral("新名字"));
        QCOMPARE(store.at(store.indexOf(QStringLiteral("th-003"))).deviceDetail.orgName, QStringLiteral("新组"));
    }

    // A tile's tooltip is the host's name as written, before and after a
    // rename: markup in it is neither drawn nor followed to a file.
    void tileTooltipShowsTheNameAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        // Each hostile name is paired with its row label; some names are built around the
        // temporary picture's path.
        for (const auto &[row, name] : hostileNames(_picture.fileName()))
            QTest::newRow(row) << name;
    }

    void tileTooltipShowsTheNameAsWritten()
    {
        QFETCH(QString, name);
        const QString id = QStringLiteral("th-002");
        // The name is changed before the page opens, so the tiles are built with it.
        testDevices().updateEntry(id, [&](DeviceDetailCustom &e) { e.deviceDetail.name = name; });
        openArmedPage();
        const qsizetype index = testDevices().indexOf(id);
        QWidget *tile = _page->tileAt(index);
        QVERIFY(tile);
        // Both the tile and its name label carry the tooltip, and both must show the name
        // literally.
        for (QWidget *shown : {tile, static_cast<QWidget *>(tile->findChild<ElidedLabel *>(QStringLiteral("tileName")))}) {
            const RenderedTip tip = renderTip(shown->toolTip());
            QCOMPARE(tip.text, name);
            // No resources were loaded while rendering, so no image reference was followed.
            QCOMPARE(tip.resources, QList<QUrl>());
        }
        // A rename adding markup updates the tooltip, which still shows the text as written.
        _page->changeDeviceName(id, name + QStringLiteral(" <i>x</i>"), QString());
        QCOMPARE(renderTip(tile->toolTip()).text, name + QStringLiteral(" <i>x</i>"));
    }

    void writesTheHostDidAreNotUndone()
    {
        // A host that words its success otherwise than "succeed" has still
        // done the rename and the batch: nothing is put back, nothing failed.
        openArmedPage();
        _module->setDoneReply(QByteArrayLiteral(R"({"code":0})"), true);
        const DeviceStore &store = testDevices();
        // The rename goes out first; its request is awaited before the batch is sent.
        _page->changeDeviceName(QStringLiteral("th-003"), QStringLiteral("三号"), QStringLiteral("新组"));
        QTRY_VERIFY_WITH_TIMEOUT(!lastRequest(QStringLiteral("changeDeviceNameInGreendaoLan")).isEmpty(), 10000);
        child<QLineEdit>(_page, QStringLiteral("tempMinField"))->setText(QStringLiteral("10"));
        child<QLineEdit>(_page, QStringLiteral("tempMaxField"))->setText(QStringLiteral("30"));
        child<QLineEdit>(_page, QStringLiteral("humidityMinField"))->setText(QStringLiteral("20"));
        child<QLineEdit>(_page, QStringLiteral("humidityMaxField"))->setText(QStringLiteral("80"));
        QTest::mouseClick(child<QPushButton>(_page, QStringLiteral("batchButton")), Qt::LeftButton);
        // The batch's answer comes after the rename's: both have been read.
        QTRY_COMPARE_WITH_TIMEOUT(snackTexts(), QStringList{QStringLiteral("批量设置成功")}, 10000);
        // Neither write was undone after the host's unusual reply.
        QCOMPARE(store.at(store.indexOf(QStringLiteral("th-003"))).deviceDetail.name, QStringLiteral("三号"));
        QCOMPARE(store.at(store.indexOf(QStringLiteral("th-003"))).deviceDetail.orgName, QStringLiteral("新组"));
        // init does not reset the done reply, so it is cleared here to keep later tests on the
        // normal reply.
        _module->setDoneReply(QByteArray());
    }

    void cardButtonOpensThePeriodDialog()
    {
        // A local event bus on a copy of the context keeps this list page's events away from the
        // shared context.
        EventBus bus;
        AppContext context = _context;
        context.bus = &bus;
        QWidget window;
        window.resize(1600, 1000);
        auto *list = new MonitoringHostListPage(context, &window);
        list->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The list page loads devices itself; ir-017 must be in the store before a card can exist
        // for it.
        QTRY_VERIFY_WITH_TIMEOUT(testDevices().indexOf(QStringLiteral("ir-017")) >= 0, 10000);
        list->grid().flush();
        QPushButton *button = nullptr;
        // cardAt gives no card until one has been built, so the loop scrolls 150 px at a time for
        // up to 40 steps, flushing the grid after each.
        for (int step = 0; step < 40 && !button; ++step) {
            const qsizetype index = testDevices().indexOf(QStringLiteral("ir-017"));
            if (DeviceItem *card = list->grid().cardAt(index))
                button = card->findChild<QPushButton *>(QStringLiteral("scheduleButton"));
            if (!button) {
                list->grid().verticalScrollBar()->setValue(list->grid().verticalScrollBar()->value() + 150);
                list->grid().flush();
            }
        }
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        auto *dialog = list->findChild<TimeRangeDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        // The card opens the dialog showing that device's two seeded periods, with no notice.
        QCOMPARE(dialog->rowTexts(), (QStringList{QStringLiteral("08:30  ~  12:00"), QStringLiteral("13:30  ~  18:00")}));
        QVERIFY(snackTexts().isEmpty());
    }

    void periodDialogRules()
    {
        const QString ir = QStringLiteral("ir-018");   // no periods yet
        testDevices().updateEntry(ir, [](DeviceDetailCustom &e) {
            // Periods are stored as JSON in the description; 22:00 to 06:00 spans midnight.
            e.deviceDetail.description = QStringLiteral(R"([{"startTime":"10:00","endTime":"12:00"},{"startTime":"22:00","endTime":"06:00"}])");
        });
        const DeviceDetail detail = testDevices().at(testDevices().indexOf(ir)).deviceDetail;
        TimeRangeDialog dialog(_context, detail);
        // A fixed time of 07:45:30 makes the add dialog's default period predictable; the seconds
        // are dropped.
        dialog.setTimeSource([] { return QTime(7, 45, 30); });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.rowTexts(), (QStringList{QStringLiteral("10:00  ~  12:00"), QStringLiteral("22:00  ~  06:00")}));
        shoot(&dialog, QStringLiteral("time-range-dialog.png"));
        QSignalSpy saved(&dialog.controller(), &TimeRangeController::saved);

        // Overlap: refused with the orange notice, the add dialog stays open.
        QTest::mouseClick(child<QPushButton>(&dialog, QStringLiteral("addRangeButton")), Qt::LeftButton);
        PeriodDialog *add = dialog.periodDialog();
        QVERIFY(add && add->isVisible());
        QCOMPARE(add->period(), TimeRange::fromHoursMinutes(7, 45, 7, 45));   // the current minute
        // 09:30 to 10:30 overlaps 10:00 to 12:00.
        add->startHour()->setValue(9);
        add->startMinute()->setValue(30);
        add->endHour()->setValue(10);
        add->endMinute()->setValue(30);
        QTest::mouseClick(child<QPushButton>(add, QStringLiteral("okButton")), Qt::LeftButton);
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("时间段不可重叠")});
        QCOMPARE(_notices->snacks.last().tone, SnackTone::Orange);
        // The refusal is orange and lasts 1000 ms; the add dialog stays open and nothing is sent.
        QCOMPARE(_notices->snacks.last().durationMs, 1000);
        QVERIFY(add->isVisible());
        QCOMPARE(sent(QStringLiteral("changeInfraredIntrusionSettings")), 0);

        // Touching is not overlapping; a wheel turned by the keyboard counts.
        add->endHour()->setValue(9);
        add->endMinute()->setValue(59);
        // A Down key at 59 brings the wheel to 0; the period then becomes 09:00 to 10:00, ending
        // exactly where 10:00 to 12:00 begins.
        QTest::keyClick(add->endMinute(), Qt::Key_Down);
        QCOMPARE(add->endMinute()->value(), 0);
        add->endHour()->setValue(10);
        add->startMinute()->setValue(0);
        QTest::mouseClick(child<QPushButton>(add, QStringLiteral("okButton")), Qt::LeftButton);
        QTRY_VERIFY(!dialog.periodDialog());
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 10000);
        QCOMPARE(dialog.rowTexts(), (QStringList{QStringLiteral("10:00  ~  12:00"), QStringLiteral("22:00  ~  06:00"),
                                                 QStringLiteral("09:00  ~  10:00")}));

        // Editing a period against itself is fine.
        const QList<QFrame *> rows = dialog.findChildren<QFrame *>(QStringLiteral("rangeRow"));
        QCOMPARE(rows.size(), 3);
        // The click lands in the row's margin, so the row itself must open the editor.
        QTest::mouseClick(rows.first(), Qt::LeftButton, {}, QPoint(2, 2));   // the row's margin, outside its labels
        QTRY_VERIFY(dialog.periodDialog());
        PeriodDialog *edit = dialog.periodDialog();
        QVERIFY(edit->mode() == PeriodDialog::Mode::Edit);
        QCOMPARE(edit->period(), TimeRange::fromHoursMinutes(10, 0, 12, 0));
        // 10:30 to 11:30 lies inside the period being edited, and its old value is not counted as
        // an overlap.
        edit->startMinute()->setValue(30);
        edit->endHour()->setValue(11);
        edit->endMinute()->setValue(30);
        QTest::mouseClick(child<QPushButton>(edit, QStringLiteral("okButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 2, 10000);
        QCOMPARE(dialog.rowTexts().first(), QStringLiteral("10:30  ~  11:30"));

        // Five at most: the add dialog does not open.
        for (int h : {1, 3}) {
            // Each add is awaited until the controller is no longer busy before the next one,
            // bringing the list to five.
            QVERIFY(dialog.controller().add(TimeRange::fromHoursMinutes(h, 0, h + 1, 0)) == TimeRangeController::Change::Sent);
            QTRY_COMPARE_WITH_TIMEOUT(dialog.controller().busy(), false, 10000);
        }
        QCOMPARE(dialog.rowTexts().size(), 5);
        // Earlier notices are dropped so that only the limit notice is compared.
        _notices->snacks.clear();
        QTest::mouseClick(child<QPushButton>(&dialog, QStringLiteral("addRangeButton")), Qt::LeftButton);
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("最多只能设置 5 个时间段")});
        QVERIFY(!dialog.periodDialog());

        // A refused change says so and shows the host's list again.
        _module->setRefusePeriods(true);
        // The first row's delete is refused; afterwards the dialog shows the host's five periods
        // again along with a status note.
        auto *remove = dialog.findChildren<QToolButton *>(QStringLiteral("deleteRangeButton")).first();
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snackTexts().size(), 2, 10000);
        QVERIFY(snackTexts().last().startsWith(QStringLiteral("报警时段未保存，主机拒绝：")));
        QCOMPARE(dialog.rowTexts().size(), 5);
        QVERIFY(child<QLabel>(&dialog, QStringLiteral("statusText"))->text().contains(QStringLiteral("主机当前保存")));

        // Deleting everything sends "[]".
        _module->setRefusePeriods(false);
        // Deletes row 0 one at a time, waiting for each save, until the empty placeholder row
        // appears.
        while (dialog.rowTexts().first() != QStringLiteral("暂无禁用时段")) {
            const int before = saved.size();
            dialog.removeTimes(0);
            QTRY_COMPARE_WITH_TIMEOUT(saved.size(), before + 1, 10000);
        }
        // The period list travels in the request's newName field, here as an empty JSON array.
        QVERIFY(lastRequest(QStringLiteral("changeInfraredIntrusionSettings")).contains(QStringLiteral("\"newName\":\"[]\"")));
        // The store's description follows and holds "[]" too.
        QCOMPARE(testDevices().at(testDevices().indexOf(ir)).deviceDetail.description, QStringLiteral("[]"));
    }
};

// QTEST_MAIN builds the application object and runs the private slots in declaration order,
// calling init and cleanup around each test.
QTEST_MAIN(TestDeviceManagement)
#include "tst_devicemanagement.moc"
