#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "app/Globals.h"
#include "event/EventBus.h"
#include "storage/CredentialObfuscator.h"
#include "storage/PlatformStorage.h"

// Preferences kept in memory, with a switch that makes the store unavailable.
class MemoryStorage : public StorageImpl
{
public:
    explicit MemoryStorage(bool available = true) : available(available) {}
    bool init() override { return available; }
    std::optional<QString> getString(const QString &key) override
    {
        if (!available || !values.contains(key))
            return std::nullopt;
        return values.value(key);
    }
    void setString(const QString &key, const QString &value) override
    {
        if (available)
            values.insert(key, value);
    }
    void remove(const QString &key) override
    {
        if (available)
            values.remove(key);
    }

    bool available;
    QHash<QString, QString> values;
};

// A clean process state for one test: test-mode standard paths, fresh
// in-memory preferences and credential store, no current route, Chinese.
// Returns the storage so tests can inspect or seed it.
MemoryStorage *resetConsoleState();

// Collects debug log lines while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &fragment) const;
    void clear();
};

// Records every snack bar and dialog the core asks for.
class RecordingNotifier : public Notifier
{
public:
    void showSnackBar(const SnackBarRequest &request, QObject *screen) override
    {
        snacks.append(request);
    }
    void showMiddleDialog(const QString &message, QObject *screen) override { dialogs.append(message); }

    QList<SnackBarRequest> snacks;
    QStringList dialogs;
};

// Records the route changes announced on EventBus::instance() into
// `events` as "lan:<ip>", "gateway" and "mode", for as long as the returned
// subscriptions live.
std::vector<Subscription> recordRouteEvents(QStringList *events);

// A deployment file's settings for `lanIp`, named "n", whose default cloud
// account `userName` / `password` is hidden with `key` as a site would ship it.
QJsonObject deploymentWithDefaultAccount(const QString &lanIp, const QString &userName, const QString &password,
                                         const ObfuscationKey &key);

// Writes a deployment for `lanIp` whose default cloud account is
// site-admin / site-pass to `path` and loads it as the console's
// configuration. Fails the calling test (QVERIFY) when that does not work.
void loadDeploymentWithDefaultAccount(const QString &path, const QString &lanIp);

#include <memory>

#include "HostSimulator.h"

// A simulator on `address` (127.0.0.N) with no automatic pushes. Fails the
// calling test (QVERIFY) when it cannot start; returns null then.
std::unique_ptr<HostSimulator> startSimulator(const QString &address, quint16 cloudPort = 0);
