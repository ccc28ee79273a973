/*
 * Drives DashBoardPage inside a plain window against a simulated host whose DashboardModule
 * records uploads, holds the screen document and can delay, refuse or fail its replies. init
 * starts the simulator, loads its device list into the device store and injects a push sender, a
 * file picker fed from picks and a save-path picker. It then waits for the page's first automatic
 * analysis and opens tab 1. Tests upload a package, analyse it into component cards, and create,
 * edit, bind, save and delete components. They then check the module's stored document, the editor
 * model and the snacks the RecordingNotifier kept.
 */
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "cards/CardWidgets.h"
#include "device/DeviceStore.h"
#include "dialogs/ScreenDialogs.h"
#include "HostSimulator.h"
#include "modules/DashboardModule.h"
#include "pages/ComponentEditorView.h"
#include "pages/DashBoardLayoutPage.h"
#include "pages/DashBoardPage.h"
#include "pages/WebLargeScreenPage.h"
#include "theme/Theme.h"
#include "widgets/ImageUploadButton.h"

using hostsim::DashboardModule;

namespace {
const QString kHost = QStringLiteral("127.0.0.142");

QString sample()
{
    // The sample package lives in the directory named by ENVCONSOLE_TEST_DATA; loadSample's open
    // check fails if that is unset or wrong.
    return qEnvironmentVariable("ENVCONSOLE_TEST_DATA") + QStringLiteral("/screen_assets_sample.zip");
}
} // namespace

// The data screen page against the simulated host, driven as an operator
// would: files come from a scripted picker instead of the desktop dialog.
class TestDashBoardPage : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<HostSimulator> sim;
    DashboardModule *module = nullptr;
    std::unique_ptr<QWidget> window;
    AppContext context;
    DashBoardPage *page = nullptr;
    RecordingNotifier *notifier = nullptr;
    // Texts the page sent through the push channel while pushOpen was true.
    QStringList pushed;
    // When false, the injected sender drops the text and reports failure.
    bool pushOpen = true;
    QStringList picks;   // paths the picker hands out, first first
    // Answer of the save-path picker; empty stands for a cancelled dialog.
    QString savePath;
    // Holds the files made by file() and goes away with the test object.
    QTemporaryDir dir;

    // Text of the newest snack, or empty if none has been shown.
    QString lastSnack() const { return notifier->snacks.isEmpty() ? QString() : notifier->snacks.last().text; }
    // True if any snack so far starts with prefix, however many came after it.
    bool sawSnack(const QString &prefix) const
    {
        for (const SnackBarRequest &snack : notifier->snacks)
            if (snack.text.startsWith(prefix))
                return true;
        return false;
    }

    // Writes bytes to name inside the temporary directory and returns that path, ready to be
    // queued in picks.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

    template <class T>
    T *child(const QString &name) const { return page->findChild<T *>(name); }

    // Cards are found by the object name componentCard_ plus the component id; the result is
    // nullptr until the card exists.
    QWidget *card(const QString &id) const { return child<QWidget>(QStringLiteral("componentCard_") + id); }

    // Writes shots for the documentation when asked to (DASHBOARD_SHOTS=dir).
    void shot(const QString &name)
    {
        const QString target = qEnvironmentVariable("DASHBOARD_SHOTS");
        if (target.isEmpty())
            return;
        // Pictures still on their way and layouts still pending would be
        // missing from the shot: wait for them, not for a fixed time.
        const bool loaded = QTest::qWaitFor(
            [this] {
                // A visible tile with a URL but no picture is still loading.
                for (ImageUploadButton *tile : window->findChildren<ImageUploadButton *>())
                    if (tile->isVisible() && !tile->pictureUrl().isEmpty() && !tile->hasPicture())
                        return false;
                return true;
            },
            10000);
        // The shot is still taken, only with a warning.
        if (!loaded)
            qWarning("%s: pictures still missing after 10 s", qPrintable(name));
        // Cards a layout received after its parent was shown appear with a
        // queued call; deliver those first, then the layouts they ask for.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window->grab().save(QDir(target).filePath(name));
    }

    // Replaces the host's package with the sample and analyses it; the four components and the
    // first card must appear before the helper returns.
    void loadSample()
    {
        QFile f(sample());
        QVERIFY(f.open(QIODevice::ReadOnly));
        module->setPackage(f.readAll());
        page->analyze();
        QTRY_COMPARE_WITH_TIMEOUT(page->editor().components().size(), 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("pkg_001")), 10000);
    }

