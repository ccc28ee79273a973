#pragma once

#include <QString>

#include <functional>

// The host's own commands that the main window offers: restarting the host
// or its web service, and telling it the operator's language. Restarts and
// the language notice travel over the push connection as text commands; the
// language is also stored on the host as a setting. Widgets call these and
// never spell a command themselves.
class ApiService;
class LatestWriteQueue;

class HostControlApi
{
public:
    // `sendPushText` sends one text over the push connection; false when
    // there is none (the command is then not sent).
    // The language setting goes through `writes` to `api`.
    HostControlApi(ApiService &api, LatestWriteQueue &writes, std::function<bool(const QString &)> sendPushText);

    bool restartHost();
    bool restartWeb();
    // Stores the language on the host (quick changes reach it in order,
    // newest last) and, over an open push connection, tells its screens.
    void setLanguage(const QString &language);

    // The text commands, for readers of the push protocol.
    static QString restartHostCommand();
    static QString restartWebCommand();
    static QString languageCommand(const QString &language);

private:
    ApiService &_api;
    LatestWriteQueue &_writes;
    std::function<bool(const QString &)> _send;
};
