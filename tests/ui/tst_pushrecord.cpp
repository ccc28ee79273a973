#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include "TestSupport.h"
#include "pages/PushRecordPage.h"

class TestPushRecord : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConsoleState(); }

    void emptyList()
    {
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
        QTest::newRow("CN") << QStringLiteral("CN") << QStringLiteral("最近500条推送记录")
                            << QStringLiteral("设备：A-01") << QStringLiteral("内容：温度过高")
                            << QStringLiteral("时间：2024-03-05 08:07:09");
        QTest::newRow("EN") << QStringLiteral("EN") << QStringLiteral("Latest 500 push records")
                            << QStringLiteral("Device：A-01") << QStringLiteral("Content：温度过高")
                            << QStringLiteral("Time：2024-03-05 08:07:09");
    }

    void rows()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, addressLine);
        QFETCH(QString, contentLine);
        QFETCH(QString, timeLine);
        globals::setLanguage(language);
        const QList<PushRecord> records{
            {QDateTime(QDate(2024, 3, 5), QTime(8, 7, 9)), QStringLiteral("温度过高"), true, QStringLiteral("A-01")},
            {QDateTime(QDate(2024, 3, 5), QTime(8, 7, 1)), QStringLiteral("推送已连接"), false, QStringLiteral("动环主机")},
        };
        PushRecordPage page(records);
        QCOMPARE(page.titleText(), title);
        QCOMPARE(page.model()->rowCount(), 2);
        const QModelIndex first = page.model()->index(0);
        QCOMPARE(first.data(PushRecordModel::AddressLineRole).toString(), addressLine);
        QCOMPARE(first.data(PushRecordModel::ContentLineRole).toString(), contentLine);
        QCOMPARE(first.data(PushRecordModel::TimeLineRole).toString(), timeLine);
        QVERIFY(first.data(PushRecordModel::IsAlarmRole).toBool());
        QVERIFY(!page.model()->index(1).data(PushRecordModel::IsAlarmRole).toBool());
    }

    void showsSnapshotAndBackCloses()
    {
        QList<PushRecord> records;
        for (int i = 0; i < 500; ++i)
            records.append({QDateTime::currentDateTime(), QStringLiteral("m%1").arg(i), i % 7 == 0, QStringLiteral("A")});
        PushRecordPage page(records);
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        records.prepend({QDateTime::currentDateTime(), QStringLiteral("later"), false, QStringLiteral("B")});
        QCOMPARE(page.model()->rowCount(), 500);   // does not follow the list
        const QImage shot = page.grab().toImage();
        QVERIFY(!shot.isNull());
        auto *back = page.findChild<QToolButton *>(QStringLiteral("pushRecordBack"));
        QVERIFY(back);
        back->click();
        QVERIFY(!page.isVisible());
    }
};

QTEST_MAIN(TestPushRecord)
#include "tst_pushrecord.moc"
