#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "net/ReplyValue.h"
#include "util/SingleInstance.h"

// The single entry point for host function calls. It picks the route from
// the current channel at the moment of each call, so a channel or address
// change takes effect with the next call. It never fails: transport errors
// come back as ReplyValue errors.
class ApiService : public QObject, public SingleInstance<ApiService>
{
    Q_OBJECT
public:
    explicit ApiService(QObject *parent = nullptr);
    ~ApiService() override;

    QCoro::Task<ReplyValue> invokeFunctions(const QString &functionId,
                                            const QJsonObject &properties,
                                            const QString &gateway = QString());

    QCoro::Task<ReplyValue> _invokeFunctionsLan(const QString &functionId,
                                                const QJsonObject &properties);
    QCoro::Task<ReplyValue> _invokeFunctionsCloud(const QString &functionId,
                                                  const QJsonObject &properties,
                                                  const QString &gateway);

    // Cloud account held for the cloud channel.
    QCoro::Task<void> loadCredentials();
    QCoro::Task<void> setCredentials(const QString &userName, const QString &password);
    QString userName() const { return _userName; }
    bool hasPassword() const { return !_password.isEmpty(); }

    // LAN requests get no limit from the host protocol; this keeps a dead
    // host from holding a caller forever. 0 disables it.
    void setLanTimeoutMs(int ms) { _lanTimeoutMs = ms; }
    int lanTimeoutMs() const { return _lanTimeoutMs; }

    static QByteArray encodeUriComponent(const QString &text);

private:
    QString _userName;
    QString _password;
    int _lanTimeoutMs = 30000;
};
