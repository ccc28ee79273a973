#include "history/HistoricalDataModel.h"

#include <QDateTime>

#include "history/HistoryDecoding.h"

std::optional<HistoricalDataModel> HistoricalDataModel::fromJson(const QJsonObject &record)
{
    const QJsonValue c = record.value(QLatin1String("c"));
    const QJsonValue h = record.value(QLatin1String("h"));
    const QJsonValue t = record.value(QLatin1String("t"));
    if (!history::isIntegral(c) || !h.isDouble() || !t.isDouble())
        return std::nullopt;
    return HistoricalDataModel{qint64(c.toDouble()), h.toDouble(), t.toDouble()};
}

std::optional<HistoricalDataModel> HistoricalDataModel::fromAlarmJson(const QJsonObject &record)
{
    const QJsonValue timestamp = record.value(QLatin1String("timestamp"));
    if (!history::isIntegral(timestamp) || !record.value(QLatin1String("alarmMessage")).isString())
        return std::nullopt;
    return HistoricalDataModel{qint64(timestamp.toDouble()), 0.0, 0.0};
}

QString HistoricalDataModel::formattedTime() const
{
    return QDateTime::fromMSecsSinceEpoch(time).toLocalTime().toString(QStringLiteral("HH:mm"));
}

namespace {

template <class Read>
std::optional<QList<HistoricalDataModel>> modelsOf(const QList<QJsonObject> &records, Read read)
{
    QList<HistoricalDataModel> models;
    models.reserve(records.size());
    for (const QJsonObject &record : records) {
        const std::optional<HistoricalDataModel> model = read(record);
        if (!model)
            return std::nullopt;
        models.append(*model);
    }
    return models;
}

} // namespace

std::optional<QList<HistoricalDataModel>> modelsFromRecords(const QList<QJsonObject> &records)
{
    return modelsOf(records, &HistoricalDataModel::fromJson);
}

std::optional<QList<HistoricalDataModel>> modelsFromAlarmRecords(const QList<QJsonObject> &records)
{
    return modelsOf(records, &HistoricalDataModel::fromAlarmJson);
}
