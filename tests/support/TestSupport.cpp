#include "TestSupport.h"

#include <QStandardPaths>

#include "app/AppConfig.h"
#include "net/ApiService.h"
#include "storage/SecretStore.h"

namespace {
QMutex logMutex;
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
    PlatformStorage::resetForTest();
    auto *storage = new MemoryStorage();
    PlatformStorage::instance().init(std::unique_ptr<StorageImpl>(storage));
    SecretStore::replaceInstance(new MemorySecretStore());
    AppConfig::resetForTest();
    ApiService::resetInstance();
    globals::setLanguage(QStringLiteral("CN"));
    return storage;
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
