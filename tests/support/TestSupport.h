#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "app/AppContext.h"
#include "app/Deployment.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "event/EventBus.h"
#include "net/ApiService.h"
#include "net/LatestWriteQueue.h"
#include "storage/CredentialObfuscator.h"
#include "storage/PlatformStorage.h"
#include "storage/SecretStore.h"

class DeviceStore;
class HttpService;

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

// A fresh world for one test: test-mode standard paths, new in-memory
// preferences and credential store, a new session (no route) on the test
// bus, a new API service and write queue over them, no deployment read,
// Chinese. The fixture installs them as the services' single instances, so
// a test reaches them through instance() or through testContext(); the
// core itself only ever gets them handed in. Returns the preferences'
// backing store so tests can inspect or seed it.
MemoryStorage *resetConsoleState();

// The preferences of the current test world.
PlatformStorage &testStorage();
// The deployment of the current test world: nothing read yet, looked for
// in the default places but never the machine's system-wide copy.
Deployment &testDeployment();
// A new deployment of the world that looks for its file at these places
// (nothing read yet); the API service is built again over it. Call it
// before taking testContext().
Deployment &useDeploymentFiles(const QString &besideProgram, const QString &packaged);
// Every service of the current test world, as main() hands them out.
AppContext testContext();
// One service of the current test world each.
ApiService &testApi();
Session &testSession();
DeviceStore &testDevices();
LatestWriteQueue &testWrites();
HttpService &testHttp();
EventBus &testBus();
SecretStore &testSecrets();
// Takes ownership of `store` as the world's credential store; the API
// service is built again over it (it keeps the store it was built with).
void installSecretStore(SecretStore *store);

// The current route of the test world moved one part at a time, each with
// one announcement, as an operator's single change would.
void switchLanIp(const QString &ip);
void switchChannel(const QString &channel);
void switchCloudGateway(const QString &id);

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
// configuration, with `cloudApiRoot` as its platform (none when empty). The
// API service is built again over it. Fails the calling test (QVERIFY) when
// that does not work.
void loadDeploymentWithDefaultAccount(const QString &path, const QString &lanIp,
                                      const QString &cloudApiRoot = QString());

#include <memory>

#include "HostSimulator.h"

// A simulator on `address` (127.0.0.N) with no automatic pushes. Fails the
// calling test (QVERIFY) when it cannot start; returns null then.
std::unique_ptr<HostSimulator> startSimulator(const QString &address, quint16 cloudPort = 0);
