#include "app/Startup.h"

#include "app/PasswordGate.h"
#include "net/ApiService.h"
#include "storage/PlatformStorage.h"
#include "util/Log.h"

QCoro::Task<StartupResult> runStartupSequence()
{
    StartupResult result;

    if (!PlatformStorage::instance().isInitialised())
        PlatformStorage::instance().init();
    result.steps << QStringLiteral("storage");

    QString error;
    std::optional<AppConfig> config = AppConfig::loadConfig(&error);
    if (!config) {
        result.error = error;
        logLine(QStringLiteral("Startup: packaged netconfig.json unreadable: ") + error);
        co_return result;
    }
    result.steps << QStringLiteral("config");

    const QString channel = AppConfig::loadCommunicationMode();
    result.steps << QStringLiteral("channel");
    const std::optional<QString> gatewayId = AppConfig::loadCurrentCloudGatewayId();
    result.steps << QStringLiteral("cloudGateway");
    co_await ApiService::instance().loadCredentials();
    result.steps << QStringLiteral("credentials");

    AppConfig::setCurrentChannel(channel);
    if (gatewayId && !gatewayId->isEmpty())
        AppConfig::setCurrentCloudGatewayId(*gatewayId);
    result.steps << QStringLiteral("route");

    // The gate check already travels over the operator's channel.
    result.gate = co_await getPasswordConfigFromServer();
    result.steps << QStringLiteral("gate");
    config->systemName = result.gate.systemName;
    result.config = *config;
    // Only a clear "off" skips the gate; an unknown answer is retried there.
    result.showPasswordGate = result.gate.protection != PasswordConfig::Protection::Off;
    result.ok = true;
    co_return result;
}
