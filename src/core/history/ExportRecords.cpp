#include "history/ExportRecords.h"

#include <QJsonDocument>

#include <algorithm>

#include "history/HistoryDecoding.h"

qint64 ExportRecords::timeOf(const QJsonObject &record)
{
    for (QLatin1String key : {QLatin1String("c"), QLatin1String("timestamp")}) {
        const QJsonValue v = record.value(key);
        if (history::isIntegral(v))
            return qint64(v.toDouble());
    }
    return 0;
}

void ExportRecords::merge(const QList<QJsonObject> &records)
{
    const qsizetype before = _records.size();
    for (const QJsonObject &record : records) {
        // Object keys are written sorted, so equal records give equal text.
        QByteArray key = QJsonDocument(record).toJson(QJsonDocument::Compact);
        if (_seen.contains(key))
            continue;
        _seen.insert(std::move(key));
        _records.append(record);
    }
    if (_records.size() == before)
        return;
    const auto byTime = [](const QJsonObject &a, const QJsonObject &b) { return timeOf(a) < timeOf(b); };
    // The held part is sorted already: sort the newcomers and merge them in.
    const auto middle = _records.begin() + before;
    std::stable_sort(middle, _records.end(), byTime);
    std::inplace_merge(_records.begin(), middle, _records.end(), byTime);
}

void ExportRecords::clear()
{
    _records.clear();
    _seen.clear();
}