private slots:
    void initTestCase()
    {
        // Pictures for the documentation show the console's own look.
        if (!qEnvironmentVariableIsEmpty("DASHBOARD_SHOTS"))
            theme::install(*qApp);
    }

    void init()
    {
        resetConsoleState();
        notifier = new RecordingNotifier();
        globals::setNotifier(notifier);
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        sim = startSimulator(kHost);
        QVERIFY(sim);
        module = sim->module<DashboardModule>();

        // The store is emptied and refilled from the simulator's devices, skipping entries
        // fromJson rejects, so row indexes in the sensor chooser line up with
        // deviceDetailCustoms().
        DeviceStore::resetInstance();
        QList<DeviceDetailCustom> devices;
        for (const QJsonValue &v : sim->devices())
            if (auto d = DeviceDetailCustom::fromJson(v.toObject()))
                devices.append(*d);
        testDevices().replaceAll(devices);

        context = testContext();
        pushed.clear();
        pushOpen = true;
        // Records the text and reports success only while pushOpen is true.
        context.sendPushText = [this](const QString &text) {
            if (pushOpen)
                pushed.append(text);
            return pushOpen;
        };
        picks.clear();
        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        page = new DashBoardPage(context, window.get());
        page->setGeometry(window->rect());
        // Hands out queued paths in order; an empty queue answers nullopt, as a cancelled picker
        // would.
        page->setPathPicker([this](const QStringList &) -> std::optional<QString> {
            if (picks.isEmpty())
                return std::nullopt;
            return picks.takeFirst();
        });
        page->setSavePathPicker([this] { return savePath; });
        page->setReplaceSettleMs(0);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The first analysis runs on its own once the page is up.
        QTRY_VERIFY_WITH_TIMEOUT(page->document().has_value(), 20000);
        // Tab 1, labelled HDMI 3D Assets in English, is where most tests begin.
        page->selectTab(1);
    }

    void cleanup()
    {
        // The window owns the page, so resetting it destroys the page before the simulator it
        // talks to.
        window.reset();
        sim.reset();
        globals::setNotifier(nullptr);
    }

    void uploadThenAnalyse()
    {
        auto *selector = child<QPushButton>(QStringLiteral("fileSelector"));
        auto *step1 = child<QPushButton>(QStringLiteral("stepUpload"));
        auto *step2 = child<QPushButton>(QStringLiteral("stepAnalyze"));
        QCOMPARE(selector->text(), QStringLiteral("选择上传文件"));
        // Both steps stay disabled until a file is picked.
        QVERIFY(!step1->isEnabled());
        QVERIFY(!step2->isEnabled());

        picks << sample();
        QTest::mouseClick(selector, Qt::LeftButton);
        QCOMPARE(selector->text(), QStringLiteral("screen_assets_sample.zip"));
        QVERIFY(step1->isEnabled());

        // The host holds its answer: the progress shows meanwhile.
        module->setUploadReplyDelayMs(4000);
        QTest::mouseClick(step1, Qt::LeftButton);
        // Right after the click the upload is still running, because the host holds its reply for
        // 4 s.
        QVERIFY(page->isUploading());
        QVERIFY(child<QWidget>(QStringLiteral("progressBox"))->isVisible());
        // Waits for progress near full or for the upload to end, whichever is seen first.
        QTRY_VERIFY_WITH_TIMEOUT(page->progress() > 0.99 || !page->isUploading(), 20000);
        shot(QStringLiteral("dashboard-upload-progress.png"));
        QTRY_VERIFY_WITH_TIMEOUT(page->isUploaded(), 20000);
        QVERIFY(!child<QWidget>(QStringLiteral("progressBox"))->isVisible());
        QVERIFY(child<QLabel>(QStringLiteral("uploadedLine"))->isVisible());
        // The package goes to upload_3d_compressed_file under its own file name.
        QCOMPARE(module->uploads().last().functionId, QStringLiteral("upload_3d_compressed_file"));
        QCOMPARE(module->uploads().last().fileName, QStringLiteral("screen_assets_sample.zip"));
        QVERIFY(step2->isEnabled());

        QTest::mouseClick(step2, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->editor().components().size(), 4, 20000);
        // Analysis takes the background path and the four components from the uploaded package.
        QCOMPARE(page->document()->backgroundImg, QStringLiteral("images/background.png"));
        auto *background = child<ImageUploadButton>(QStringLiteral("backgroundTile"));
        QVERIFY(background->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(background->hasPicture(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("pkg_004")), 10000);
        auto *details = card(QStringLiteral("pkg_001"))->findChild<QLabel *>(QStringLiteral("details"));
        // The first card's details show its position as given in the package.
        QVERIFY(details->text().contains(QStringLiteral("位置: (120, 180)")));
        QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("pkg_001"))->findChild<ImageUploadButton *>()->hasPicture(), 20000);
        shot(QStringLiteral("dashboard-assets.png"));
    }

    void pictureNamesAndBackground()
    {
        auto *background = child<ImageUploadButton>(QStringLiteral("backgroundTile"));
        QVERIFY(background->isVisible());

        // A Chinese file name is refused on the console before any upload, so there is no request
        // and no selected file.
        picks << file(QStringLiteral("机房.png"), QByteArray(10, 'x'));
        QTest::mouseClick(background, Qt::LeftButton);
        QCOMPARE(lastSnack(), QStringLiteral("文件不能以中文命名"));
        QVERIFY(module->uploads().isEmpty());
        QVERIFY(!page->selectedFile());

        // The uppercase extension is still recognised as PNG, and the host stores the file under
        // images/ with its case kept.
        picks << file(QStringLiteral("room1.PNG"), QByteArray(10, 'x'));
        QTest::mouseClick(background, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->document()->backgroundImg, QStringLiteral("images/room1.PNG"), 20000);
        const DashboardModule::Upload got = module->uploads().last();
        QCOMPARE(got.contentType, QByteArray("image/png"));
        // The properties are compared as exact JSON text, so key order matters.
        QCOMPARE(got.properties, QStringLiteral("{\"fileName\":\"room1.PNG\",\"id\":\"1\",\"type\":\"parent\",\"parentId\":1}"));
        // A picture upload also counts as an upload, and becomes the selected file.
        QVERIFY(page->isUploaded());
        QCOMPARE(child<QPushButton>(QStringLiteral("fileSelector"))->text(), QStringLiteral("room1.PNG"));
    }

    void failedUploads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<QString>("notice");
        // An empty file is caught on the console and never sent.
        QTest::newRow("empty file") << QByteArray() << 0 << 0 << "请选择文件";
        QTest::newRow("host refuses") << QByteArray(64, 'z') << 503 << 0 << "上传失败：503";
        // The host holds its reply for 60 s while the page waits only 300 ms, which gives the 0.3
        // s in the notice.
        QTest::newRow("silent host") << QByteArray(64, 'z') << 0 << 60000 << "上传失败：no answer within 0.3 s";
    }

    void failedUploads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(int, holdMs);
        QFETCH(QString, notice);
        module->setUploadStatus(status);
        module->setUploadReplyDelayMs(holdMs);
        // A short timeout so the silent-host row fails quickly.
        page->setUploadTimeoutMs(300);
        picks << file(QStringLiteral("p.zip"), bytes);
        QTest::mouseClick(child<QPushButton>(QStringLiteral("fileSelector")), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(QStringLiteral("stepUpload")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lastSnack(), notice, 20000);
        QVERIFY(!page->isUploading());
        QVERIFY(!page->isUploaded());
        // Only the empty-file row sends nothing.
        QCOMPARE(module->uploads().size(), bytes.isEmpty() ? 0 : 1);
    }

    void createEditAndDelete()
    {
        loadSample();
        // Index 1 of the selector is layout 2, which becomes the parentId of the new component.
        emit child<QComboBox>(QStringLiteral("layoutSelector"))->activated(1);   // 大房间
        QCOMPARE(page->layoutNumber(), 2);

        QTest::mouseClick(child<QPushButton>(QStringLiteral("addComponent")), Qt::LeftButton);
        auto *dialog = page->findChild<ComponentCreateDialog *>();
        QVERIFY(dialog);
        // Five inputs in dialog order; the third is not a number, and once corrected it gives the
        // y position.
        const QStringList typed = {QStringLiteral("AHU-1"), QStringLiteral("12.5"), QStringLiteral("abc"),
                                   QStringLiteral("80"), QStringLiteral("60")};
        for (int i = 0; i < 5; ++i)
            QTest::keyClicks(dialog->input(i), typed.at(i));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        // Confirming with an invalid number shows the error under that input and keeps the dialog
        // open.
        QCOMPARE(dialog->errorLabel(2)->text(), QStringLiteral("请输入有效的数字"));
        QVERIFY(dialog->isVisible());
        dialog->input(2)->clear();
        QTest::keyClicks(dialog->input(2), QStringLiteral("40"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->editor().components().size(), 5, 20000);
        const ElementViewInfo created = page->editor().components().last();
        // New ids are comp_ followed by ten lowercase letters or digits.
        QVERIFY(QRegularExpression(QStringLiteral("^comp_[a-z0-9]{10}$")).match(created.componentId).hasMatch());
        QCOMPARE(created.parentId, QStringLiteral("2"));
        QCOMPARE(created.y, 40.0);
        // The host document grows to five entries, so the creation was stored there too.
        QCOMPARE(module->document().value(QLatin1String("elementViewInfos")).toArray().size(), 5);

        // The next creation starts from the previous inputs.
        QTest::mouseClick(child<QPushButton>(QStringLiteral("addComponent")), Qt::LeftButton);
        // The earlier dialog may linger until it is deleted, so the wait is for exactly one.
        QTRY_VERIFY(page->findChildren<ComponentCreateDialog *>().size() == 1);
        dialog = page->findChild<ComponentCreateDialog *>();
        QCOMPARE(dialog->input(0)->text(), QStringLiteral("AHU-1"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);

        // Edit the first component: a bad width becomes 0.0, chips and the dialog set the sensors.
        QTest::mouseClick(card(QStringLiteral("pkg_001"))->findChild<QPushButton *>(QStringLiteral("edit")), Qt::LeftButton);
        QTRY_VERIFY(card(QStringLiteral("pkg_001")) && card(QStringLiteral("pkg_001"))->findChild<QLineEdit *>(QStringLiteral("width")));
        auto *width = card(QStringLiteral("pkg_001"))->findChild<QLineEdit *>(QStringLiteral("width"));
        // Width shows with one decimal, 90.0 for the sample's first component.
        QCOMPARE(width->text(), QStringLiteral("90.0"));
        width->clear();
        QTest::keyClicks(width, QStringLiteral("abc"));
        // Unparsable width text sets the edit copy's width to 0.0 instead of keeping the old
        // value.
        QCOMPARE(const_cast<ComponentEditorModel &>(page->editor()).editCopy(QStringLiteral("pkg_001"))->width, 0.0);

        QTest::mouseClick(card(QStringLiteral("pkg_001"))->findChild<QPushButton *>(QStringLiteral("bindSensor")), Qt::LeftButton);
        auto *chooser = page->findChild<SelectionDialog *>();
        QVERIFY(chooser);
        const auto rowRect = [chooser](int row) {
            return chooser->list()->visualItemRect(chooser->list()->item(row)).center();
        };
        // Rows 3 then 1 are clicked, and the bound list keeps that click order, not row order.
        QTest::mouseClick(chooser->list()->viewport(), Qt::LeftButton, {}, rowRect(3));
        QTest::mouseClick(chooser->list()->viewport(), Qt::LeftButton, {}, rowRect(1));
        QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        const QList<DeviceDetailCustom> &devices = testDevices().deviceDetailCustoms();
        QTRY_COMPARE(page->editor().components().at(0).bindDevices.size(), 2);
        QCOMPARE(page->editor().components().at(0).bindDevices.at(0).id, devices.at(3).deviceDetail.id);
        QCOMPARE(page->editor().components().at(0).bindDevices.at(1).id, devices.at(1).deviceDetail.id);
        QTRY_VERIFY(card(QStringLiteral("pkg_001"))->findChild<QWidget *>(QStringLiteral("chip_") + devices.at(3).deviceDetail.id));
        shot(QStringLiteral("dashboard-component-editing.png"));

        // Drop one chip, then save.
        auto *chip = card(QStringLiteral("pkg_001"))->findChild<QWidget *>(QStringLiteral("chip_") + devices.at(3).deviceDetail.id);
        auto *removeMark = chip->findChild<QToolButton *>();
        // The remove mark on a chip is waited for until it shows.
        QTRY_VERIFY(removeMark->isVisible());
        removeMark->click();
        QTRY_COMPARE(page->editor().components().at(0).bindDevices.size(), 1);
        QTest::mouseClick(card(QStringLiteral("pkg_001"))->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(module->document().value(QLatin1String("elementViewInfos")).toArray().at(0).toObject()
                                      .value(QLatin1String("width")).toDouble(-1), 0.0, 20000);
        const QJsonArray hostBound = module->document().value(QLatin1String("elementViewInfos")).toArray().at(0).toObject()
                                         .value(QLatin1String("properties")).toObject().value(QLatin1String("bindDevices")).toArray();
        QCOMPARE(hostBound.size(), 1);
        QCOMPARE(hostBound.at(0).toObject().value(QLatin1String("id")).toString(), devices.at(1).deviceDetail.id);
        // A successful save ends editing of that card.
        QVERIFY(!page->editor().isEditing(QStringLiteral("pkg_001")));

        // A refused save is reported and the list goes back to what the host holds.
        module->setRefuseSaves(true);
        QTRY_VERIFY(card(QStringLiteral("pkg_002")));
        QTest::mouseClick(card(QStringLiteral("pkg_002"))->findChild<QPushButton *>(QStringLiteral("edit")), Qt::LeftButton);
        QTRY_VERIFY(card(QStringLiteral("pkg_002")) && card(QStringLiteral("pkg_002"))->findChild<QLineEdit *>(QStringLiteral("x")));
        auto *x = card(QStringLiteral("pkg_002"))->findChild<QLineEdit *>(QStringLiteral("x"));
        x->clear();
        QTest::keyClicks(x, QStringLiteral("999"));
        QTest::mouseClick(card(QStringLiteral("pkg_002"))->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sawSnack(QStringLiteral("保存失败：java.lang.IllegalStateException: save refused")), 20000);
        // 240 is the x the host holds for the second component; the refused 999 is dropped.
        QTRY_COMPARE_WITH_TIMEOUT(page->editor().components().at(1).x, 240.0, 20000);
        // The earlier save, which the host answered with nothing, was a save:
        // only the refused one was reported.
        qsizetype failures = 0;
        for (const auto &snack : notifier->snacks)
            failures += snack.text.startsWith(QStringLiteral("保存失败")) ? 1 : 0;
        QCOMPARE(failures, 1);

        // Delete the created one; a host refusal keeps the entry.
        QTRY_VERIFY(card(created.componentId));
        QTest::mouseClick(card(created.componentId)->findChild<QPushButton *>(QStringLiteral("delete")), Qt::LeftButton);
        // The deletion reaches the host: both the editor and the stored document are back to four
        // entries.
        QTRY_COMPARE_WITH_TIMEOUT(page->editor().components().size(), 4, 20000);
        QCOMPARE(module->document().value(QLatin1String("elementViewInfos")).toArray().size(), 4);
    }

    // A save the host refuses shows what the host holds for that card, while
    // another card's unsaved edits stay, and nothing says "success".
    void refusedSaveKeepsTheOtherCardsEdits()
    {
        loadSample();
        module->setRefuseSaves(true);
        // Opens a card for editing and replaces one field's text, leaving the card unsaved.
        const auto edit = [this](const QString &id, const QString &field, const QString &text) {
            QTest::mouseClick(card(id)->findChild<QPushButton *>(QStringLiteral("edit")), Qt::LeftButton);
            QTRY_VERIFY(card(id) && card(id)->findChild<QLineEdit *>(field));
            auto *input = card(id)->findChild<QLineEdit *>(field);
            input->clear();
            QTest::keyClicks(input, text);
        };
        edit(QStringLiteral("pkg_001"), QStringLiteral("width"), QStringLiteral("77"));
        edit(QStringLiteral("pkg_002"), QStringLiteral("x"), QStringLiteral("999"));
        // Only notices raised by this save are compared below.
        const qsizetype snacksBefore = notifier->snacks.size();
        QTest::mouseClick(card(QStringLiteral("pkg_002"))->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sawSnack(QStringLiteral("保存失败：java.lang.IllegalStateException: save refused")), 20000);
        // The list read back from the host: the refused card shows its old place.
        QTRY_COMPARE_WITH_TIMEOUT(page->editor().components().at(1).x, 240.0, 20000);

        // The other card is still in edit mode with its unsaved 77.
        QVERIFY(page->editor().isEditing(QStringLiteral("pkg_001")));
        QCOMPARE(const_cast<ComponentEditorModel &>(page->editor()).editCopy(QStringLiteral("pkg_001"))->width, 77.0);
        QTRY_VERIFY(card(QStringLiteral("pkg_001")) && card(QStringLiteral("pkg_001"))->findChild<QLineEdit *>(QStringLiteral("width")));
        QCOMPARE(card(QStringLiteral("pkg_001"))->findChild<QLineEdit *>(QStringLiteral("width"))->text().toDouble(), 77.0);
        QStringList after;
        for (qsizetype i = snacksBefore; i < notifier->snacks.size(); ++i)
            after << notifier->snacks.at(i).text;
        QCOMPARE(after, QStringList{QStringLiteral("保存失败：java.lang.IllegalStateException: save refused")});
    }

    void alarmEffects()
    {
        page->selectTab(3);
        QCOMPARE(page->currentTab(), 3);
        auto *body = child<QWidget>(QStringLiteral("settingsBody"));
        // The settings body starts collapsed at zero height; the header click expands it over
        // time, hence the wait.
        QCOMPARE(body->maximumHeight(), 0);
        QTest::mouseClick(child<QToolButton>(QStringLiteral("settingsHeader")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(body->maximumHeight() == QWIDGETSIZE_MAX, 10000);
        // Clearing is not something the host can be asked to do.
        QVERIFY(!child<QPushButton>(QStringLiteral("clearCache"))->isEnabled());

        QTest::mouseClick(child<QPushButton>(QStringLiteral("loadCache")), Qt::LeftButton);
        // One push command per click, followed by a success notice.
        QCOMPARE(pushed, QStringList{QStringLiteral("web-cmd=load-smoke-3D-image")});
        QCOMPARE(lastSnack(), QStringLiteral("✅ 3D烟感缓存加载成功"));
        shot(QStringLiteral("dashboard-alarm-effects.png"));

        // With the push channel closed, the same click records nothing and ends in a red failure
        // notice.
        pushOpen = false;
        QTest::mouseClick(child<QPushButton>(QStringLiteral("loadCache")), Qt::LeftButton);
        QVERIFY(lastSnack().startsWith(QStringLiteral("❌ 缓存加载失败：")));
        QCOMPARE(notifier->snacks.last().tone, SnackTone::Red);
    }

    void exportWithoutASavePlace()
    {
        loadSample();
        savePath.clear();   // the operator cancels the save dialog
        QTest::mouseClick(child<QToolButton>(QStringLiteral("exportConfig")), Qt::LeftButton);
        // With no path chosen the export still saves, to compressed.zip in the application cache
        // directory.
        QTRY_VERIFY_WITH_TIMEOUT(!page->lastSavedPath().isEmpty(), 20000);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QCOMPARE(page->lastSavedPath(), QDir(cache).filePath(QStringLiteral("compressed.zip")));
        // More than 1000 bytes shows that a real package was written.
        QVERIFY(QFileInfo(page->lastSavedPath()).size() > 1000);
        // The export asked the host for layout 1 only.
        QCOMPARE(module->exportLayouts(), QList<int>{1});
    }

    void tabsAndLanguage()
    {
        // The large-screen and layout tabs are built as children of this page.
        QVERIFY(page->findChild<WebLargeScreenPage *>());
        QVERIFY(page->findChild<DashBoardLayoutPage *>());
        QTest::mouseClick(child<QWidget>(QStringLiteral("tab2")), Qt::LeftButton);
        QCOMPARE(page->currentTab(), 2);
        QVERIFY(page->tabPage(2)->isVisible());
        // Switching language relabels tabs and buttons that are already built.
        globals::setLanguage(QStringLiteral("EN"));
        QCOMPARE(child<TabCapsule>(QStringLiteral("tab1"))->label(), QStringLiteral("HDMI 3D Assets"));
        QCOMPARE(child<QPushButton>(QStringLiteral("addComponent"))->text(), QStringLiteral("Add Component"));
    }
};

QTEST_MAIN(TestDashBoardPage)
#include "tst_dashboardpage.moc"
