#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "alarm/AlarmTypes.h"
#include "report/ReportTables.h"

// The alarm journal as a report: the same table shape every other export
// uses, so the journal leaves the console through the one spreadsheet
// writer (and could be printed the same way).
namespace journalexport {

// The state column as the operator reads it.
QString eventText(JournalEvent event);

// The message as the operator reads it: the host's message, and for an
// alarm that came back while unacknowledged, how often and when last.
QString messageText(const JournalEntry &entry);

// Title, captions and the cells of one row (time, device, state, message,
// acknowledging console). Texts follow the current language.
report::ReportTable table();

// One record per journal row, in the form table()'s row functions read.
QJsonObject record(const JournalEntry &entry);
QList<QJsonObject> records(const QList<JournalEntry> &entries);

// "alarm_journal_20260301_080000.xlsx"
QString fileName(const QDateTime &now);

} // namespace journalexport
