#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "alarm/AlarmTypes.h"

class QThread;
class QTimer;
class AlarmJournalWorker;
class JournalReplica;
class SharedShipper;

// What the journal view asks for. Every part is optional.
struct JournalFilter
{
    QString device;                       // part of the device name
    QDateTime from;                       // inclusive
    QDateTime to;                         // inclusive
    std::optional<JournalEvent> event;
    std::optional<JournalOrigin> origin;
    QString deviceId;                     // exactly this device id
    QString episode;                      // exactly this episode
    int offset = 0;                       // rows skipped, newest first
    int limit = 5000;                     // newest first; 0 or less: every matching row
};

// One page of a query and how many rows match in all.
struct JournalPage
{
    QList<JournalEntry> rows;
    int total = 0;
};

// The lasting record of alarms, their clearing and their acknowledgement,
// one SQLite file per host. Writes are collected on the UI thread and handed
// in batches to a worker thread that owns its own database connection, so a
// burst of thousands of alarms never waits on the disk in the UI thread.
//
// The journal never loses rows quietly: a file that cannot be opened or
// written (a read-only folder, a full disk) turns the journal unhealthy,
// which the window shows, and the rows wait in memory (up to MaxBacklog)
// until a retry finds the file writable again.
//
// The file keeps about the newest MaxRows rows; older ones go first, except
// the rows of an alarm nobody has acknowledged yet.
//
// Consoles of a control room may share a journal on a database server (a
// JournalReplica, see SharedJournal.h). The file stays this console's record
// and its queue: each row is queued in the same transaction and handed to
// the shared journal in order, so a server that is away costs nothing but
// time. Acknowledgements other consoles make come back as
// remoteAcknowledged, already recorded here.
class AlarmJournal : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRows = 100000;
    static constexpr int BatchSize = 500;
    static constexpr int FlushDelayMs = 100;
    static constexpr int DefaultRetryMs = 5000;
    // How often a shared journal is asked whether it still answers (and
    // the queue handed over) while nothing else happens.
    static constexpr int DefaultSharedCheckMs = 5000;
    // Rows held in memory while the file cannot be written; beyond this the
    // oldest go (and the journal says how many).
    static constexpr int MaxBacklog = 50000;
    // Host texts are untrusted: longer ones are cut before they are stored.
    static constexpr int MaxDeviceChars = 256;
    static constexpr int MaxMessageChars = 2000;
    // Open episodes read back at most (the annunciator's bound, and one
    // more so that it knows when some were left out).
    static constexpr int MaxOpenEpisodes = 100001;

    // `directory` holds one journal file per host; empty: the per-user data
    // folder.
    explicit AlarmJournal(QString directory = QString(), QObject *parent = nullptr);
    ~AlarmJournal() override;

    // Switches to the journal of `hostKey` (any text naming the host);
    // pending writes go to the previous host's file first. Says `opening`
    // at once and then `openEpisodesLoaded` with what is open there.
    void open(const QString &hostKey);
    // Reads the open episodes of the current host again.
    void readOpenEpisodes();
    QString hostKey() const { return _hostKey; }
    // The file that holds `hostKey`'s journal. The key never becomes part of
    // the path as text, so no host name can point the file elsewhere.
    QString filePathFor(const QString &hostKey) const;

    void setMaxRows(int rows);   // tests use a small bound
    void setMaxBacklog(int rows);   // likewise
    void setRetryMs(int ms);

    // Shares the journal from now on; null: this console's file only.
    void setReplica(std::unique_ptr<JournalReplica> replica);
    bool isShared() const { return _shared; }
    // Shared, and the last attempt reached the shared journal.
    bool isSharedReachable() const { return _shared && _sharedReachable; }
    void setSharedCheckMs(int ms);

    // A raised or cleared row of an episode already written updates that
    // row (a repeat count, the latest clearing) instead of adding one.
    void append(JournalEntry entry);
    // Hands pending entries to the worker now.
    void flush();
    // Tries a file that failed again now (the retry timer does this too).
    void retryNow();
    // Flushes and waits until the worker has written everything handed to
    // it. For shutdown and tests; never on a UI path.
    void waitForWrites();

    // Alarms found in the host's alarm log after an outage (origin Outage,
    // each with the host's time). A row is one alarm of its device and
    // condition: it is not added again when the journal has it fetched
    // already at the same host time, nor when a live row answers for it.
    // Live rows carry this console's time, so the offset between the two
    // clocks is measured from the rows (what most pairs of one alarm agree
    // on, up to MaxClockSkewMs); a live row then answers for at most one
    // fetched row, the nearest within `liveToleranceMs` of that offset.
    // Rows waiting for the file are written first. `done` (on this
    // object's thread) gets the rows added, with their ids, or nothing when
    // the file could not take them.
    static constexpr qint64 MaxClockSkewMs = 15LL * 60 * 1000;
    using MergeDone = std::function<void(std::optional<QList<JournalEntry>>)>;
    void mergeFetched(QList<JournalEntry> rows, qint64 liveToleranceMs, MergeDone done);
    // The newest time journalled for the current host (invalid when the
    // journal is empty) and its periods still unknown (open gap rows).
    using ActivityDone = std::function<void(QDateTime last, QList<JournalEntry> openGaps)>;
    void lastActivity(ActivityDone done);

    // How many alarms nobody has acknowledged, for each of `hostKeys` (the
    // keys open() takes): from the shared journal when there is one and it
    // answers, otherwise from each host's file here (a host without a file
    // has none). Runs on the worker; `done` is called on this object's
    // thread with the counts and whether they came from the shared journal.
    using CountsDone = std::function<void(QHash<QString, int> counts, bool fromShared)>;
    void unacknowledgedCounts(const QStringList &hostKeys, CountsDone done);

    // Runs on the worker; `done` is called on this object's thread.
    void query(const JournalFilter &filter, std::function<void(JournalPage)> done);
    // Blocking query for tests and the benchmark: the rows of the page.
    QList<JournalEntry> queryNow(const JournalFilter &filter);
    JournalPage queryPageNow(const JournalFilter &filter);

    int pendingCount() const { return _pending.size(); }
    QString lastError() const;
    // False while rows cannot reach the file.
    bool isHealthy() const { return _healthy; }
    // Why it is not.
    enum class Trouble { None, File, SharedUnreachable };
    Trouble trouble() const { return _trouble; }
    // Rows waiting in memory for the file (as of the last batch).
    int backlog() const { return _backlog; }
    // Rows queued for the shared journal, and rows it refused (kept here,
    // set aside), as of the last shipping pass.
    int sharedQueued() const { return _sharedQueued; }
    int sharedRefused() const { return _sharedRefused; }

