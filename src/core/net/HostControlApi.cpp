#include "net/HostControlApi.h"

#include "net/HostSettings.h"
#include "net/LatestWriteQueue.h"

HostControlApi::HostControlApi(std::function<bool(const QString &)> sendPushText)
    : _send(std::move(sendPushText))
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
    return _send && _send(restartHostCommand());
}

bool HostControlApi::restartWeb()
{
    return _send && _send(restartWebCommand());
}

void HostControlApi::setLanguage(const QString &language)
{
    // Fire-and-forget; the host's copy is a courtesy for its own screens.
    LatestWriteQueue::instance().submit(QStringLiteral("set_sp:language"), [language] {
        return LatestWriteQueue::ignoreReply(HostSettings::setSp(QStringLiteral("language"), language));
    });
    if (_send)
        _send(languageCommand(language));
}
