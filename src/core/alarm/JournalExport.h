#pragma once

#include <QByteArray>
#include <QList>

#include "alarm/AlarmTypes.h"

// Stand-in export of journal rows as CSV (UTF-8 with BOM, so spreadsheet
// programs read the Chinese texts). To be replaced by the console's
// spreadsheet writer once that is available; the rows and columns stay the
// same.
namespace journalexport {

// The state column as the operator reads it.
QString eventText(JournalEvent event);

QByteArray toCsv(const QList<JournalEntry> &rows);

} // namespace journalexport
