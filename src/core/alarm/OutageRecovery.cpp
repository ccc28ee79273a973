#include "alarm/OutageRecovery.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QSet>
#include <QPointer>
#include <QUuid>

#include <numeric>

#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmCondition.h"
#include "alarm/AlarmJournal.h"
#include "app/Globals.h"
#include "util/Log.h"

namespace {

QString periodText(const QDateTime &from, const QDateTime &to)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return from.toString(format) + QStringLiteral(" – ") + to.toString(format);
}

// A logged row's time: an integer number of milliseconds, as the log sends
// it; anything else has no time to file it under.
std::optional<qint64> rowTime(const QJsonObject &row)
{
    const QJsonValue v = row.value(QLatin1String("timestamp"));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

} // namespace

OutageRecovery::OutageRecovery(AlarmJournal &journal, AlarmAnnunciator &annunciator, QObject *parent)
    : QObject(parent), _journal(journal), _annunciator(annunciator), _clock([] { return QDateTime::currentDateTime(); })
{
    setMonotonicClock(nullptr);
}

void OutageRecovery::setMonotonicClock(MonotonicClock clock)
{
    if (clock) {
        _monotonic = std::move(clock);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    _monotonic = [timer] { return timer.elapsed(); };
}

OutageRecovery::~OutageRecovery()
{
    // A pass waiting for the journal's merge ends now: its answer would
    // come back to nobody. Resumed here, it sees _closing and touches
    // nothing else.
    _closing = true;
    if (std::coroutine_handle<> waiter = std::exchange(_mergeWaiter, {}))
        waiter.resume();
}

struct OutageRecovery::MergeAnswer
{
    OutageRecovery *recovery;
    bool await_ready() const noexcept { return recovery->_mergeAnswered; }
    void await_suspend(std::coroutine_handle<> waiter) { recovery->_mergeWaiter = waiter; }
    void await_resume() const noexcept {}
};

void OutageRecovery::answerMerge(std::optional<QList<JournalEntry>> added)
{
    _merged = std::move(added);
    _mergeAnswered = true;
    if (std::coroutine_handle<> waiter = std::exchange(_mergeWaiter, {}))
        waiter.resume();
}

void OutageRecovery::setHost(const QString &host)
{
    // Nobody listens to the previous host from now on: coming back to it
    // later is a reconnect like any other.
    if (!_host.isEmpty() && _host != host)
        linkDown();
    _host = host;
    HostState &state = _hosts[host];
    if (state.activityKnown)
        return;
    // Asked now, before any row of this run reaches the file, so "the last
    // row" is the last one of the previous run.
    QPointer<OutageRecovery> self(this);
    _journal.lastActivity([self, host](const QDateTime &last, const QList<JournalEntry> &gaps) {
        if (!self)
            return;
        HostState &state = self->_hosts[host];
        state.activityKnown = true;
        for (const JournalEntry &gap : gaps) {
            const bool known = std::any_of(state.pending.cbegin(), state.pending.cend(),
                                           [&gap](const Period &p) { return p.gapEpisode == gap.episode; });
            if (!known && gap.lastTime.isValid())
                state.pending.append(Period{gap.time, gap.lastTime, gap.episode, AlarmJournal::MaxClockSkewMs});
        }
        if (last.isValid()) {
            const QDateTime start = std::max(last, self->now().addMSecs(-MaxStartupLookBackMs));
            if (state.down)
                state.downSince = start;
            else if (state.firstUp.isValid())
                self->addPeriod(state, start.addMSecs(-self->_marginMs), state.firstUp.addMSecs(self->_marginMs));
        }
        state.firstUp = QDateTime();
        if (!state.down && host == self->_host)
            self->startPass();
    });
}

void OutageRecovery::linkDown()
{
    HostState &state = _hosts[_host];
    if (state.down)
        return;
    state.down = true;
    state.downSince = now();
    state.downMonotonic = _monotonic();
}

void OutageRecovery::linkUp()
{
    HostState &state = _hosts[_host];
    if (!state.down)
        return;
    state.down = false;
    const QDateTime up = now();
    if (state.downMonotonic >= 0) {
        // Placed back from now by how long it lasted: a wall clock set back
        // (or forward) meanwhile neither empties nor stretches the period.
        const qint64 lasted = std::max<qint64>(0, _monotonic() - state.downMonotonic);
        addPeriod(state, up.addMSecs(-lasted - _marginMs), up.addMSecs(_marginMs));
    } else if (state.downSince.isValid())
        addPeriod(state, state.downSince.addMSecs(-_marginMs), up.addMSecs(_marginMs));
    else if (!state.activityKnown)
        state.firstUp = now();
    state.downSince = QDateTime();
    state.downMonotonic = -1;
    // Every reconnect ends in a pass (an empty one says so at once); before
    // the journal has told where the last run ended, the pass waits for it.
    if (state.activityKnown)
        startPass();
}

void OutageRecovery::addPeriod(HostState &state, const QDateTime &from, const QDateTime &to)
{
    if (from < to)
        state.pending.append(Period{from, to, {}, AlarmJournal::MaxClockSkewMs});
}

void OutageRecovery::startPass()
{
    if (_running) {
        _again = true;
        return;
    }
    run();
}

JournalEntry OutageRecovery::gapRow(const Period &period) const
{
    JournalEntry e;
    e.time = period.from;
    e.lastTime = period.to;
    e.device = globals::tr(QStringLiteral("动环主机 %1"), QStringLiteral("Host %1")).arg(_host);
    e.kind = AlarmKind::Link;
    e.event = JournalEvent::Raised;
    e.message = globals::tr(QStringLiteral("期间报警未能取回"), QStringLiteral("alarms for this period could not be fetched"))
                + QStringLiteral(" (") + periodText(period.from, period.to) + QLatin1Char(')');
    e.episode = period.gapEpisode;
    e.origin = JournalOrigin::Gap;
    e.condition = QString::fromLatin1(alarmcondition::Gap);
    return e;
}

// A period nobody can read as quiet: journalled, and counted as an alarm
// until acknowledged.
void OutageRecovery::announceGap(const JournalEntry &row)
{
    _journal.append(row);
    _annunciator.trackGap(row);
}

QCoro::Task<> OutageRecovery::run()
{
    _running = true;
    QPointer<OutageRecovery> self(this);
    int added = 0;
    do {
        _again = false;
        const QString host = _host;
        const QList<Period> periods = _hosts.value(host).pending;
        for (const Period &period : periods) {
            const HostState state = _hosts.value(host);
            // The link went down again, or another host: the next
            // reconnect to this one tries what is left.
            if (_host != host || state.down)
                break;
            const int n = co_await fetchPeriod(host, period);
            if (!self || _closing)
                co_return;
            added += std::max(0, n);
        }
    } while (_again);
    _running = false;
    const QList<Period> left = _hosts.value(_host).pending;
    emit passFinished(added, int(std::count_if(left.cbegin(), left.cend(),
                                               [](const Period &p) { return !p.gapEpisode.isEmpty(); })));
}

QString OutageRecovery::labelOf(const QJsonObject &row) const
{
    const QString deviceId = row.value(QLatin1String("deviceId")).toString();
    const QString address = row.value(QLatin1String("address")).toString();
    QString label = _labeler ? _labeler(row) : QString();
    if (label.isEmpty() && _annunciator.labeler())
        label = _annunciator.labeler()(AlarmSubject::of(deviceId, address));
    if (label.isEmpty()) {
        const QString name = row.value(QLatin1String("deviceName")).toString().trimmed();
        label = (name.isEmpty() ? deviceId : name) + QStringLiteral(" (") + address + QLatin1Char(')');
    }
    return label;
}

QCoro::Task<int> OutageRecovery::fetchPeriod(QString host, Period period)
{
    QPointer<OutageRecovery> self(this);
    QList<JournalEntry> entries;
    bool ok = _fetcher != nullptr;
    QString error = ok ? QString() : QStringLiteral("no alarm log");

    // The log comes newest first, and alarms raised while it is read go to
    // its top and push everything down a place: page numbers alone would
    // skip rows. So each page is asked for below the oldest row taken so
    // far (a time cursor), which nothing new can reach; rows at exactly
    // that time already taken are counted so the next page starts after
    // them. The top starts above the period's end by what the host's clock
    // may be ahead of ours: what lies beyond the reconnect was heard live,
    // and the journal keeps each alarm once.
    const qint64 from = period.from.toMSecsSinceEpoch();
    qint64 cursor = period.to.toMSecsSinceEpoch() + period.aboveMs;
    qsizetype atCursor = 0;          // rows of the log at `cursor` already walked past
    QSet<QString> kept;              // device, text and time of the rows taken
    qint64 notFetched = 0;           // older rows the bound left in the log
    QString bound;                   // why they were left
    for (int page = 0; ok; ++page) {
        if (page >= MaxPagesPerPeriod) {
            bound = globals::tr(QStringLiteral("超过 %1 页").arg(MaxPagesPerPeriod),
                                QStringLiteral("more than %1 pages").arg(MaxPagesPerPeriod));
            break;
        }
        report::AlarmLogQuery query;
        query.fromMillis = from;
        query.toMillis = cursor;
        query.pageIndex = int(atCursor / PageSize);
        query.pageSize = PageSize;
        const report::RowsPage reply = co_await _fetcher(query);
        if (!self)
            co_return -1;
        if (reply.outcome == report::RowsPage::Outcome::Failed) {
            ok = false;
            error = reply.error;
            break;
        }
        if (reply.outcome == report::RowsPage::Outcome::NoData || reply.rows.isEmpty())
            break;
        // Host data: a page may hold far more rows than asked for; only
        // what the bound allows is looked at.
        const qint64 before = qint64(query.pageIndex) * PageSize;
        qsizetype walked = 0;
        qint64 oldest = cursor;
        qsizetype atOldest = 0;
        int fresh = 0;
        for (const QJsonObject &row : reply.rows) {
            ++walked;
            const std::optional<qint64> t = rowTime(row);
            if (!t || *t < from || *t > cursor)
                continue;
            if (*t < oldest) {
                oldest = *t;
                atOldest = 0;
            }
            if (*t == oldest)
                ++atOldest;
            const QString message = row.value(QLatin1String("alarmMessage")).toString().trimmed();
            const QString deviceId = row.value(QLatin1String("deviceId")).toString();
            const QString key = deviceId + QChar(0) + message + QChar(0) + QString::number(*t);
            if (kept.contains(key))
                continue;
            if (entries.size() >= MaxRowsPerPeriod) {
                bound = globals::tr(QStringLiteral("一个时段超过 %1 条").arg(MaxRowsPerPeriod),
                                    QStringLiteral("more than %1 in one period").arg(MaxRowsPerPeriod));
                --walked;   // this one is left too
                break;
            }
            kept.insert(key);
            ++fresh;
            JournalEntry e;
            e.time = QDateTime::fromMSecsSinceEpoch(*t);
            e.lastTime = e.time;
            e.deviceId = deviceId;
            e.device = labelOf(row);
            e.kind = AlarmKind::Value;
            e.event = JournalEvent::Raised;
            e.message = message;
            e.condition = alarmcondition::fromHostText(message);
            e.episode = QUuid::createUuid().toString(QUuid::WithoutBraces);
            e.origin = JournalOrigin::Outage;
            entries.append(std::move(e));
        }
        if (!bound.isEmpty()) {
            notFetched = std::max<qint64>(reply.total - before - walked, reply.rows.size() - walked);
            break;
        }
        // Nothing new: the host has nothing older to give (or will not).
        // A short page is the last one below the cursor.
        if (fresh == 0 || reply.rows.size() < PageSize)
            break;
        atCursor = oldest < cursor ? atOldest : before + atOldest;
        cursor = oldest;
        notFetched = std::max<qint64>(0, reply.total - before - walked);
    }
    if (_host != host)
        co_return -1;

    auto pendingOf = [this, &host]() -> QList<Period> & { return _hosts[host].pending; };
    auto find = [&]() -> Period * {
        for (Period &p : pendingOf())
            if (p.from == period.from && p.to == period.to)
                return &p;
        return nullptr;
    };
    if (!ok) {
        logLine(QStringLiteral("Alarm: the alarm log for ") + periodText(period.from, period.to)
                + QStringLiteral(" could not be fetched: ") + error);
        Period *p = find();
        if (p && p->gapEpisode.isEmpty()) {
            p->gapEpisode = QStringLiteral("gap-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            announceGap(gapRow(*p));
        }
        co_return -1;
    }

    // The journal answers through a member the destructor also resumes: a
    // window closed during the merge ends the pass at once. Waiting on a
    // signal of this object, or on an answer posted through the event loop,
    // would strand the pass for good when the recovery or the application
    // goes before the answer is delivered.
    _merged.reset();
    _mergeAnswered = false;
    QPointer<OutageRecovery> answerTo(this);
    _journal.mergeFetched(entries, _marginMs, [answerTo](std::optional<QList<JournalEntry>> result) {
        if (answerTo)
            answerTo->answerMerge(std::move(result));
    });
    co_await MergeAnswer{this};
    if (_closing || _host != host)
        co_return -1;
    const std::optional<QList<JournalEntry>> added = std::exchange(_merged, std::nullopt);
    if (!added) {
        // The journal could not take them: the period stays to be fetched.
        Period *p = find();
        if (p && p->gapEpisode.isEmpty()) {
            p->gapEpisode = QStringLiteral("gap-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            announceGap(gapRow(*p));
        }
        co_return -1;
    }
    // The bound was reached: what is older than the oldest row taken stays
    // unknown, said so in a gap row of its own (counted as an alarm
    // nobody has acknowledged), and the next reconnect reads on from there.
    std::optional<Period> rest;
    if (!bound.isEmpty()) {
        const qint64 oldestKept = std::accumulate(entries.cbegin(), entries.cend(), period.to.toMSecsSinceEpoch(),
                                                  [](qint64 m, const JournalEntry &e) { return std::min(m, e.time.toMSecsSinceEpoch()); });
        rest = Period{period.from, QDateTime::fromMSecsSinceEpoch(std::max(from, oldestKept)),
                      QStringLiteral("gap-") + QUuid::createUuid().toString(QUuid::WithoutBraces), 0};
        logLine(QStringLiteral("Alarm: %1 logged alarms of %2 not fetched: %3")
                    .arg(notFetched)
                    .arg(periodText(rest->from, rest->to), bound));
    }
    if (Period *p = find()) {
        if (!p->gapEpisode.isEmpty()) {
            JournalEntry closed = gapRow(*p);
            closed.origin = JournalOrigin::GapFetched;
            closed.message = globals::tr(QStringLiteral("断线期间的报警已取回：%1 条"), QStringLiteral("alarms while disconnected fetched: %1"))
                                 .arg(added->size())
                             + QStringLiteral(" (") + periodText(p->from, p->to) + QLatin1Char(')');
            _journal.append(closed);
        }
        pendingOf().removeIf([&period](const Period &q) { return q.from == period.from && q.to == period.to; });
        if (rest && rest->from < rest->to) {
            JournalEntry gap = gapRow(*rest);
            gap.message = globals::tr(QStringLiteral("%1 条报警未能取回（%2）：%3"), QStringLiteral("%1 alarms not fetched (%2): %3"))
                              .arg(notFetched)
                              .arg(periodText(rest->from, rest->to), bound);
            announceGap(gap);
            pendingOf().append(*rest);
        }
    }
    _annunciator.announceFetched(*added);
    co_return int(added->size());
}
