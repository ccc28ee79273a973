#include "TestSupport.h"

#include <QDir>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include "app/AppConfig.h"
#include "app/Session.h"
#include "device/DeviceStore.h"
#include "event/Events.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include "net/LatestWriteQueue.h"
#include "storage/SecretStore.h"
#include "SharedNetworkExit.h"

namespace {
QMutex logMutex;
// The preferences of the current world. Kept beyond the test that made
// them: replies still on their way may write there.
std::unique_ptr<PlatformStorage> currentStorage;
std::vector<std::unique_ptr<PlatformStorage>> retiredStorage;
// The deployment of the current world; kept like the preferences.
std::unique_ptr<Deployment> currentDeployment;
std::vector<std::unique_ptr<Deployment>> retiredDeployments;

void newDeployment(const QString &besideProgram = QString(), const QString &packaged = QString())
{
    if (currentDeployment)
        retiredDeployments.push_back(std::move(currentDeployment));
    // An empty system-wide place: a test never reads a copy an installed
    // package left on the machine.
    currentDeployment = std::make_unique<Deployment>(Deployment::Places{besideProgram, packaged, QString()});
}

void buildApi()
{
    sharednetwork::closeBeforeApplication();
    ApiService::replaceInstance(new ApiService(HttpService::instance(), Session::instance(), *currentStorage,
                                               SecretStore::instance(), *currentDeployment));
}
QStringList *capturedLines = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&logMutex);
        if (capturedLines)
            capturedLines->append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

MemoryStorage *resetConsoleState()
{
    QStandardPaths::setTestModeEnabled(true);
    // Alarm journals of earlier runs would make a window started now look
    // back at the host's alarm log since then: every test starts without.
    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    for (const QString &file : data.entryList({QStringLiteral("alarm-journal-*.sqlite*")}, QDir::Files))
        data.remove(file);
    // The services that hold on to others go first.
    LatestWriteQueue::resetInstance();
    ApiService::resetInstance();
    if (currentStorage)
        retiredStorage.push_back(std::move(currentStorage));
    currentStorage = std::make_unique<PlatformStorage>();
    auto *storage = new MemoryStorage();
    currentStorage->init(std::unique_ptr<StorageImpl>(storage));
    SecretStore::replaceInstance(new MemorySecretStore());
    newDeployment();
    // As in the console: the session's route events reach the bus.
    Session::replaceInstance(new Session(EventBus::instance()));
    buildApi();
    LatestWriteQueue::replaceInstance(new LatestWriteQueue(Session::instance()));
    globals::setLanguage(QStringLiteral("CN"));
    return storage;
}

PlatformStorage &testStorage()
{
    if (!currentStorage)
        resetConsoleState();
    return *currentStorage;
}

AppContext testContext()
{
    AppContext context;
    context.api = &ApiService::instance();
    context.http = &HttpService::instance();
    context.bus = &EventBus::instance();
    context.devices = &DeviceStore::instance();
    context.session = &Session::instance();
    context.sendPushText = [](const QString &) { return false; };
    context.writes = &LatestWriteQueue::instance();
    context.secrets = &SecretStore::instance();
    context.storage = &testStorage();
    context.deployment = &testDeployment();
    return context;
}

Deployment &testDeployment()
{
    if (!currentDeployment)
        resetConsoleState();
    return *currentDeployment;
}

Deployment &useDeploymentFiles(const QString &besideProgram, const QString &packaged)
{
    testStorage();
    ApiService::resetInstance();
    newDeployment(besideProgram, packaged);
    buildApi();
    return *currentDeployment;
}

// The world's services are installed as the single instances: the fixture
// is the one place of the tests that reaches them by that name.
ApiService &testApi() { return ApiService::instance(); }
Session &testSession() { return Session::instance(); }
DeviceStore &testDevices() { return DeviceStore::instance(); }
LatestWriteQueue &testWrites() { return LatestWriteQueue::instance(); }
HttpService &testHttp() { return HttpService::instance(); }
EventBus &testBus() { return EventBus::instance(); }
SecretStore &testSecrets() { return SecretStore::instance(); }

