#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>

// Every record received since a detail page opened, for export and print:
// each record once, in time order. Paging back and forth or querying an
// overlapping range brings the same records again; a report that listed
// them twice would misstate what happened.
class ExportRecords
{
public:
    // Adds the records not held yet and keeps the whole list in time order
    // ("c" for samples, "timestamp" for alarms; equal times keep arrival order).
    void merge(const QList<QJsonObject> &records);
    const QList<QJsonObject> &records() const { return _records; }
    qsizetype size() const { return _records.size(); }
    void clear();

    // The record's time in ms, 0 when it has none.
    static qint64 timeOf(const QJsonObject &record);

private:
    QList<QJsonObject> _records;
    QSet<QByteArray> _seen;
};
