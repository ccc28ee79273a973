#include "alarm/JournalExport.h"

#include <QJsonValue>

#include "app/Globals.h"

namespace journalexport {
namespace {

const QString TimeKey = QStringLiteral("time");
const QString DeviceKey = QStringLiteral("device");
const QString StateKey = QStringLiteral("state");
const QString MessageKey = QStringLiteral("message");
const QString ConsoleKey = QStringLiteral("console");

QStringList cells(const QJsonObject &o)
{
    const std::optional<JournalEvent> event = journalEventFromName(o.value(StateKey).toString());
    return {o.value(TimeKey).toString(), o.value(DeviceKey).toString(), event ? eventText(*event) : QString(),
            o.value(MessageKey).toString(), o.value(ConsoleKey).toString()};
}

} // namespace

QString eventText(JournalEvent e)
{
    switch (e) {
    case JournalEvent::Raised:
        return globals::tr(QStringLiteral("报警"), QStringLiteral("Alarm"));
    case JournalEvent::Cleared:
        return globals::tr(QStringLiteral("恢复"), QStringLiteral("Cleared"));
    case JournalEvent::Acknowledged:
        return globals::tr(QStringLiteral("已确认"), QStringLiteral("Acknowledged"));
    }
    return {};
}

QString messageText(const JournalEntry &e)
{
    // Rows found in the host's log afterwards say so: nobody heard them live.
    const QString message = e.origin == JournalOrigin::Outage
                                ? e.message
                                      + globals::tr(QStringLiteral("（断线期间的报警，重连后取回）"),
                                                    QStringLiteral(" (while disconnected, fetched after reconnecting)"))
                                : e.message;
    if (e.event != JournalEvent::Raised || e.repeats <= 1)
        return message;
    return message
           + globals::tr(QStringLiteral("（反复 %1 次，最近 %2）"), QStringLiteral(" (%1 times, last %2)"))
                 .arg(e.repeats)
                 .arg(e.lastTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

report::ReportTable table()
{
    report::ReportTable t;
    t.title = globals::tr(QStringLiteral("报警日志"), QStringLiteral("Alarm journal"));
    t.headers = QStringList{globals::tr(QStringLiteral("时间"), QStringLiteral("Time")),
                            globals::tr(QStringLiteral("设备"), QStringLiteral("Device")),
                            globals::tr(QStringLiteral("状态"), QStringLiteral("State")),
                            globals::tr(QStringLiteral("信息"), QStringLiteral("Message")),
                            globals::tr(QStringLiteral("确认控制台"), QStringLiteral("Acknowledged by"))};
    t.columnWidths = {{0, 1.6}, {1, 1.4}, {2, 0.8}, {3, 2.4}, {4, 1.2}};
    t.pdfRow = cells;
    t.sheetHeaders = t.headers;
    t.sheetRow = cells;
    return t;
}

QJsonObject record(const JournalEntry &e)
{
    QJsonObject o;
    o.insert(TimeKey, e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    o.insert(DeviceKey, e.device);
    o.insert(StateKey, journalEventName(e.event));
    o.insert(MessageKey, messageText(e));
    o.insert(ConsoleKey, e.console);
    return o;
}

QList<QJsonObject> records(const QList<JournalEntry> &entries)
{
    QList<QJsonObject> out;
    out.reserve(entries.size());
    for (const JournalEntry &e : entries)
        out.append(record(e));
    return out;
}

QString fileName(const QDateTime &now)
{
    return QStringLiteral("alarm_journal_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".xlsx");
}

} // namespace journalexport
