#include "alarm/OutageRecovery.h"

#include <QJsonValue>
#include <QPointer>
#include <QUuid>

#include "alarm/AlarmAnnunciator.h"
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
                state.pending.append(Period{gap.time, gap.lastTime, gap.episode});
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
}

void OutageRecovery::linkUp()
{
    HostState &state = _hosts[_host];
    if (!state.down)
        return;
    state.down = false;
    if (state.downSince.isValid())
        addPeriod(state, state.downSince.addMSecs(-_marginMs), now().addMSecs(_marginMs));
    else if (!state.activityKnown)
        state.firstUp = now();
    state.downSince = QDateTime();
    // Every reconnect ends in a pass (an empty one says so at once); before
    // the journal has told where the last run ended, the pass waits for it.
    if (state.activityKnown)
        startPass();
}

void OutageRecovery::addPeriod(HostState &state, const QDateTime &from, const QDateTime &to)
{
    if (from < to)
        state.pending.append(Period{from, to, {}});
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
    return e;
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

QCoro::Task<int> OutageRecovery::fetchPeriod(QString host, Period period)
{
    QPointer<OutageRecovery> self(this);
    QList<QJsonObject> rows;
    bool ok = _fetcher != nullptr;
    QString error = ok ? QString() : QStringLiteral("no alarm log");
    int expected = 1;
    for (int page = 0; ok && page < expected; ++page) {
        report::AlarmLogQuery query;
        query.fromMillis = period.from.toMSecsSinceEpoch();
        query.toMillis = period.to.toMSecsSinceEpoch();
        query.pageIndex = page;
        query.pageSize = PageSize;
        const report::RowsPage reply = co_await _fetcher(query);
        if (!self)
            co_return -1;
        if (reply.outcome == report::RowsPage::Outcome::Failed) {
            ok = false;
            error = reply.error;
            break;
        }
        if (reply.outcome == report::RowsPage::Outcome::NoData)
            break;
        if (page == 0)
            // The first answer fixes the walk (a log growing meanwhile must
            // not keep it going), and host data never makes it endless.
            expected = int(qMin<qint64>((reply.total + PageSize - 1) / PageSize, MaxRowsPerPeriod / PageSize));
        rows.append(reply.rows);
        if (reply.rows.isEmpty())
            break;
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
            _journal.append(gapRow(*p));
        }
        co_return -1;
    }

    QList<JournalEntry> entries;
    entries.reserve(rows.size());
    for (const QJsonObject &row : std::as_const(rows)) {
        const std::optional<qint64> t = rowTime(row);
        if (!t || *t < period.from.toMSecsSinceEpoch() || *t > period.to.toMSecsSinceEpoch())
            continue;
        JournalEntry e;
        e.time = QDateTime::fromMSecsSinceEpoch(*t);
        e.lastTime = e.time;
        e.deviceId = row.value(QLatin1String("deviceId")).toString();
        e.device = _labeler ? _labeler(row) : QString();
        if (e.device.isEmpty()) {
            const QString name = row.value(QLatin1String("deviceName")).toString().trimmed();
            const QString address = row.value(QLatin1String("address")).toString();
            e.device = (name.isEmpty() ? e.deviceId : name) + QStringLiteral(" (") + address + QLatin1Char(')');
        }
        e.kind = AlarmKind::Value;
        e.event = JournalEvent::Raised;
        e.message = row.value(QLatin1String("alarmMessage")).toString().trimmed();
        e.episode = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.origin = JournalOrigin::Outage;
        entries.append(std::move(e));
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
            _journal.append(gapRow(*p));
        }
        co_return -1;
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
    }
    _annunciator.announceFetched(*added);
    co_return int(added->size());
}
