#include <QtTest>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <memory>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "app/Session.h"
#include "dialogs/CloudGatewayDialog.h"
#include "dialogs/EditNameDialog.h"
#include "dialogs/GatewaySwitchDialog.h"
#include "event/EventBus.h"

// The gateway and channel dialogs, offscreen.
class TestGatewayDialog : public QObject
{
    Q_OBJECT

    RecordingNotifier *_notices = nullptr;
    // Set again in every init. Most tests call testContext() directly when they build a dialog.
    AppContext _context;
    // Filled from the event loop by recordRouteEvents. That is why checks on it that follow a
    // switch use QTRY_COMPARE.
    QStringList _events;
    // Recording lasts as long as these subscriptions are held. cleanup clears them so that the
    // next init starts with a single fresh set.
    std::vector<Subscription> _subscriptions;

    // Searches every descendant frame named gatewayRow for the one whose gatewayKey equals key,
    // and returns nullptr when there is none.
    static QFrame *row(QWidget *dialog, const QString &key)
    {
        for (QFrame *frame : dialog->findChildren<QFrame *>(QStringLiteral("gatewayRow"))) {
            if (frame->property("gatewayKey").toString() == key)
                return frame;
        }
        return nullptr;
    }

    // Lists the keys in the order findChildren finds them under the scroll area's content widget.
    // The tests compare this order with the expected display order, newest first.
    static QStringList rowKeys(QWidget *dialog)
    {
        QStringList keys;
        auto *area = dialog->findChild<QScrollArea *>(QStringLiteral("gatewayList"));
        for (QFrame *frame : area->widget()->findChildren<QFrame *>(QStringLiteral("gatewayRow")))
            keys << frame->property("gatewayKey").toString();
        return keys;
    }

    // A missing child fails the test with its object name. After the click, processEvents delivers
    // whatever the click queued, such as a repaint or a posted close.
    static void click(QWidget *parent, const QString &name)
    {
        QWidget *button = parent->findChild<QWidget *>(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Delivers the events of a test's own set-up, which are not under test.
    void forgetEvents()
    {
        // Delivers queued route events from the set-up before the clear. Without this, they would
        // land in _events after the clear and look like events under test.
        QCoreApplication::processEvents();
        _events.clear();
    }

    static QString labelText(QWidget *dialog, const QString &name)
    {
        return dialog->findChild<QLabel *>(name)->text();
    }

private slots:
    void init()
    {
        EventBus::resetInstance();
        resetConsoleState();
        _notices = new RecordingNotifier();
        globals::setNotifier(_notices);
        switchLanIp(QStringLiteral("127.0.0.25"));
        AppConfig::addGateway(testStorage(), testSession().lanIp());
        _events.clear();
        _subscriptions = recordRouteEvents(&_events);
        _context = testContext();
    }

    // The subscriptions are dropped before the notifier is detached, so nothing more is recorded
    // between tests.
    void cleanup()
    {
        _subscriptions.clear();
        globals::setNotifier(nullptr);
    }

    void lanDialogOpensOnCurrentAddress()
    {
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        // The dialog is expected to be exactly 420 px wide. The field starts on the current
        // address, and the only row is the current one.
        QCOMPARE(dialog.width(), 420);
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("addressField"))->text(), QStringLiteral("127.0.0.25"));
        QCOMPARE(labelText(&dialog, QStringLiteral("currentLabel")), QStringLiteral("当前网关: 127.0.0.25"));
        QCOMPARE(rowKeys(&dialog), QStringList{QStringLiteral("127.0.0.25")});
        QFrame *current = row(&dialog, QStringLiteral("127.0.0.25"));
        QVERIFY(current->property("current").toBool());
        // The current row shows a mark instead of a switch button, since switching to the host
        // already in use has no effect.
        QVERIFY(!current->findChild<QPushButton *>(QStringLiteral("switchButton")));
        QVERIFY(current->findChild<QLabel *>(QStringLiteral("currentMark")));
    }

