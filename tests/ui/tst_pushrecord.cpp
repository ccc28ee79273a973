/*
 * Checks the push record page and its PushRecordModel, and the acknowledge button that talks to an
 * AlarmCenter. The page takes a snapshot list of PushRecord values and exposes a model whose roles
 * give ready-made address, content and time lines, an alarm flag and the raw time. The model can
 * name devices through a DeviceStore and keeps at most MaxRecords rows. The page's AlarmAckButton
 * acknowledges only in the center it was handed. Several tests switch the global language first
 * and expect every line in that language, and the pixel and size checks rely on the theme
 * installed once in initTestCase.
 */
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include "FakeSoundPlayer.h"
#include "TestSupport.h"
#include "alarmviews/AlarmAckButton.h"
#include "alarmviews/AlarmCenter.h"
#include "app/AppContext.h"
#include "device/DeviceStore.h"
#include "pages/PushRecordPage.h"
#include "theme/Theme.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

class TestPushRecord : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all tests; the dot-colour and button-fit checks read pixels and sizes that
    // depend on this sheet.
    void initTestCase()
    {
        // Drawn as main() draws it: the look comes from the application sheet.
        theme::install(*qApp);
    }

    // Runs before every test function, so each starts from the state resetConsoleState sets up.
    void init() { resetConsoleState(); }

    void emptyList()
    {
        // With no records the page builds no list view at all, only a labelled empty state whose
        // text repeats the title.
        PushRecordPage page({});
        QCOMPARE(page.titleText(), QStringLiteral("暂无推送记录"));
        QVERIFY(page.listView() == nullptr);
        auto *empty = page.findChild<QLabel *>(QStringLiteral("pushRecordEmpty"));
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("暂无推送记录"));
    }

    void rows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("addressLine");
        QTest::addColumn<QString>("contentLine");
        QTest::addColumn<QString>("timeLine");
        // Line prefixes follow the language, but the record's own content is shown as stored, so
        // the EN row keeps the Chinese message.
        QTest::newRow("CN") << QStringLiteral("CN") << QStringLiteral("最近500条推送记录")
                            << QStringLiteral("设备：A-01") << QStringLiteral("内容：温度过高")
                            << QStringLiteral("时间：2024-03-05 08:07:09");
        QTest::newRow("EN") << QStringLiteral("EN") << QStringLiteral("Latest 500 push records")
                            << QStringLiteral("Device: A-01") << QStringLiteral("Content: 温度过高")
                            << QStringLiteral("Time: 2024-03-05 08:07:09");
    }

    void rows()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, addressLine);
        QFETCH(QString, contentLine);
        QFETCH(QString, timeLine);
        globals::setLanguage(language);
        // Fields in order: time in ms, content, alarm flag, address; the second record is not an
        // alarm.
        const QList<PushRecord> records{
            {QDateTime(QDate(2024, 3, 5), QTime(8, 7, 9)).toMSecsSinceEpoch(), QStringLiteral("温度过高"), true, QStringLiteral("A-01")},
            {QDateTime(QDate(2024, 3, 5), QTime(8, 7, 1)).toMSecsSinceEpoch(), QStringLiteral("推送已连接"), false, QStringLiteral("动环主机")},
        };
        PushRecordPage page(records);
        QCOMPARE(page.titleText(), title);
        QCOMPARE(page.model()->rowCount(), 2);
        // Rows keep the order of the list given, so row 0 is the first record.
        const QModelIndex first = page.model()->index(0);
        QCOMPARE(first.data(PushRecordModel::AddressLineRole).toString(), addressLine);
        QCOMPARE(first.data(PushRecordModel::ContentLineRole).toString(), contentLine);
        QCOMPARE(first.data(PushRecordModel::TimeLineRole).toString(), timeLine);
        QVERIFY(first.data(PushRecordModel::IsAlarmRole).toBool());
        QVERIFY(!page.model()->index(1).data(PushRecordModel::IsAlarmRole).toBool());
    }

    void recordsNameTheDeviceAndTheHost_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("addressLine");
        QTest::addColumn<QString>("timeSuffix");
        // A known id gives the device's name plus its number; an unknown or empty id falls back to
        // the record's address alone. The host is added to the end of the time line in every row.
        QTest::newRow("known CN") << "CN" << "th-1" << "设备：一号机房温湿度 (编号 10)" << "  ·  主机 127.0.0.5";
        QTest::newRow("known EN") << "EN" << "th-1" << "Device: 一号机房温湿度 (No. 10)" << "  ·  Host 127.0.0.5";
        QTest::newRow("unknown id") << "CN" << "nobody" << "设备：10" << "  ·  主机 127.0.0.5";
        QTest::newRow("no id") << "CN" << "" << "设备：10" << "  ·  主机 127.0.0.5";
    }

    void recordsNameTheDeviceAndTheHost()
    {
        QFETCH(QString, language);
        QFETCH(QString, deviceId);
        QFETCH(QString, addressLine);
        QFETCH(QString, timeSuffix);
        globals::setLanguage(language);
        DeviceStore devices;
        DeviceDetailCustom known;
        known.deviceDetail.id = QStringLiteral("th-1");
        known.deviceDetail.name = QStringLiteral("一号机房温湿度");
        known.deviceDetail.address = QStringLiteral("10");
        devices.replaceAll({known});
        const qint64 ms = QDateTime(QDate(2024, 3, 5), QTime(8, 7, 9)).toMSecsSinceEpoch();
        // The two extra fields are the device id and the host; the model looks names up in the
        // store it is given.
        PushRecordModel model({PushRecord{ms, QStringLiteral("温度过高"), true, QStringLiteral("10"), deviceId,
                                          QStringLiteral("127.0.0.5")}},
                              &devices);
        // The tester checks the model's invariants for the whole test, including the change
        // signalled below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(PushRecordModel::AddressLineRole).toString(), addressLine);
        QVERIFY(row.data(PushRecordModel::TimeLineRole).toString().endsWith(timeSuffix));
        QCOMPARE(row.data(PushRecordModel::TimeMsRole).toLongLong(), ms);
        // A device renamed in a new list is named anew.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        known.deviceDetail.name = QStringLiteral("二号");
        // Replacing the store's list emits exactly one dataChanged from the model, even for rows
        // whose id matches nothing.
        devices.replaceAll({known});
        QCOMPARE(changed.size(), 1);
        // Only the row tied to the renamed device shows the new name.
        if (deviceId == QLatin1String("th-1"))
            QVERIFY(row.data(PushRecordModel::AddressLineRole).toString().contains(QStringLiteral("二号")));
    }

    void liveModelKeepsTheNewestRecords()
    {
        PushRecordModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Record i gets time i. After MaxRecords + 20 prepends, the 20 oldest (times 0 to 19) have
        // been dropped, so the newest row holds MaxRecords + 19 and the oldest kept row holds 20.
        for (int i = 0; i < PushRecordModel::MaxRecords + 20; ++i)
            model.prepend(PushRecord{i, QStringLiteral("m%1").arg(i)});
        QCOMPARE(model.rowCount(), PushRecordModel::MaxRecords);
        QCOMPARE(model.index(0).data(PushRecordModel::TimeMsRole).toLongLong(), PushRecordModel::MaxRecords + 19);
        QCOMPARE(model.records().last().timeMs, 20);
        // Replacing with an empty list clears every row.
        model.setRecords({});
        QCOMPARE(model.rowCount(), 0);
    }

    // The dot is what an operator scans the list by: an offline device's
    // row must never wear the healthy green, flagged as an alarm or not.
    void dotColourFollowsTheDevicesState_data()
    {
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QColor>("dot");
        using theme::Role;
        // Alarm outranks offline: an offline alarm row gets the alarm colour, and an offline row
        // without the flag gets the offline colour, never Ok.
        QTest::newRow("healthy") << false << false << theme::color(Role::Ok);
        QTest::newRow("alarm") << true << false << theme::color(Role::Alarm);
        QTest::newRow("offline") << false << true << theme::color(Role::Offline);
        QTest::newRow("offline alarm") << true << true << theme::color(Role::Alarm);
    }

    void dotColourFollowsTheDevicesState()
    {
        QFETCH(bool, alarm);
        QFETCH(bool, offline);
        QFETCH(QColor, dot);
        PushRecord record{QDateTime::currentMSecsSinceEpoch(), QStringLiteral("设备离线"), alarm, QStringLiteral("A-01"),
                          QStringLiteral("d1")};
        // offline is set as its own member, after the positional fields.
        record.offline = offline;
        PushRecordPage page({record});
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QListView *list = page.listView();
        QVERIFY(list);
        const QRect row = list->visualRect(page.model()->index(0));
        QVERIFY(row.isValid());
        // Grabbed from the viewport so the row's visual rect is in the image's own coordinates.
        const QImage shot = list->viewport()->grab().toImage();
        // The dot's centre: the card is inset by 12/4 px, the dot 18 px into it.
        const QColor centre = shot.pixelColor(row.left() + 12 + 18, row.top() + 4 + 18);
        // Compares RGB only, ignoring alpha.
        QCOMPARE(centre.rgb(), dot.rgb());
        if (offline)
            QVERIFY(centre.rgb() != theme::color(theme::Role::Ok).rgb());
    }

    // An offline row need not carry the alarm flag, but its device's offline
    // alarm is one of the page's to acknowledge.
    void offlineRowsCountForAcknowledgeAll()
    {
        // The center gets this player before any alarm is raised.
        FakeSoundPlayer player;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QWidget shell;
        AppContext context = testContext();
        auto *center = new AlarmCenter(context, &shell, dir.path());
        center->setSoundPlayer(&player);
        // Raises one offline alarm for address 7 on device d7, which the record below matches.
        center->annunciator().raise(QStringLiteral("7"), AlarmKind::Offline, QStringLiteral("设备离线"),
                                    QStringLiteral("d7"));
        QCOMPARE(center->annunciator().unacknowledgedCount(), 1);
        // The alarm flag is false here; only offline marks the row.
        PushRecord record{QDateTime::currentMSecsSinceEpoch(), QStringLiteral("设备离线"), false, QStringLiteral("7"),
                          QStringLiteral("d7")};
        record.offline = true;
        AlarmAckButton button({record}, center);
        // The button picks up the offline alarm even though the record is not flagged as an alarm.
        QCOMPARE(button.shownAlarms().size(), 1);
        QVERIFY(button.isEnabled());
        // Acknowledging all clears the center's only unacknowledged alarm.
        button.click();
        QCOMPARE(center->annunciator().unacknowledgedCount(), 0);
    }

    // Two windows, two alarm centers: the page acknowledges in the one it
    // was handed (its window's), never in whichever was made last.
    void acknowledgesInTheCenterItWasGiven()
    {
        FakeSoundPlayer player;
        QTemporaryDir firstDir;
        QTemporaryDir secondDir;
        QVERIFY(firstDir.isValid() && secondDir.isValid());
        QWidget firstShell;
        QWidget secondShell;
        // Each center gets its own context and its own temporary directory.
        auto *first = new AlarmCenter(testContext(), &firstShell, firstDir.path());
        auto *second = new AlarmCenter(testContext(), &secondShell, secondDir.path());
        // Both centers hold the same alarm, so only the one acknowledged can reach zero.
        for (AlarmCenter *center : {first, second}) {
            center->setSoundPlayer(&player);
            center->annunciator().raise(QStringLiteral("7"), AlarmKind::Value, QStringLiteral("温度过高"),
                                        QStringLiteral("d7"));
            QCOMPARE(center->annunciator().unacknowledgedCount(), 1);
        }
        const PushRecord record{QDateTime::currentMSecsSinceEpoch(), QStringLiteral("温度过高"), true,
                                QStringLiteral("7"), QStringLiteral("d7")};
        // The third argument is the center the page acknowledges in; the second is left null.
        PushRecordPage page({record}, nullptr, first);
        auto *button = page.findChild<AlarmAckButton *>();
        QVERIFY(button && button->isEnabled());
        button->click();
        QCOMPARE(first->annunciator().unacknowledgedCount(), 0);
        // The other window's center keeps its alarm.
        QCOMPARE(second->annunciator().unacknowledgedCount(), 1);

        // Without a center the page offers no acknowledgement at all.
        PushRecordPage alone({record});
        // The button still exists as a child but stays hidden.
        QVERIFY(alone.findChild<AlarmAckButton *>()->isHidden());
    }

    // The acknowledge button sits at the right end of the bar, above the
    // list's scroll bar: its whole text stays readable at the narrowest
    // window, in both languages, with a count of several digits.
    void acknowledgeAllIsFullyShown_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        // The narrowest width, 1024, and a wide one, each in both languages.
        QTest::newRow("CN 1024") << QStringLiteral("CN") << 1024;
        QTest::newRow("EN 1024") << QStringLiteral("EN") << 1024;
        QTest::newRow("CN 1600") << QStringLiteral("CN") << 1600;
        QTest::newRow("EN 1600") << QStringLiteral("EN") << 1600;
    }

    void acknowledgeAllIsFullyShown()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        globals::setLanguage(language);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        FakeSoundPlayer player;
        QWidget shell;
        AppContext context = testContext();
        auto *center = new AlarmCenter(context, &shell, dir.path());
        center->setSoundPlayer(&player);
        QList<PushRecord> records;
        // 120 alarms give a three-digit count in the button, and enough rows that the list needs a
        // scroll bar at a height of 700.
        for (int i = 0; i < 120; ++i) {
            const QString address = QString::number(i);
            center->annunciator().raise(address, AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("d%1").arg(i));
            records.append({QDateTime::currentMSecsSinceEpoch(), QStringLiteral("温度过高"), true, address,
                            QStringLiteral("d%1").arg(i)});
        }
        PushRecordPage page(records, nullptr, center);
        page.resize(width, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *button = page.findChild<AlarmAckButton *>();
        QVERIFY(button && button->isVisible());
        // Polled rather than read once, as the count may update after the page is shown.
        QTRY_VERIFY(button->text().contains(QStringLiteral("120")));
        QScrollBar *bar = page.listView()->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());

        // Both rects are mapped into page coordinates so the overlap and containment tests compare
        // like with like.
        const QRect buttonRect(button->mapTo(&page, QPoint(0, 0)), button->size());
        const QRect barRect(bar->mapTo(&page, QPoint(0, 0)), bar->size());
        QVERIFY(!buttonRect.intersects(barRect));
        QVERIFY(page.rect().contains(buttonRect));
        // Text, its padding and the menu arrow all fit within the button.
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(text < button->width(), qPrintable(QStringLiteral("%1 >= %2").arg(text).arg(button->width())));
        QVERIFY2(button->width() >= button->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(button->width()).arg(button->sizeHint().width())));
        // The menu half at the right end is part of the button, drawn on the
        // bar's blue with a thin arrow, not an opaque light block over the
        // end of the text and the border.
        const QImage shot = page.grab(buttonRect).toImage();
        // Scans the 18 columns ending two pixels from the right edge, leaving 3 pixels top and
        // bottom, and counts pixels with lightness above 180. For a button 30 px high that is 18 x
        // 24 = 432 pixels, so fewer than 108 may be light.
        int light = 0;
        int total = 0;
        for (int x = shot.width() - 20; x < shot.width() - 2; ++x) {
            for (int y = 3; y < shot.height() - 3; ++y) {
                ++total;
                if (shot.pixelColor(x, y).lightness() > 180)
                    ++light;
            }
        }
        QVERIFY2(light * 4 < total, qPrintable(QStringLiteral("%1 of %2 light").arg(light).arg(total)));
    }

    void showsSnapshotAndBackCloses()
    {
        QList<PushRecord> records;
        // 500 records with every seventh flagged as an alarm.
        for (int i = 0; i < 500; ++i)
            records.append({QDateTime::currentMSecsSinceEpoch(), QStringLiteral("m%1").arg(i), i % 7 == 0, QStringLiteral("A")});
        PushRecordPage page(records);
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Changing the caller's list after construction must not reach the page, which keeps its
        // own copy.
        records.prepend({QDateTime::currentMSecsSinceEpoch(), QStringLiteral("later"), false, QStringLiteral("B")});
        QCOMPARE(page.model()->rowCount(), 500);   // does not follow the list
        // Rendering a full page of rows must yield an image.
        const QImage shot = page.grab().toImage();
        QVERIFY(!shot.isNull());
        auto *back = page.findChild<QToolButton *>(QStringLiteral("pushRecordBack"));
        QVERIFY(back);
        // The back button closes the page, leaving it hidden.
        back->click();
        QVERIFY(!page.isVisible());
    }
};

QTEST_MAIN(TestPushRecord)
#include "tst_pushrecord.moc"
