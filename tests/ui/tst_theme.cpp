/*
 * Qt Test suite that installs the application theme once, then checks it from several sides:
 * contrast between pairs of colour roles, that the state colours differ, the contrast formula
 * against known ratios, that the generated style sheet parses, that icons and painted discs use
 * the requested colours, and that dialog-kit widgets paint their role colours. It also checks that
 * a device dialog and every page of the main window stay mostly dark. Pixel checks grab a widget
 * into an image and either compare sampled colours with role colours or measure the share of light
 * pixels. The window tests reset console state first, and the last one runs against a host
 * simulator.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "TestSupport.h"
#include "alarmviews/AlarmTray.h"
#include "app/AppConfig.h"
#include "app/Globals.h"
#include "device/DeviceStore.h"
#include "dialogs/DeviceMultiSelectDialog.h"
#include "dialogs/ScreenDialogs.h"
#include "HostSimulator.h"
#include "pages/DashBoardPage.h"
#include "theme/DialogKit.h"
#include "theme/Theme.h"
#include "widgets/Icons.h"
#include "window/MyApp.h"
#include "window/PageRegistry.h"

using theme::Role;

namespace {

// Host the simulator is started on and the LAN address is switched to in everyPageIsDark, so the
// window talks to that simulator.
const QString kHost = QStringLiteral("127.0.0.153");

void shoot(QWidget *w, const QString &name)
{
    // Without ENVCONSOLE_SHOTS this does nothing, so no test result depends on a picture being
    // written.
    const QString dir = qEnvironmentVariable("ENVCONSOLE_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name));
}

// Share of the picture that is light (grey above 200): light text on a dark
// page is a few percent, a white card or a light page is most of it.
double lightShare(const QImage &shot)
{
    // Counts pixels whose grey level exceeds 200 and divides by the pixel count: 250 light pixels
    // in a 100×50 grab give 0.05.
    qint64 light = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            light += qGray(shot.pixel(x, y)) > 200;
    return double(light) / (qint64(shot.width()) * shot.height());
}

// As the operator does, from the title bar's menu.
void chooseLanguage(MyApp *window, const QString &code)
{
    QMenu *menu = window->languageMenu();
    // Emitting aboutToShow by hand runs whatever is connected to it, as a real opening would,
    // before the actions are read.
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        // Each action whose data equals the code is triggered; if none matches, nothing happens
        // and the caller's language check fails.
        if (action->data().toString() == code)
            action->trigger();
    }
}

void settle()
{
    // Five rounds of posting and processing let events queued by earlier handlers, such as layout
    // and repaint requests, run before a grab.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

DeviceDetailCustom device(const QString &id, const QString &name, const QString &category)
{
    // Only id, name, parent and product type are set; every other field keeps its default.
    DeviceDetailCustom d;
    d.deviceDetail.id = id;
    d.deviceDetail.name = name;
    d.deviceDetail.parentId = QStringLiteral("gw-001");
    d.productType = category;
    return d;
}

} // namespace

// The one look: roles readable against each other, a sheet that Qt takes
// whole, one icon set, one dialog kit, and every page of the window dark.
class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    // Installed once for the whole suite, so every test draws with the application's sheet.
    void initTestCase() { theme::install(*qApp); }

    void textIsReadableOnItsBackgrounds_data()
    {
        // Roles are carried as plain ints and cast back with Role(...) in the test function.
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("background");
        QTest::addColumn<double>("least");
        // 4.5 for body text, 3 for captions and large or bold texts.
        for (Role back : {Role::Window, Role::Panel, Role::Card, Role::Input, Role::Raised}) {
            // Row names use the numeric role value, e.g. "text on 2" and "muted on 2", so each
            // background gives two distinct rows.
            const QByteArray b = QByteArray::number(int(back));
            QTest::newRow(QByteArray("text on " + b).constData()) << int(Role::Text) << int(back) << 4.5;
            QTest::newRow(QByteArray("muted on " + b).constData()) << int(Role::MutedText) << int(back) << 3.0;
        }
        QTest::newRow("on accent") << int(Role::OnAccent) << int(Role::Accent) << 3.0;
        QTest::newRow("chip") << int(Role::AccentHover) << int(Role::AccentSoft) << 3.0;
        QTest::newRow("text on hover") << int(Role::Text) << int(Role::Hover) << 4.5;
        // The tinted backgrounds behind status text must still carry body text at 4.5.
        for (Role soft : {Role::AlarmSoft, Role::WarningSoft, Role::OkSoft, Role::AccentSoft})
            QTest::newRow(QByteArray("text on soft " + QByteArray::number(int(soft))).constData())
                << int(Role::Text) << int(soft) << 4.5;
        QTest::newRow("alarm on its soft") << int(Role::Alarm) << int(Role::AlarmSoft) << 3.0;
        QTest::newRow("warning on its soft") << int(Role::Warning) << int(Role::WarningSoft) << 3.0;
        // Status and series colours drawn directly on a card need only the 3.0 ratio for large or
        // bold marks.
        for (Role signal : {Role::Alarm, Role::Warning, Role::Ok, Role::Temperature, Role::Humidity, Role::Day,
                            Role::Night, Role::AccentHover})
            QTest::newRow(QByteArray("signal " + QByteArray::number(int(signal)) + " on card").constData())
                << int(signal) << int(Role::Card) << 3.0;
    }

    void textIsReadableOnItsBackgrounds()
    {
        QFETCH(int, text);
        QFETCH(int, background);
        QFETCH(double, least);
        // Both roles are resolved to colours first; on failure the message shows both hex values
        // and the measured ratio.
        const double ratio = theme::contrast(theme::color(Role(text)), theme::color(Role(background)));
        QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1 on %2: %3")
                                                .arg(theme::hex(Role(text)), theme::hex(Role(background)))
                                                .arg(ratio)));
    }

    // An operator tells alarm, warning, ok and offline apart at a glance.
    void stateRolesAreDistinct()
    {
        const QList<Role> states = {Role::Alarm, Role::Warning, Role::Ok, Role::Offline, Role::Accent};
        // Every pair i < j is compared once: five roles give ten comparisons.
        for (qsizetype i = 0; i < states.size(); ++i)
            for (qsizetype j = i + 1; j < states.size(); ++j)
                QVERIFY2(theme::color(states[i]) != theme::color(states[j]),
                         qPrintable(QStringLiteral("roles %1 and %2").arg(int(states[i])).arg(int(states[j]))));
    }

    void contrastIsTheKnownRatio()
    {
        // The formula must be symmetric, give 21 for black and white, and give 1 for identical
        // colours.
        QCOMPARE(theme::contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(theme::contrast(Qt::white, Qt::black), 21.0);
        QCOMPARE(theme::contrast(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0);
        // Grey 0x76 on white comes out at about 4.54, just above the 4.5 body-text threshold,
        // which pins the formula's rounding.
        QVERIFY(qAbs(theme::contrast(QColor(0x76, 0x76, 0x76), Qt::white) - 4.54) < 0.01);
    }

    void styleSheetIsWhole()
    {
        const QString sheet = theme::styleSheet();
        // The sheet's braces must balance as well.
        QVERIFY2(!sheet.contains(QLatin1Char('@')), "a role name left in the sheet");
        QCOMPARE(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
        // Qt drops a sheet it cannot parse with a warning and draws nothing of it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("parse|stylesheet"),
                                                QRegularExpression::CaseInsensitiveOption));
        // The sheet is cleared before it is set again, so it is applied fresh rather than matching
        // the one installed in initTestCase; failOnWarning, set above, turns any matching warning
        // into a failure.
        qApp->setStyleSheet(QString());
        qApp->setStyleSheet(sheet);
        QDialog probe;
        // Showing and grabbing a styled dialog makes Qt apply and paint the sheet's rules, which
        // is when a parse warning would appear.
        QVBoxLayout *layout = dialogkit::setUp(&probe, QStringLiteral("probe"), QStringLiteral("T"), 300);
        layout->addWidget(new QLineEdit(&probe));
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        probe.grab();
    }

    void everyIconDrawsInItsColour()
    {
        const QColor wanted(0xc0, 0x30, 0xa0);
        // Walks every enum value from Globe to Picture inclusive.
        for (int i = int(Icons::Name::Globe); i <= int(Icons::Name::Picture); ++i) {
            const QImage image = Icons::pixmap(Icons::Name(i), wanted, 24).toImage();
            // Asked for 24, the pixmap's image is 48×48, twice the requested size.
            QCOMPARE(image.size(), QSize(48, 48));
            int inColour = 0;
            // Only exact matches count, so antialiased edge pixels do not help; an icon needs at
            // least ten pixels painted fully in the colour.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inColour += image.pixelColor(x, y) == wanted;
            QVERIFY2(inColour >= 10, qPrintable(QStringLiteral("icon %1 has %2 pixels of its colour").arg(i).arg(inColour)));
        }
    }

    // The painted discs (the tray's count, a screen component's colour dot)
    // come from the one icon painter: the fill where asked, the label on it.
    void discsCarryTheirFillAndLabel_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("label");
        const QColor white = theme::color(Role::OnAccent);
        // Seven alarms give the alarm fill, and zero gives the ok fill; both are rendered at
        // 64×64.
        QTest::newRow("tray with alarms") << AlarmTray::iconFor(7).pixmap(64, 64).toImage()
                                          << theme::color(Role::Alarm) << white;
        QTest::newRow("tray without alarms") << AlarmTray::iconFor(0).pixmap(64, 64).toImage()
                                             << theme::color(Role::Ok) << white;
        const QColor chosen(0x12, 0x80, 0x40);
        // A dot 28 wide with the label "W", filled with an arbitrary chosen colour.
        QTest::newRow("component colour") << screendialogs::colourDot(chosen, 28, QStringLiteral("W")).toImage()
                                          << chosen << white;
    }

    void discsCarryTheirFillAndLabel()
    {
        QFETCH(QImage, image);
        QFETCH(QColor, fill);
        QFETCH(QColor, label);
        const int w = image.width();
        // Left of the label, inside the disc; the corner stays clear.
        QCOMPARE(image.pixelColor(w / 6 + 2, image.height() / 2).rgb(), fill.rgb());
        // A transparent corner shows the disc is round rather than a filled square.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        int labelPixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < w; ++x)
                labelPixels += image.pixelColor(x, y).rgb() == label.rgb();
        // At least four pixels must be exactly the label colour, so the label really is drawn on
        // the disc.
        QVERIFY2(labelPixels >= 4, qPrintable(QString::number(labelPixels)));
    }

    void dialogKitDrawsTheRoles()
    {
        QDialog dialog;
        // setUp styles the dialog, adds the title label named dialogTitle and returns the layout
        // for the content.
        QVBoxLayout *layout = dialogkit::setUp(&dialog, QStringLiteral("kitDialog"), QStringLiteral("Title"), 360);
        dialogkit::addField(layout, QStringLiteral("Caption"), QStringLiteral("field"), QStringLiteral("hint"), &dialog);
        QPushButton *cancel = dialogkit::button(QStringLiteral("cancel"), QStringLiteral("Cancel"), &dialog);
        QPushButton *ok = dialogkit::primaryButton(QStringLiteral("ok"), QStringLiteral("Confirm & Switch"), &dialog);
        dialogkit::addButtonRow(layout, cancel, ok);
        QPushButton *remove = dialogkit::dangerButton(QStringLiteral("remove"), QStringLiteral("Delete"), &dialog);
        layout->addWidget(remove);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Shown as written, not as a shortcut marker.
        QCOMPARE(ok->text(), QStringLiteral("Confirm && Switch"));
        // QPushButton shows a single & only when it is doubled, so the kit escapes it and text()
        // returns the doubled form.
        QVERIFY(ok->isDefault());
        QVERIFY(!cancel->isDefault());
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);

        const QImage shot = dialog.grab().toImage();
        // Two pixels in from the bottom-left corner lies the dialog's own ground.
        QCOMPARE(shot.pixelColor(2, shot.height() - 2), theme::color(Role::Panel));
        // Each button is sampled four pixels in from its left edge at half height and mapped into
        // dialog coordinates, because the shot is of the whole dialog.
        const QPoint okInside = ok->mapTo(&dialog, QPoint(4, ok->height() / 2));
        QCOMPARE(shot.pixelColor(okInside), theme::color(Role::Accent));
        const QPoint cancelInside = cancel->mapTo(&dialog, QPoint(4, cancel->height() / 2));
        QCOMPARE(shot.pixelColor(cancelInside), theme::color(Role::Raised));
        // A destructive button is red and never the one Enter presses.
        QVERIFY(!remove->isDefault());
        // autoDefault is off as well, so even focusing the delete button does not make Enter press
        // it.
        QVERIFY(!remove->autoDefault());
        QCOMPARE(shot.pixelColor(remove->mapTo(&dialog, QPoint(4, remove->height() / 2))), theme::color(Role::Alarm));
        auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("field"));
        QCOMPARE(shot.pixelColor(field->mapTo(&dialog, QPoint(4, field->height() / 2))), theme::color(Role::Input));
        // The title is written in the text colour: it has light pixels.
        auto *title = dialog.findChild<QLabel *>(QStringLiteral("dialogTitle"));
        // More than 2% light pixels in the title's own grab.
        QVERIFY(lightShare(title->grab().toImage()) > 0.02);
    }

    void deviceDialogIsDark()
    {
        // Three devices, two sharing a category; the dialog starts with the first of them
        // selected.
        resetConsoleState();
        DeviceStore store;
        store.replaceAll({device(QStringLiteral("th-1"), QStringLiteral("机房温湿度"), QStringLiteral("TEMPERATURE_HUMIDITY")),
                          device(QStringLiteral("th-2"), QStringLiteral("监控室温湿度"), QStringLiteral("TEMPERATURE_HUMIDITY")),
                          device(QStringLiteral("sm-1"), QStringLiteral("烟感"), QStringLiteral("SMOKE_DETECTOR"))});
        DeviceMultiSelectDialog dialog(store, {store.at(0)});
        dialog.resize(540, 520);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Deferred layout and painting must finish before the grab, or the shot can show a
        // half-built dialog.
        settle();
        const QImage shot = dialog.grab().toImage();
        // The top-left corner must be the panel ground.
        QCOMPARE(shot.pixelColor(2, 2), theme::color(Role::Panel));
        // Its confirmation is the highlighted button, as in every dialog.
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("ok"));
        // The button named "ok" is sampled like the kit's buttons above.
        QCOMPARE(shot.pixelColor(ok->mapTo(&dialog, QPoint(4, ok->height() / 2))), theme::color(Role::Accent));
        // The whole dialog must be under 12% light pixels; the failure message prints the measured
        // share.
        QVERIFY2(lightShare(shot) < 0.12, qPrintable(QString::number(lightShare(shot))));
        shoot(&dialog, QStringLiteral("report-device-dialog.png"));
    }

    // Every page of the window, in both languages, against a live host: no
    // page is light inside the dark window.
    void everyPageIsDark()
    {
        resetConsoleState();
        // The LAN address points at the simulator before the window is built, so its first loads
        // reach it.
        switchLanIp(kHost);
        std::unique_ptr<HostSimulator> sim = startSimulator(kHost);
        QVERIFY(sim);
        auto window = std::make_unique<MyApp>(AppConfig(), testContext());
        window->resize(1600, 1000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Waits up to 15 s until devices have arrived, so pages have content to draw.
        QTRY_VERIFY_WITH_TIMEOUT(window->context().devices->size() > 0, 15000);
        for (const char *language : {"CN", "EN"}) {
            // The language is switched through the title-bar menu, then checked in the global
            // setting.
            chooseLanguage(window.get(), QLatin1String(language));
            QCOMPARE(globals::language(), QLatin1String(language));
            for (int index = 0; index < pageSlots().size(); ++index) {
                // Menu buttons are named menuItem0, menuItem1, …, one per page slot.
                auto *item = window->findChild<QToolButton *>(QStringLiteral("menuItem%1").arg(index));
                QVERIFY(item);
                item->click();
                // The selection is retried until it matches, in case the switch is not immediate.
                QTRY_COMPARE(window->selectedPage(), index);
                // The picture name comes from the slot's English name, lower-cased with spaces
                // turned into hyphens: "Device List" becomes "device-list".
                const QString name = QString::fromLatin1(pageSlots().at(index).english).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
                auto *dashboard = qobject_cast<DashBoardPage *>(window->page(index));
                // Tab 0 is the web screen, drawn by its own page.
                const QList<int> tabs = dashboard ? QList<int>{0, 1, 2, 3} : QList<int>{-1};
                // A dashboard is checked on each of its four tabs; any other page runs once with
                // -1, meaning no tab and no suffix in the picture name.
                for (int tab : tabs) {
                    if (dashboard)
                        dashboard->selectTab(tab);
                    settle();
                    // Only the page is measured, though the picture saved is of the whole window.
                    const double light = lightShare(window->page(index)->grab().toImage());
                    const QString shot = tab < 0 ? name : name + QLatin1Char('-') + QString::number(tab);
                    shoot(window.get(), QStringLiteral("theme-%1-%2.png").arg(shot, QString::fromLatin1(language).toLower()));
                    // A page must be under 15% light pixels in both languages.
                    QVERIFY2(light < 0.15, qPrintable(QStringLiteral("%1 is %2 light").arg(shot).arg(light)));
                }
            }
        }
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
