#include "alarm/JournalExport.h"

#include "app/Globals.h"

namespace journalexport {
namespace {

// Quotes every field; a host text starting like a formula is prefixed so a
// spreadsheet program shows it instead of evaluating it.
QString field(QString text)
{
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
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

QByteArray toCsv(const QList<JournalEntry> &rows)
{
    QString out;
    out += QStringList{field(globals::tr(QStringLiteral("时间"), QStringLiteral("Time"))),
                       field(globals::tr(QStringLiteral("设备"), QStringLiteral("Device"))),
                       field(globals::tr(QStringLiteral("状态"), QStringLiteral("State"))),
                       field(globals::tr(QStringLiteral("信息"), QStringLiteral("Message"))),
                       field(globals::tr(QStringLiteral("确认控制台"), QStringLiteral("Acknowledged by")))}
               .join(QLatin1Char(','));
    out += QStringLiteral("\r\n");
    for (const JournalEntry &e : rows) {
        out += QStringList{field(e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), field(e.device),
                           field(eventText(e.event)), field(e.message), field(e.console)}
                   .join(QLatin1Char(','));
        out += QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

} // namespace journalexport
