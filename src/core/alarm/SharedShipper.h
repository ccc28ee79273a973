#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

#include "alarm/AlarmTypes.h"

class JournalReplica;
class QSqlDatabase;
struct RemoteAck;

// Hands the queue of the journal files (their shared_outbox) to the shared
// journal, on a thread and connections of its own: a database that stalls
// or refuses holds up only this, never the journal's own writes, queries or
// shutdown. Every method but the atomics runs on the shipper's thread.
class SharedShipper : public QObject
{
public:
    explicit SharedShipper(std::unique_ptr<JournalReplica> replica);
    ~SharedShipper() override;

    // A journal file whose queue is shipped from now on.
    void addFile(const QString &path);
    void setRetryMs(int ms) { _retryMs = ms; }

    // Hands every queued row of every file over, oldest first. After a
    // failure it waits for the retry interval unless `force`.
    bool ship(bool force, bool check);
    // Unacknowledged alarms per host key from the shared journal; false
    // when it does not answer.
    bool counts(QHash<QString, int> *counts);

    // Rows the server refused for their content, set aside (all files).
    int refused() const { return _refused; }
    // Rows waiting, as of the last pass.
    int queued() const { return _queued; }

    // Asks a pass in progress to stop after its current statement (any
    // thread): shutdown waits for nothing more.
    void stop() { _stopping = true; }

    // Another console acknowledged these episodes (rows added here).
    std::function<void(QStringList episodes, int rows)> remoteAcked;

private:
    QSqlDatabase fileDb(const QString &path);
    bool shipFile(const QString &path, QString *error);
    bool syncAcks(QString *error);
    void pullAcks(const QList<qint64> &ids);
    void applyRemoteAcks(const QList<RemoteAck> &acks);
    void logOnce(const QString &text);

    std::unique_ptr<JournalReplica> _replica;
    QHash<QString, QString> _files;   // path -> connection name
    int _retryMs = 5000;
    bool _failed = false;
    QElapsedTimer _sinceFailure;
    QString _lastLogged;
    std::atomic<bool> _stopping{false};
    std::atomic<int> _refused{0};
    std::atomic<int> _queued{0};
};
