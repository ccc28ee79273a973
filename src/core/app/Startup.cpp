#include "app/Startup.h"

#include "app/AppContext.h"
#include "app/PasswordGate.h"
#include "app/Session.h"
#include "net/ApiService.h"
#include "storage/PlatformStorage.h"
#include "util/Log.h"

QCoro::Task<StartupResult> runStartupSequence(AppContext context, int gatePatienceMs)
{
    StartupResult result;
    PlatformStorage &storage = *context.storage;
    Session &session = *context.session;
    ApiService &api = *context.api;

    if (!storage.isInitialised())
        storage.init();
    result.steps << QStringLiteral("storage");

    QString error;
    std::optional<AppConfig> config = context.deployment->load(storage, session, &error);
    if (!config) {
        result.error = error;
        logLine(QStringLiteral("Startup: packaged netconfig.json unreadable: ") + error);
        co_return result;
    }
    result.steps << QStringLiteral("config");

    result.steps << QStringLiteral("channel") << QStringLiteral("cloudGateway");
    co_await loadAccountThenRestoreRoute(session, api, storage);
    result.steps << QStringLiteral("credentials") << QStringLiteral("route");

    // The gate check already travels over the operator's channel. A host
    // that does not answer in time is left to the gate, which goes by what
    // that host last said and keeps asking.
    const QString host = gatememory::hostKey(session.route());
    result.gate = co_await gateAnswerWithin(askHostGate(api, storage), host, gatePatienceMs);
    result.steps << QStringLiteral("gate");
    config->systemName = result.gate.systemName;
    result.config = *config;
    // Only a clear "off" skips the gate.
    result.showPasswordGate = result.gate.protection != PasswordConfig::Protection::Off;
    result.ok = true;
    co_return result;
}

Route storedRoute(PlatformStorage &storage, Route current)
{
    current.channel = AppConfig::loadCommunicationMode(storage);
    if (const std::optional<QString> gatewayId = AppConfig::loadCurrentCloudGatewayId(storage); gatewayId && !gatewayId->isEmpty())
        current.cloudGatewayId = *gatewayId;
    return current;
}

QCoro::Task<void> loadAccountThenRestoreRoute(Session &session, ApiService &api, PlatformStorage &storage)
{
    const quint64 before = session.routeNumber();
    co_await api.loadCredentials();
    // Channel and gateway together: one announcement, never the stored
    // gateway over the previous channel.
    if (session.isCurrent(before))
        session.switchTo(storedRoute(storage, session.route()));
}
