/*
 * Turns the main window's host commands into push texts sent through the injected function. The
 * language is first stored through the write queue and then announced.
 */
#include "net/HostControlApi.h"

#include "net/GatewayLanApi.h"
#include "net/LatestWriteQueue.h"

HostControlApi::HostControlApi(ApiService &api, LatestWriteQueue &writes,
                               std::function<bool(const QString &)> sendPushText)
    : _api(api)
    , _writes(writes)
    , _send(std::move(sendPushText))
{
}

QString HostControlApi::restartHostCommand()
{
    return QStringLiteral("web-cmd=restart-host");
}

QString HostControlApi::restartWebCommand()
{
    return QStringLiteral("web-cmd=restart-termux");
}

QString HostControlApi::languageCommand(const QString &language)
{
    return QStringLiteral("web-cmd=update-system-info-language=") + language;
}

bool HostControlApi::restartHost()
{
    // With no send function set, this answers false and sends nothing.
    return _send && _send(restartHostCommand());
}

bool HostControlApi::restartWeb()
{
    return _send && _send(restartWebCommand());
}

void HostControlApi::setLanguage(const QString &language)
{
    // Fire-and-forget; the host's copy is a courtesy for its own screens.
    ApiService &api = _api;
    // Every language write shares one queue key, so quick changes collapse to the newest. language
    // is captured by value; api is captured by reference and must outlive the write.
    _writes.submit(QStringLiteral("set_sp:language"), [&api, language] {
        return LatestWriteQueue::ignoreReply(HostSettings::setSp(api, QStringLiteral("language"), language));
    });
    if (_send)
        _send(languageCommand(language));
}
