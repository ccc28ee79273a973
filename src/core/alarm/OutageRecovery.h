#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <coroutine>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "alarm/AlarmTypes.h"
#include "report/ReportApi.h"

class AlarmAnnunciator;
class AlarmJournal;

// The push socket is the only way an alarm reaches the console, and the
// host does not replay what it pushed while nobody listened; it does keep
// them in its alarm log. This remembers, per host, when the push link went
// down and came back, and after every reconnect (and at start-up, for the
// time since the journal's last row) reads every page of the host's alarm
// log for that period into the journal: once each, with their own times,
// announced in one notice. A period whose fetch failed is kept and tried
// again with the next reconnect; until then the journal shows it as
// unknown, never as quiet.
class OutageRecovery : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Milliseconds on a clock that never steps: how long the link was down
    // must not change when someone sets the wall clock meanwhile.
    using MonotonicClock = std::function<qint64()>;
    // One page of the host's alarm log (the current route's host).
    using PageFetcher = std::function<QCoro::Task<report::RowsPage>(report::AlarmLogQuery query)>;

    // The host's own function pages by 50.
    static constexpr int PageSize = 50;
    // Host data is untrusted: a period yields at most this many rows (the
    // newest; a gap row says how many older ones were not fetched), read
    // in at most this many pages.
    static constexpr int MaxRowsPerPeriod = 20000;
    static constexpr int MaxPagesPerPeriod = 2 * MaxRowsPerPeriod / PageSize;
    // A loss is noticed late (a missed heartbeat) and the host's clock is
    // not ours: a period starts and ends this much wider.
    static constexpr qint64 DefaultMarginMs = 60 * 1000;
    // At start-up the journal's last row may be old: look back no further.
    static constexpr qint64 MaxStartupLookBackMs = 7LL * 24 * 60 * 60 * 1000;

    struct Period
    {
        QDateTime from;
        QDateTime to;
        QString gapEpisode;   // the journal's gap row of it, once a fetch failed
        // The log is read from this far above `to` (what a host clock
        // ahead of ours puts there); none for the part a bound left, whose
        // end is the oldest row already taken.
        qint64 aboveMs = 0;
    };

    OutageRecovery(AlarmJournal &journal, AlarmAnnunciator &annunciator, QObject *parent = nullptr);
    ~OutageRecovery() override;

    void setFetcher(PageFetcher fetcher) { _fetcher = std::move(fetcher); }
    void setClock(Clock clock) { _clock = std::move(clock); }
    void setMonotonicClock(MonotonicClock clock);
    void setMarginMs(qint64 ms) { _marginMs = qMax<qint64>(0, ms); }
    // Host labels for rows the host logged (its name and address); unset,
    // the annunciator's labeler names them as it names live alarms.
    void setLabeler(std::function<QString(const QJsonObject &row)> labeler) { _labeler = std::move(labeler); }

    // The journal now belongs to `host` (start-up, another host): the time
    // since its last row and its open gaps wait for the next connection.
    void setHost(const QString &host);
    QString host() const { return _host; }
    // The push link to the current host went down / came back.
    void linkDown();
    void linkUp();

    // Periods of the current host still to fetch.
    QList<Period> pending() const { return _hosts.value(_host).pending; }
    bool isFetching() const { return _running; }

signals:
    // One pass over the pending periods ended (at least one follows every
    // reconnect): rows added to the journal, periods still unknown.
    void passFinished(int added, int stillUnknown);

private:
    struct HostState
    {
        bool down = true;              // no connection seen yet counts as down
        QDateTime downSince;           // invalid: unknown (the journal is asked)
        qint64 downMonotonic = -1;     // when it went down this run, if it did
        QList<Period> pending;
        bool activityKnown = false;    // the journal's last row was read
        QDateTime firstUp;             // came up before that answer
    };
    QCoro::Task<> run();
    QCoro::Task<int> fetchPeriod(QString host, Period period);
    // The journal's answer to the merge a pass waits for.
    struct MergeAnswer;
    void answerMerge(std::optional<QList<JournalEntry>> added);
    void addPeriod(HostState &state, const QDateTime &from, const QDateTime &to);
    void startPass();
    JournalEntry gapRow(const Period &period) const;
    void announceGap(const JournalEntry &row);
    QDateTime now() const { return _clock(); }
    QString labelOf(const QJsonObject &row) const;

    AlarmJournal &_journal;
    AlarmAnnunciator &_annunciator;
    PageFetcher _fetcher;
    Clock _clock;
    MonotonicClock _monotonic;
    std::function<QString(const QJsonObject &)> _labeler;
    qint64 _marginMs = DefaultMarginMs;
    QString _host;
    QHash<QString, HostState> _hosts;
    bool _running = false;
    bool _again = false;
    std::coroutine_handle<> _mergeWaiter;
    std::optional<QList<JournalEntry>> _merged;
    bool _mergeAnswered = false;
    bool _closing = false;
};
