#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "net/ReplyValue.h"

class QTimer;
class ApiService;
class Session;

// What the host being shown says about itself: its system name (from the
// gate check's "get_sps") and the push switch stored on it (its own
// "get_sp"). Nothing when the name's reply is not a settings map or the
// switch's is an error (host down, refused, garbled).
struct HostIdentity
{
    QString systemName;
    bool pushEnabled = false;
};
std::optional<HostIdentity> hostIdentityFromReplies(const ReplyValue &settingsReply, const ReplyValue &switchReply);

// Keeps the console in step with the host it shows. For every route (at
// start and after each change of address, channel or cloud gateway) it asks
// the host for its name and push switch, and while the host does not
// answer it asks again, so a console started with the host down comes alive
// once the host does. An answer of a route already left is dropped.
class HostLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultRetryMs = 5000;

    HostLink(Session &session, ApiService &api, QObject *parent = nullptr);

    void setRetryIntervalMs(int ms);
    // Starts reading for the current route (again, when already answered);
    // from then on every change of route is read as well.
    void start();
    // Reads again at once when waiting for the host.
    void retryNow();

    bool answered() const { return _answered; }
    bool waiting() const;
    const HostIdentity &identity() const { return _identity; }

signals:
    // The host of the current route answered.
    void identityRead(const HostIdentity &identity);
    // The host of the current route did not answer; `problem` says why.
    void unanswered(const QString &problem);

private:
    QCoro::Task<void> _read();

    Session &_session;
    ApiService &_api;
    QTimer *_retry;
    HostIdentity _identity;
    bool _started = false;
    bool _answered = false;
    bool _loggedSilence = false;
    bool _reading = false;
    quint64 _readingRoute = 0;
};
