#include "app/Startup.h"

#include "app/PasswordGate.h"
#include "app/Session.h"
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

    Route stored = Session::instance().route();
    stored.channel = AppConfig::loadCommunicationMode();
    result.steps << QStringLiteral("channel");
    const std::optional<QString> gatewayId = AppConfig::loadCurrentCloudGatewayId();
    if (gatewayId && !gatewayId->isEmpty())
        stored.cloudGatewayId = *gatewayId;
    result.steps << QStringLiteral("cloudGateway");
    const quint64 route = Session::instance().routeNumber();
    co_await ApiService::instance().loadCredentials();
    result.steps << QStringLiteral("credentials");

    // One announcement for channel and gateway together, and none over a
    // route chosen while the keychain answered.
    if (Session::instance().isCurrent(route))
        Session::instance().setRoute(stored);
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
