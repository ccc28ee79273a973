#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"
#include "storage/PlatformStorage.h"

class TestStorage : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConsoleState(); }

    void absentKeyReadsNothingButEmptyTextIsAValue()
    {
        QCOMPARE(LocalStorageHelper::get(QStringLiteral("never")), std::nullopt);
        LocalStorageHelper::set(QStringLiteral("k"), QString());
        QCOMPARE(LocalStorageHelper::get(QStringLiteral("k")), std::optional<QString>(QString()));
        LocalStorageHelper::remove(QStringLiteral("k"));
        LocalStorageHelper::remove(QStringLiteral("k"));   // absent: no error
        QCOMPARE(LocalStorageHelper::get(QStringLiteral("k")), std::nullopt);
    }

    void unavailableStoreIsSilent()
    {
        PlatformStorage::resetForTest();
        PlatformStorage::instance().init(std::make_unique<MemoryStorage>(false));
        LocalStorageHelper::set(QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(LocalStorageHelper::get(QStringLiteral("a")), std::nullopt);
        LocalStorageHelper::remove(QStringLiteral("a"));
    }

    void useBeforeInitIsSilent()
    {
        PlatformStorage::resetForTest();
        LocalStorageHelper::set(QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(LocalStorageHelper::get(QStringLiteral("a")), std::nullopt);
    }

    void secondInitFailsAndFirstImplementationStays()
    {
        PlatformStorage::resetForTest();
        auto *first = new MemoryStorage();
        QVERIFY(PlatformStorage::instance().init(std::unique_ptr<StorageImpl>(first)));
        QString error;
        QVERIFY(!PlatformStorage::instance().init(std::make_unique<MemoryStorage>(), &error));
        QVERIFY(!error.isEmpty());
        LocalStorageHelper::set(QStringLiteral("x"), QStringLiteral("1"));
        QCOMPARE(first->values.value(QStringLiteral("x")), QStringLiteral("1"));
    }

    void desktopStoreSurvivesReopening()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        const QString json = QStringLiteral("[{\"ip\":\"127.0.0.5\",\"name\":\"一楼, 机房\"}]");
        {
            _IOStorageImpl store(path);
            QVERIFY(store.init());
            store.setString(QStringLiteral("app_gateway_list"), json);
            store.setString(QStringLiteral("empty"), QString());
        }
        _IOStorageImpl reopened(path);
        QCOMPARE(reopened.getString(QStringLiteral("app_gateway_list")), std::optional<QString>(json));
        QCOMPARE(reopened.getString(QStringLiteral("empty")), std::optional<QString>(QString()));
        QCOMPARE(reopened.getString(QStringLiteral("missing")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
