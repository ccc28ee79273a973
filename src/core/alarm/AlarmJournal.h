#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "alarm/AlarmTypes.h"

class QThread;
class QTimer;
class AlarmJournalWorker;

// What the journal view asks for. Every part is optional.
struct JournalFilter
{
    QString device;                       // part of the device name
    QDateTime from;                       // inclusive
    QDateTime to;                         // inclusive
    std::optional<JournalEvent> event;
    int limit = 5000;                     // newest first
};

// The lasting record of alarms, their clearing and their acknowledgement,
// one SQLite file per host. Writes are collected on the UI thread and handed
// in batches to a worker thread that owns its own database connection, so a
// burst of thousands of alarms never waits on the disk in the UI thread.
// The file keeps the newest MaxRows rows; older ones go first.
class AlarmJournal : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRows = 100000;
    static constexpr int BatchSize = 500;
    static constexpr int FlushDelayMs = 100;
    // Host texts are untrusted: longer ones are cut before they are stored.
    static constexpr int MaxDeviceChars = 256;
    static constexpr int MaxMessageChars = 2000;

    // `directory` holds one journal file per host; empty: the per-user data
    // folder.
    explicit AlarmJournal(QString directory = QString(), QObject *parent = nullptr);
    ~AlarmJournal() override;

    // Switches to the journal of `hostKey` (any text naming the host);
    // pending writes go to the previous host's file first.
    void open(const QString &hostKey);
    QString hostKey() const { return _hostKey; }
    // The file that holds `hostKey`'s journal. The key never becomes part of
    // the path as text, so no host name can point the file elsewhere.
    QString filePathFor(const QString &hostKey) const;

    void setMaxRows(int rows);   // tests use a small bound

    void append(JournalEntry entry);
    // Hands pending entries to the worker now.
    void flush();
    // Flushes and waits until the worker has written everything handed to
    // it. For shutdown and tests; never on a UI path.
    void waitForWrites();

    // Runs on the worker; `done` is called on this object's thread.
    void query(const JournalFilter &filter, std::function<void(QList<JournalEntry>)> done);
    // Blocking query for tests and the benchmark.
    QList<JournalEntry> queryNow(const JournalFilter &filter);

    int pendingCount() const { return _pending.size(); }
    QString lastError() const;

signals:
    // A batch reached the file.
    void batchWritten(int rows);

private:
    QString _directory;
    QString _hostKey;
    QThread *_thread;
    AlarmJournalWorker *_worker;
    QTimer *_flushTimer;
    QList<JournalEntry> _pending;
};