signals:
    // A batch reached the file.
    void batchWritten(int rows);
    void healthChanged(bool healthy);
    // Another console acknowledged the alarms of these episodes; their rows
    // here say so already.
    void remoteAcknowledged(const QStringList &episodes);
    // open() switched to `hostKey`; its open episodes follow.
    void opening(const QString &hostKey);
    // The open episodes of `hostKey` (oldest first); `ok` false when the file
    // could not be read (then the list holds nothing).
    void openEpisodesLoaded(const QString &hostKey, const QList<OpenEpisode> &episodes, bool ok);
    // A gap row of the current host was written: rows this console could
    // not keep (a full disk dropped them from the backlog, a bounded queue,
    // dropped pushes), said in the journal as an alarm of its own (origin
    // Gap, condition "gap", time .. lastTime the period, the message how
    // many and why). The annunciator counts it until acknowledged. Anyone
    // writing such a row through the worker announces it here.
    void gapRecorded(const JournalEntry &row);

private:
    void onBatchResult(bool fileOk, int written, int backlog);
    // Shipping runs on its own thread; these run on this object's.
    void requestShip(bool force, bool check);
    void onShipResult(bool ok, int queued, int refused);
    void onSharedGap(const JournalEntry &gap);
    void stopShipper();

    void announceGaps(const QList<std::pair<QString, JournalEntry>> &gaps);

    QString _directory;
    QString _hostKey;
    quint64 _openGeneration = 0;
    QThread *_thread;
    AlarmJournalWorker *_worker;
    QTimer *_flushTimer;
    QTimer *_retryTimer;
    QTimer *_sharedTimer;
    QThread *_shipThread = nullptr;
    SharedShipper *_shipper = nullptr;
    std::atomic<bool> _shipRequested{false};
    QStringList _shipFiles;
    int _sharedQueued = 0;
    int _sharedRefused = 0;
    bool _fileOk = true;
    bool _shared = false;
    bool _sharedReachable = false;
    Trouble _trouble = Trouble::None;
    QList<JournalEntry> _pending;
    bool _healthy = true;
    int _backlog = 0;
};