    void longListStopsAt220AndScrolls()
    {
        // Twelve more gateways plus the initial one make 13 rows. The list area must stay at 220
        // px or less and have a scroll bar with room to move.
        for (int i = 1; i <= 12; ++i)
            AppConfig::addGateway(testStorage(), QStringLiteral("127.0.1.%1").arg(i), QStringLiteral("网关 %1").arg(i));
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        QCoreApplication::processEvents();
        auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("gatewayList"));
        QVERIFY(area->height() <= 220);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        QCOMPARE(rowKeys(&dialog).size(), 13);
    }

    void emptyListSaysSo()
    {
        // With the only saved gateway removed, the list shows the empty text instead of rows.
        AppConfig::removeGateway(testStorage(), QStringLiteral("127.0.0.25"));
        GatewaySwitchDialog dialog(testContext());
        QCOMPARE(labelText(&dialog, QStringLiteral("emptyText")), QStringLiteral("暂无保存的网关"));
    }

    void addRefusesInvalidAddressAndKeepsText()
    {
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        auto *address = dialog.findChild<QLineEdit *>(QStringLiteral("addressField"));
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("nameField"));
        // 256 is outside the 0–255 range of an address part. Add must refuse it with a one-second
        // snack, save nothing and keep the typed name.
        address->setText(QStringLiteral("192.168.1.256"));
        name->setText(QStringLiteral("楼上"));
        click(&dialog, QStringLiteral("addButton"));
        QCOMPARE(_notices->snacks.size(), 1);
        QCOMPARE(_notices->snacks.first().text, QStringLiteral("请输入有效的 IP 地址"));
        QCOMPARE(_notices->snacks.first().durationMs, 1000);
        QCOMPARE(rowKeys(&dialog), QStringList{QStringLiteral("127.0.0.25")});
        QCOMPARE(name->text(), QStringLiteral("楼上"));

        address->setText(QStringLiteral(" 127.0.0.26 "));
        click(&dialog, QStringLiteral("addButton"));
        QCOMPARE(_notices->snacks.last().text, QStringLiteral("已保存到列表"));
        QCOMPARE(rowKeys(&dialog), (QStringList{QStringLiteral("127.0.0.26"), QStringLiteral("127.0.0.25")}));
        QVERIFY(name->text().isEmpty());
        QCOMPARE(address->text(), QStringLiteral(" 127.0.0.26 "));
        QVERIFY(dialog.isVisible());
    }

    void rowSelectsAndConfirmSwitchesOnceKeepingTheName()
    {
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.27"), QStringLiteral("二楼"));
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.28"), QStringLiteral("三楼"));
        QSignalSpy switched(&testSession(), &Session::routeChanged);
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        QCOMPARE(row(&dialog, QStringLiteral("127.0.0.27"))->findChild<QLabel *>(QStringLiteral("rowTitle"))->text(),
                 QStringLiteral("二楼"));
        auto *address = dialog.findChild<QLineEdit *>(QStringLiteral("addressField"));

        // Picking rows (button or tap) only fills the address and marks the row.
        click(row(&dialog, QStringLiteral("127.0.0.28")), QStringLiteral("switchButton"));
        QTRY_COMPARE(address->text(), QStringLiteral("127.0.0.28"));
        // A press at (60, 12) lands on the row frame itself rather than on one of its buttons,
        // which is the tap path.
        QTest::mouseClick(row(&dialog, QStringLiteral("127.0.0.27")), Qt::LeftButton, {}, QPoint(60, 12));
        QTRY_COMPARE(address->text(), QStringLiteral("127.0.0.27"));
        QVERIFY(row(&dialog, QStringLiteral("127.0.0.27"))->property("selected").toBool());
        QVERIFY(!row(&dialog, QStringLiteral("127.0.0.28"))->property("selected").toBool());
        QCoreApplication::processEvents();
        QVERIFY(switched.isEmpty());
        QVERIFY(_events.isEmpty());
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.25"));

        // One confirmation, one switch, to the picked host; its name stays.
        click(&dialog, QStringLiteral("confirmButton"));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(switched.size(), 1);
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.27"));
        QTRY_COMPARE(_events, QStringList{QStringLiteral("lan:127.0.0.27")});
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).first(), (GatewayInfo{QStringLiteral("127.0.0.27"), QStringLiteral("二楼")}));
    }

    void confirmWithCurrentAddressClosesAndChangesNothing()
    {
        // Confirming the address already in use accepts the dialog, but emits nothing, records no
        // event and saves no second entry.
        QSignalSpy switched(&testSession(), &Session::routeChanged);
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        click(&dialog, QStringLiteral("confirmButton"));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCoreApplication::processEvents();
        QVERIFY(switched.isEmpty());
        QVERIFY(_events.isEmpty());
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).size(), 1);
    }

    void confirmWithNewAddressSwitchesAndCloses()
    {
        QSignalSpy switched(&testSession(), &Session::routeChanged);
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        // The spaces are trimmed before the switch, and no snack is shown on the way.
        dialog.findChild<QLineEdit *>(QStringLiteral("addressField"))->setText(QStringLiteral(" 127.0.0.26 "));
        click(&dialog, QStringLiteral("confirmButton"));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(switched.size(), 1);
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.26"));
        QTRY_COMPARE(_events, QStringList{QStringLiteral("lan:127.0.0.26")});
        QVERIFY(_notices->snacks.isEmpty());
    }

    void confirmWithInvalidAddressStays()
    {
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        // "abc" is not an address. Confirm keeps the dialog open and shows the same tip that Add
        // shows.
        dialog.findChild<QLineEdit *>(QStringLiteral("addressField"))->setText(QStringLiteral("abc"));
        click(&dialog, QStringLiteral("confirmButton"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(_notices->snacks.last().text, QStringLiteral("请输入有效的 IP 地址"));
    }

    void editRenamesRow()
    {
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        // Edit opens an EditNameDialog as a child of the switch dialog. The saved name is trimmed,
        // and the row title updates in place while the subtitle keeps the address.
        click(row(&dialog, QStringLiteral("127.0.0.25")), QStringLiteral("editButton"));
        auto *editor = dialog.findChild<EditNameDialog *>();
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("编辑网关名称"));
        editor->nameField()->setText(QStringLiteral(" 机房 "));
        click(editor, QStringLiteral("saveButton"));
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).first().name, QStringLiteral("机房"));
        QFrame *renamed = row(&dialog, QStringLiteral("127.0.0.25"));
        QCOMPARE(renamed->findChild<QLabel *>(QStringLiteral("rowTitle"))->text(), QStringLiteral("机房"));
        QCOMPARE(renamed->findChild<QLabel *>(QStringLiteral("rowSubtitle"))->text(), QStringLiteral("127.0.0.25"));
    }

    void deleteRemovesRow()
    {
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.26"));
        GatewaySwitchDialog dialog(testContext());
        dialog.show();
        // Deleting the row of the current host removes it from the list only. The session stays on
        // that address.
        click(row(&dialog, QStringLiteral("127.0.0.25")), QStringLiteral("deleteButton"));
        QTRY_COMPARE(rowKeys(&dialog), QStringList{QStringLiteral("127.0.0.26")});
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.25"));
    }

    // Each row of this table runs the test once, for the LAN gateway dialog or for the cloud
    // channel dialog.
    void confirmButtonShowsItsTextAsWritten_data()
    {
        QTest::addColumn<bool>("channelDialog");
        QTest::newRow("gateway dialog") << false;
        QTest::newRow("channel dialog") << true;
    }
    void confirmButtonShowsItsTextAsWritten()
    {
        QFETCH(bool, channelDialog);
        globals::setLanguage(QStringLiteral("EN"));
        std::unique_ptr<QDialog> dialog;
        if (channelDialog)
            dialog = std::make_unique<CloudGatewayDialog>(testContext());
        else
            dialog = std::make_unique<GatewaySwitchDialog>(testContext());
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"));
        // "&" must not turn into a shortcut marker that hides itself.
        QCOMPARE(confirm->text().replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("Confirm & Switch"));
        QVERIFY(confirm->shortcut().isEmpty());
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("closeButton"))->text(), QStringLiteral("Close"));
    }

    // Three long entries are tried: a LAN name of 40 copies of one Han character, a 64-character
    // cloud id with no name, and a cloud name repeated to 40 characters.
    void longEntriesKeepRowButtonsInReach_data()
    {
        QTest::addColumn<bool>("channelDialog");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("long LAN name") << false << "127.0.0.26" << QString(40, QChar(0x7F51));
        QTest::newRow("long cloud id") << true << QString(64, QLatin1Char('x')) << QString();
        QTest::newRow("long cloud name") << true << "gw-b" << QStringLiteral("机房").repeated(20);
    }
    void longEntriesKeepRowButtonsInReach()
    {
        QFETCH(bool, channelDialog);
        QFETCH(QString, key);
        QFETCH(QString, name);
        std::unique_ptr<QDialog> dialog;
        if (channelDialog) {
            // In the cloud case gw-a is saved and current, so its row is the current one and the
            // long entry is the second row.
            switchChannel(QStringLiteral("cloud"));
            AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral("gw-a"));
            switchCloudGateway(QStringLiteral("gw-a"));
            forgetEvents();
            AppConfig::addCloudGateway(testStorage(), key, name);
            dialog = std::make_unique<CloudGatewayDialog>(testContext());
        } else {
            AppConfig::addGateway(testStorage(), key, name);
            dialog = std::make_unique<GatewaySwitchDialog>(testContext());
        }
        dialog->show();
        QCoreApplication::processEvents();
        // The dialog width must stay 420 however long the entries are. The button checks below
        // depend on that fixed width.
        QCOMPARE(dialog->width(), 420);
        auto *area = dialog->findChild<QScrollArea *>(QStringLiteral("gatewayList"));
        const QRect visible = area->viewport()->rect();
        for (QFrame *frame : area->widget()->findChildren<QFrame *>(QStringLiteral("gatewayRow"))) {
            for (const QString &button : {QStringLiteral("editButton"), QStringLiteral("switchButton"),
                                          QStringLiteral("deleteButton")}) {
                auto *widget = frame->findChild<QWidget *>(button);
                if (!widget)
                    continue;   // the current row has no switch button
                // Each row button's rectangle, mapped into viewport coordinates, must lie wholly
                // inside the viewport, so long text never pushes a button out of reach.
                const QRect at(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
                QVERIFY2(visible.contains(at), qPrintable(frame->property("gatewayKey").toString() + QLatin1Char(' ') + button));
            }
        }
        // The whole text stays readable (tooltip) and testable.
        QLabel *title = row(dialog.get(), key)->findChild<QLabel *>(QStringLiteral("rowTitle"));
        // A row without a name shows its key as its title, as with the long cloud id. Either way
        // the label holds the full text.
        QCOMPARE(title->text(), name.isEmpty() ? key : name);
    }

    void enterInAFieldMeansConfirm_data()
    {
        QTest::addColumn<bool>("channelDialog");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");   // typed into the address or id field
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("invalid address") << false << "addressField" << "abc" << true << "请输入有效的 IP 地址" << QStringList();
        QTest::newRow("new address") << false << "addressField" << "127.0.0.26" << false << QString()
                                     << QStringList{QStringLiteral("lan:127.0.0.26")};
        QTest::newRow("name field, current address") << false << "nameField" << "127.0.0.25" << false << QString()
                                                     << QStringList();
        // An empty id is refused with the ID tip whether Return is pressed in the id field or the
        // name field, and the dialog stays open.
        QTest::newRow("empty id") << true << "idField" << "" << true << "请输入网关 ID" << QStringList();
        QTest::newRow("name field, empty id") << true << "nameField" << "" << true << "请输入网关 ID" << QStringList();
        // A new cloud id closes the dialog, and two events are recorded in this order: gateway,
        // then mode.
        QTest::newRow("new id") << true << "idField" << "gw-x" << false << QString()
                                << QStringList{QStringLiteral("gateway"), QStringLiteral("mode")};
    }
    void enterInAFieldMeansConfirm()
    {
        QFETCH(bool, channelDialog);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, staysOpen);
        QFETCH(QString, tip);
        QFETCH(QStringList, events);
        std::unique_ptr<QDialog> dialog;
        if (channelDialog) {
            switchChannel(QStringLiteral("cloud"));
            forgetEvents();
            dialog = std::make_unique<CloudGatewayDialog>(testContext());
            dialog->findChild<QLineEdit *>(QStringLiteral("idField"))->setText(text);
        } else {
            dialog = std::make_unique<GatewaySwitchDialog>(testContext());
            dialog->findChild<QLineEdit *>(QStringLiteral("addressField"))->setText(text);
        }
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto *edit = dialog->findChild<QLineEdit *>(field);
        edit->setFocus();
        // Return goes to the focused field and must act as Confirm. The checks below compare the
        // result with the row's expectations.
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();

        QCOMPARE(dialog->isVisible(), staysOpen);
        if (!staysOpen)
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // At most one snack may appear, and none when the row gives no tip.
        QCOMPARE(_notices->snacks.size(), tip.isEmpty() ? 0 : 1);
        if (!tip.isEmpty())
            QCOMPARE(_notices->snacks.first().text, tip);
        // The comparison is exact, so both the count and the order of the route events matter.
        QCOMPARE(_events, events);
        // No other button was pressed on the way.
        QCOMPARE(testSession().channel(), channelDialog ? QStringLiteral("cloud") : QStringLiteral("lan"));
    }

    // --- channel dialog ---------------------------------------------------------

    void internetButtonSwitchesChannelAtOnce()
    {
        // The cloud dialog opened on the LAN channel is also 420 px wide and shows the LAN panel.
        CloudGatewayDialog dialog(testContext());
        dialog.show();
        QCOMPARE(dialog.width(), 420);
        QVERIFY(dialog.findChild<QFrame *>(QStringLiteral("lanPanel"))->isVisible());
        QCOMPARE(labelText(&dialog, QStringLiteral("lanPanelTitle")), QStringLiteral("当前使用局域网通道"));

        QPushButton *internet = nullptr;
        // The mode buttons share the name modeButton. The Internet button is the one whose mode
        // property is "cloud".
        for (QPushButton *b : dialog.findChildren<QPushButton *>(QStringLiteral("modeButton"))) {
            if (b->property("mode") == QStringLiteral("cloud"))
                internet = b;
        }
        QCOMPARE(internet->text(), QStringLiteral("互联网"));
        QTest::mouseClick(internet, Qt::LeftButton);

        // The click switches the channel and saves the mode at once, without Confirm. The dialog
        // stays open with this button selected and the LAN panel hidden. With no cloud gateway
        // chosen, the current label and the empty text change accordingly.
        QCOMPARE(testSession().channel(), QStringLiteral("cloud"));
        QCOMPARE(AppConfig::loadCommunicationMode(testStorage()), QStringLiteral("cloud"));
        QTRY_COMPARE(_events, QStringList{QStringLiteral("mode")});
        QVERIFY(dialog.isVisible());
        QVERIFY(internet->property("selected").toBool());
        QVERIFY(!dialog.findChild<QFrame *>(QStringLiteral("lanPanel"))->isVisible());
        QCOMPARE(labelText(&dialog, QStringLiteral("currentLabel")), QStringLiteral("当前网关: 未选择"));
        QCOMPARE(labelText(&dialog, QStringLiteral("emptyText")), QStringLiteral("暂无保存的云端网关"));
    }

    void deletingCurrentCloudGatewayShowsNotSelected()
    {
        // gw-a is saved and made current, and the channel is cloud, before the dialog is built, so
        // its label names gw-a.
        AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral("gw-a"));
        switchCloudGateway(QStringLiteral("gw-a"));
        switchChannel(QStringLiteral("cloud"));
        forgetEvents();
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-b"), QStringLiteral("北京机房"));
        CloudGatewayDialog dialog(testContext());
        dialog.show();
        QCOMPARE(labelText(&dialog, QStringLiteral("currentLabel")), QStringLiteral("当前网关: gw-a"));
        // Deleting the current cloud gateway clears the session's cloud id and the label, but
        // leaves the channel on cloud.
        click(row(&dialog, QStringLiteral("gw-a")), QStringLiteral("deleteButton"));
        QTRY_COMPARE(rowKeys(&dialog), QStringList{QStringLiteral("gw-b")});
        QCOMPARE(labelText(&dialog, QStringLiteral("currentLabel")), QStringLiteral("当前网关: 未选择"));
        QCOMPARE(testSession().cloudGatewayId(), QString());
        QCOMPARE(testSession().channel(), QStringLiteral("cloud"));
    }

    // Both ways of choosing a cloud row are run: the switch button, and a tap on the row.
    void cloudRowSwitchClosesAndAnnounces_data()
    {
        QTest::addColumn<bool>("tapRow");
        QTest::newRow("switch button") << false;
        QTest::newRow("tap on the row") << true;
    }
    void cloudRowSwitchClosesAndAnnounces()
    {
        QFETCH(bool, tapRow);
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-b"), QStringLiteral("北京机房"));
        switchChannel(QStringLiteral("cloud"));
        forgetEvents();
        CloudGatewayDialog dialog(testContext());
        dialog.show();
        QFrame *entry = row(&dialog, QStringLiteral("gw-b"));
        QVERIFY(entry);
        QCOMPARE(entry->findChild<QLabel *>(QStringLiteral("rowSubtitle"))->text(), QStringLiteral("gw-b"));
        // Either way the dialog closes, the session moves to gw-b on cloud, and events are
        // recorded in this order: gateway, then mode.
        if (tapRow)
            QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(60, 12));
        else
            click(entry, QStringLiteral("switchButton"));
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(testSession().cloudGatewayId(), QStringLiteral("gw-b"));
        QCOMPARE(testSession().channel(), QStringLiteral("cloud"));
        QTRY_COMPARE(_events, (QStringList{QStringLiteral("gateway"), QStringLiteral("mode")}));
    }

    void cloudConfirmNeedsAnId()
    {
        // Confirm with an empty id field is refused with a tip. After that, " gw-new " is trimmed
        // before the switch.
        switchChannel(QStringLiteral("cloud"));
        forgetEvents();
        CloudGatewayDialog dialog(testContext());
        dialog.show();
        click(&dialog, QStringLiteral("confirmButton"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(_notices->snacks.last().text, QStringLiteral("请输入网关 ID"));

        dialog.findChild<QLineEdit *>(QStringLiteral("idField"))->setText(QStringLiteral(" gw-new "));
        click(&dialog, QStringLiteral("confirmButton"));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(testSession().cloudGatewayId(), QStringLiteral("gw-new"));
    }
};

// QTEST_MAIN creates the application and runs every private slot, together with its _data table
// where one exists. The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestGatewayDialog)
#include "tst_gatewaydialog.moc"