void installSecretStore(SecretStore *store)
{
    ApiService::resetInstance();
    SecretStore::replaceInstance(store);
    buildApi();
}

void switchLanIp(const QString &ip)
{
    Session &session = Session::instance();
    session.switchTo(session.route().withLanIp(ip));
}

void switchChannel(const QString &channel)
{
    Session &session = Session::instance();
    session.switchTo(session.route().withChannel(channel));
}

void switchCloudGateway(const QString &id)
{
    Session &session = Session::instance();
    session.switchTo(session.route().withCloudGateway(id));
}

LogCapture::LogCapture()
{
    QMutexLocker lock(&logMutex);
    capturedLines = new QStringList();
    previousHandler = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previousHandler);
    QMutexLocker lock(&logMutex);
    delete capturedLines;
    capturedLines = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&logMutex);
    return capturedLines ? *capturedLines : QStringList();
}

bool LogCapture::contains(const QString &fragment) const
{
    const QStringList all = lines();
    return std::any_of(all.cbegin(), all.cend(), [&](const QString &l) { return l.contains(fragment); });
}

void LogCapture::clear()
{
    QMutexLocker lock(&logMutex);
    if (capturedLines)
        capturedLines->clear();
}

std::vector<Subscription> recordRouteEvents(QStringList *events)
{
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(EventBus::instance().on<LanIpChangedEvent>(
        [events](const LanIpChangedEvent &e) { *events << QStringLiteral("lan:") + e.ip; }));
    subscriptions.push_back(EventBus::instance().on<CloudGatewayChangedEvent>(
        [events](const CloudGatewayChangedEvent &) { *events << QStringLiteral("gateway"); }));
    subscriptions.push_back(EventBus::instance().on<CommunicationModeChangedEvent>(
        [events](const CommunicationModeChangedEvent &) { *events << QStringLiteral("mode"); }));
    return subscriptions;
}

QJsonObject deploymentWithDefaultAccount(const QString &lanIp, const QString &userName, const QString &password,
                                         const ObfuscationKey &key)
{
    QJsonArray table;
    for (int v : key.table)
        table.append(v);
    QJsonObject account;
    account.insert(QStringLiteral("username"), CredentialObfuscator::obfuscate(userName, key));
    account.insert(QStringLiteral("password"), CredentialObfuscator::obfuscate(password, key));
    QJsonObject credentialKey;
    credentialKey.insert(QStringLiteral("table"), table);
    credentialKey.insert(QStringLiteral("multiplier"), key.multiplier);
    credentialKey.insert(QStringLiteral("increment"), key.increment);
    QJsonObject root;
    root.insert(QStringLiteral("lanip"), lanIp);
    root.insert(QStringLiteral("name"), QStringLiteral("n"));
    root.insert(QStringLiteral("defaultCloudAccount"), account);
    root.insert(QStringLiteral("credentialKey"), credentialKey);
    return root;
}

void loadDeploymentWithDefaultAccount(const QString &path, const QString &lanIp, const QString &cloudApiRoot)
{
    const ObfuscationKey key{{5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4}, 17, 3};
    QJsonObject root =
        deploymentWithDefaultAccount(lanIp, QStringLiteral("site-admin"), QStringLiteral("site-pass"), key);
    if (!cloudApiRoot.isEmpty())
        root.insert(QStringLiteral("cloudApiRoot"), cloudApiRoot);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(root).toJson());
    file.close();
    Deployment &deployment = useDeploymentFiles(path, path);
    QVERIFY(deployment.load(testStorage(), Session::instance()));
    QCOMPARE(deployment.defaultCloudUsername(), QStringLiteral("site-admin"));
}

std::unique_ptr<HostSimulator> startSimulator(const QString &address, quint16 cloudPort)
{
    auto sim = std::make_unique<HostSimulator>();
    HostSimulator::Options options;
    options.address = QHostAddress(address);
    options.cloudPort = cloudPort;
    options.pushIntervalMs = 0;
    QString error;
    if (!sim->start(options, &error)) {
        qWarning().noquote() << "simulator did not start on" << address << ":" << error;
        return nullptr;
    }
    return sim;
}
