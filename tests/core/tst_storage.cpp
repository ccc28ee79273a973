/*
 * Checks the storage layer in two forms: a PlatformStorage wrapper that LocalStorageHelper reads
 * and writes through once init has handed it a backend, and a FileStorageBackend that keeps values
 * in a file. The wrapper cases each build their own in-memory backend, one of them unavailable, so
 * no test sees another's values. Together they fix the rules that an unwritten key reads as
 * std::nullopt while an empty string is a stored value, that failures stay silent, and that a
 * second init is refused.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"
#include "storage/PlatformStorage.h"

class TestStorage : public QObject
{
    Q_OBJECT
private slots:
    // Each case has its own preferences object: nothing is shared with
    // another test or reset behind its back.
    void absentKeyReadsNothingButEmptyTextIsAValue()
    {
        PlatformStorage storage;
        QVERIFY(storage.init(std::make_unique<MemoryStorage>()));
        // A key never written reads as std::nullopt, unlike the empty string stored under "k" just
        // below.
        QCOMPARE(LocalStorageHelper::get(storage, QStringLiteral("never")), std::nullopt);
        LocalStorageHelper::set(storage, QStringLiteral("k"), QString());
        QCOMPARE(LocalStorageHelper::get(storage, QStringLiteral("k")), std::optional<QString>(QString()));
        // Removing twice shows that removing an absent key is a no-op; afterwards "k" reads as
        // nullopt again.
        LocalStorageHelper::remove(storage, QStringLiteral("k"));
        LocalStorageHelper::remove(storage, QStringLiteral("k"));   // absent: no error
        QCOMPARE(LocalStorageHelper::get(storage, QStringLiteral("k")), std::nullopt);
    }

    void unavailableStoreIsSilent()
    {
        PlatformStorage storage;
        // The init result is not checked here; set, get and remove on the unavailable backend must
        // simply not fail the test, and get yields nothing.
        storage.init(std::make_unique<MemoryStorage>(false));
        LocalStorageHelper::set(storage, QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(LocalStorageHelper::get(storage, QStringLiteral("a")), std::nullopt);
        LocalStorageHelper::remove(storage, QStringLiteral("a"));
    }

    void useBeforeInitIsSilent()
    {
        PlatformStorage storage;
        // Without init, the helper calls must do nothing, and get must return nullopt.
        QVERIFY(!storage.isInitialised());
        LocalStorageHelper::set(storage, QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(LocalStorageHelper::get(storage, QStringLiteral("a")), std::nullopt);
        LocalStorageHelper::remove(storage, QStringLiteral("a"));
    }

    void secondInitFailsAndFirstImplementationStays()
    {
        PlatformStorage storage;
        // A raw pointer is kept so the test can look inside the first backend after the unique_ptr
        // hands ownership to storage; it stays valid while storage lives.
        auto *first = new MemoryStorage();
        QVERIFY(storage.init(std::unique_ptr<StorageImpl>(first)));
        QString error;
        // The second init must return false and fill the optional error text, and the write below
        // must then land in the first backend.
        QVERIFY(!storage.init(std::make_unique<MemoryStorage>(), &error));
        QVERIFY(!error.isEmpty());
        LocalStorageHelper::set(storage, QStringLiteral("x"), QStringLiteral("1"));
        QCOMPARE(first->values.value(QStringLiteral("x")), QStringLiteral("1"));
    }

    // Two preferences objects are two stores: what one holds, the other
    // does not see (the console and each test have their own).
    void separateStoresDoNotShareValues()
    {
        PlatformStorage one;
        PlatformStorage other;
        QVERIFY(one.init(std::make_unique<MemoryStorage>()));
        QVERIFY(other.init(std::make_unique<MemoryStorage>()));
        LocalStorageHelper::set(one, QStringLiteral("app_lan_ip"), QStringLiteral("127.0.0.5"));
        QCOMPARE(LocalStorageHelper::get(one, QStringLiteral("app_lan_ip")), std::optional<QString>(QStringLiteral("127.0.0.5")));
        QCOMPARE(LocalStorageHelper::get(other, QStringLiteral("app_lan_ip")), std::nullopt);
    }

    void desktopStoreSurvivesReopening()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        // Quotes, a comma and non-ASCII characters check that a value comes back from the file
        // unchanged.
        const QString json = QStringLiteral("[{\"ip\":\"127.0.0.5\",\"name\":\"一楼, 机房\"}]");
        {
            // The inner scope destroys this backend before the file is reopened, so the second
            // instance reads only what the first left on disk.
            FileStorageBackend store(path);
            QVERIFY(store.init());
            store.setString(QStringLiteral("app_gateway_list"), json);
            store.setString(QStringLiteral("empty"), QString());
        }
        FileStorageBackend reopened(path);
        QCOMPARE(reopened.getString(QStringLiteral("app_gateway_list")), std::optional<QString>(json));
        QCOMPARE(reopened.getString(QStringLiteral("empty")), std::optional<QString>(QString()));
        QCOMPARE(reopened.getString(QStringLiteral("missing")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
