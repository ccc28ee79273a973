#include "report/IncidentReport.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>

#include "alarm/AlarmJournal.h"
#include "alarm/JournalExport.h"
#include "app/Globals.h"
#include "app/PasswordGate.h"
#include "bean/TimeRange.h"
#include "management/DeviceManagementApi.h"
#include "net/ApiService.h"
#include "report/ReportFormat.h"
#include "report/ReportTables.h"

namespace report {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(kTimeFormat);
}

QString tr(const char *chinese, const char *english)
{
    return globals::tr(chinese, english);
}

// Host text is untrusted: printable and bounded before it is laid out.
QString safe(const QString &text)
{
    return sanitizeCellText(text, 500);
}

QStringList safeRow(const QStringList &cells)
{
    QStringList out;
    out.reserve(cells.size());
    for (const QString &c : cells)
        out << safe(c);
    return out;
}

QString fetchFailure(const AllPages &pages)
{
    return tr("未能从主机取回：", "could not be fetched from the host: ") + safe(pages.error);
}

bool isTheAlarm(const QJsonObject &row, const IncidentRequest &r)
{
    if (row.value(QLatin1String("deviceId")).toString() != r.device.deviceDetail.id)
        return false;
    const std::optional<qint64> t = integerMillis(row.value(QLatin1String("timestamp")));
    if (!t || *t / 1000 != r.at.toMSecsSinceEpoch() / 1000)
        return false;
    return r.message.isEmpty() || row.value(QLatin1String("alarmMessage")).toString().trimmed() == r.message.trimmed();
}

} // namespace

QList<JournalEntry> pickTrail(const QList<JournalEntry> &rows, const QDateTime &at, const QString &message)
{
    const JournalEntry *best = nullptr;
    qint64 bestDistance = 0;
    for (const JournalEntry &e : rows) {
        if (e.event != JournalEvent::Raised || e.episode.isEmpty())
            continue;
        if (!message.isEmpty() && e.message.trimmed() != message.trimmed())
            continue;
        const qint64 distance = qAbs(e.time.msecsTo(at));
        if (distance > 60 * 1000)
            continue;
        if (!best || distance < bestDistance) {
            best = &e;
            bestDistance = distance;
        }
    }
    QList<JournalEntry> trail;
    if (!best)
        return trail;
    for (const JournalEntry &e : rows)
        if (e.episode == best->episode)
            trail.append(e);
    std::sort(trail.begin(), trail.end(), [](const JournalEntry &a, const JournalEntry &b) {
        return a.time == b.time ? a.id < b.id : a.time < b.time;
    });
    return trail;
}

QList<JournalEntry> incidentTrail(AlarmJournal &journal, const QString &deviceId, const QDateTime &at,
                                  const QString &message)
{
    JournalFilter near;
    near.deviceId = deviceId;
    near.event = JournalEvent::Raised;
    near.from = at.addSecs(-60);
    near.to = at.addSecs(60);
    near.limit = 0;
    const QList<JournalEntry> raised = pickTrail(journal.queryNow(near), at, message);
    if (raised.isEmpty())
        return {};
    JournalFilter episode;
    episode.episode = raised.first().episode;
    episode.limit = 0;
    return pickTrail(journal.queryNow(episode), at, message);
}

IncidentDocument buildIncident(const IncidentData &data)
{
    const IncidentRequest &r = data.request;
    const DeviceDetail &device = r.device.deviceDetail;
    IncidentDocument doc;
    doc.alarmAtMs = r.at.toMSecsSinceEpoch();
    doc.fromMs = doc.alarmAtMs - r.halfWindowMs;
    doc.toMs = doc.alarmAtMs + r.halfWindowMs;
    doc.title = tr("报警事件报告", "Alarm incident report");
    const QString stemDevice = QString(device.id).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")),
                                                          QStringLiteral("_"));
    doc.fileStem = QStringLiteral("incident_") + stemDevice.left(40) + QLatin1Char('_')
                   + r.at.toString(QStringLiteral("yyyyMMdd_HHmmss"));

    QString message = r.message.trimmed();
    if (message.isEmpty())
        for (const QJsonObject &row : data.alarms.rows)
            if (isTheAlarm(row, r)) {
                message = row.value(QLatin1String("alarmMessage")).toString().trimmed();
                break;
            }

    const QDateTime generated = r.generatedAt.isValid() ? r.generatedAt : QDateTime::currentDateTime();
    const QString armed = !data.armed ? tr("未知（", "unknown (") + safe(data.armingError) + tr("）", ")")
                          : *data.armed ? tr("已布防", "armed")
                          : tr("已撤防", "disarmed")
                                + (data.disarmedUntilMs && *data.disarmedUntilMs > 0
                                       ? tr("，至 ", " until ") + timeText(*data.disarmedUntilMs)
                                       : QString());
    doc.facts = {
        {tr("动环主机", "Host"), safe(r.hostName.isEmpty() ? QStringLiteral("-") : r.hostName)},
        {tr("主机地址", "Host address"), safe(r.hostAddress)},
        {tr("设备", "Device"), safe(device.name) + QStringLiteral(" (") + safe(device.address) + QStringLiteral(") · ")
                                   + safe(device.id)},
        {tr("设备类型", "Category"), safe(r.device.productType)},
        {tr("报警", "Alarm"), message.isEmpty() ? QStringLiteral("-") : safe(message)},
        {tr("报警时间", "Alarm time"), r.at.toString(kTimeFormat)},
        {tr("时间窗口", "Window"), timeText(doc.fromMs) + QStringLiteral(" – ") + timeText(doc.toMs)},
        {tr("布防状态（生成报告时，主机不保存其历史）", "Arming state (when this report was made; the host keeps no history of it)"),
         armed},
        {tr("生成时间", "Generated"), generated.toString(kTimeFormat)},
    };

    // Acknowledgement trail: this console's journal.
    IncidentTable trail;
    trail.title = tr("确认记录", "Acknowledgement trail");
    trail.headers = {tr("时间", "Time"), tr("状态", "State"), tr("确认控制台", "Acknowledged by"), tr("信息", "Message")};
    for (const JournalEntry &e : r.trail)
        trail.rows.append(safeRow({e.time.toString(kTimeFormat), journalexport::eventText(e.event), e.console.isEmpty() ? QStringLiteral("-") : e.console,
                                   journalexport::messageText(e)}));
    if (!r.trailKnown)
        trail.note = tr("本控制台的报警日志未能读取", "This console's alarm journal could not be read");
    else if (r.trail.isEmpty())
        trail.note = tr("本控制台的报警日志中没有这条报警", "This console's alarm journal has no record of this alarm");
    else if (std::none_of(r.trail.cbegin(), r.trail.cend(),
                          [](const JournalEntry &e) { return e.event == JournalEvent::Acknowledged; }))
        trail.note = tr("尚未确认", "Not acknowledged yet");

    // Alarm-disable periods: the infrared sensors' daily periods.
    IncidentTable periods;
    periods.title = tr("报警禁用时段", "Alarm-disable periods");
    periods.headers = {tr("开始", "Start"), tr("结束", "End"), tr("报警时在时段内", "Alarm time inside")};
    const timeranges::Parsed parsed = timeranges::praseTimeRange(device.description.value_or(QString()));
    const int minuteOfAlarm = r.at.time().hour() * 60 + r.at.time().minute();
    for (const TimeRange &range : parsed.ranges) {
        const bool inside = range.startMinutes <= range.endMinutes
                                ? minuteOfAlarm >= range.startMinutes && minuteOfAlarm < range.endMinutes
                                : minuteOfAlarm >= range.startMinutes || minuteOfAlarm < range.endMinutes;
        periods.rows.append({range.startText(), range.endText(), inside ? tr("是", "yes") : tr("否", "no")});
    }
    if (r.device.productType != QLatin1String("HUMAN_INVASION"))
        periods.note = tr("此类设备没有报警禁用时段", "Devices of this kind have no alarm-disable periods");
    else if (parsed.ranges.isEmpty())
        periods.note = tr("未设置报警禁用时段", "No alarm-disable period set");
    if (!parsed.complete)
        periods.note += tr("（设备描述中的时段未能完全读取）", " (the periods in the device's description could not all be read)");

    // Readings: the device's history table, as its own report prints it.
    const ReportTable readingsTable = reportTable(detailKindFor(r.device.productType), r.device.productType);
    IncidentTable readings;
    readings.title = tr("设备读数（前后 30 分钟）", "Device readings (30 minutes either side)");
    readings.headers = readingsTable.headers;
    if (!data.readings.ok)
        readings.note = fetchFailure(data.readings);
    else if (data.readings.rows.isEmpty())
        readings.note = tr("主机在此时间窗口内没有该设备的记录", "The host has no records of this device in the window");
    for (const QJsonObject &row : data.readings.rows)
        readings.rows.append(safeRow(readingsTable.pdfRow(row)));

    doc.chartTitle = tr("读数曲线", "Readings");
    const struct
    {
        const char *key;
        QString name;
    } keys[] = {{"t", tr("温度", "Temperature")}, {"h", tr("湿度", "Humidity")}};
    for (const auto &k : keys) {
        IncidentSeries series;
        series.name = k.name;
        for (const QJsonObject &row : data.readings.rows) {
            const QJsonValue v = row.value(QLatin1String(k.key));
            bool ok = v.isDouble();
            double value = v.toDouble();
            if (v.isString())
                value = v.toString().toDouble(&ok);
            const qint64 t = rowTime(row);
            if (ok && t > 0)
                series.points.append(QPointF(double(t), value));
        }
        std::sort(series.points.begin(), series.points.end(),
                  [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
        if (!series.points.isEmpty())
            doc.series.append(series);
    }
    if (doc.series.isEmpty())
        doc.chartNote = !data.readings.ok ? fetchFailure(data.readings)
                                          : tr("此设备没有可绘制的数值读数", "This device has no numeric readings to draw");

    // Every other alarm of the host in the window, oldest first.
    IncidentTable others;
    others.title = tr("同一主机在此时间窗口内的其他报警", "Other alarms of this host in the window");
    others.headers = {tr("告警时间", "Alarm Time"), tr("设备名称", "Device Name"), tr("设备ID", "Device ID"),
                      tr("地址", "Address"), tr("告警内容", "Alarm Content")};
    if (!data.alarms.ok)
        others.note = fetchFailure(data.alarms);
    for (const QJsonObject &row : data.alarms.rows)
        if (!isTheAlarm(row, r))
            others.rows.append(safeRow({defaultFormatTime(row, QStringLiteral("timestamp")),
                                        cellText(row.value(QLatin1String("deviceName"))),
                                        cellText(row.value(QLatin1String("deviceId"))),
                                        cellText(row.value(QLatin1String("address"))),
                                        cellText(row.value(QLatin1String("alarmMessage")))}));
    if (data.alarms.ok && others.rows.isEmpty())
        others.note = tr("没有其他报警", "No other alarms");

    doc.tables = {trail, periods, readings, others};
    return doc;
}

QCoro::Task<IncidentDocument> collectIncident(ApiService &api, IncidentRequest request)
{
    IncidentData data;
    data.request = request;
    const qint64 at = request.at.toMSecsSinceEpoch();
    const qint64 from = at - request.halfWindowMs;
    const qint64 to = at + request.halfWindowMs;
    ReportApi reports(api);

    ReportApi::DeviceQuery base;
    base.deviceId = request.device.deviceDetail.id;
    base.parentId = request.device.deviceDetail.parentId;
    base.category = request.device.productType;
    base.fromMillis = from;
    base.toMillis = to;
    const PageFetcher readings = [&reports, base](int pageIndex, int pageSize) {
        ReportApi::DeviceQuery query = base;
        query.pageIndex = pageIndex;
        query.pageSize = pageSize;
        return reports.readDeviceHistory(query);
    };
    data.readings = co_await fetchAllPages(readings, 500);

    const PageFetcher alarms = [&reports, from, to](int pageIndex, int pageSize) {
        AlarmLogQuery query;
        query.fromMillis = from;
        query.toMillis = to;
        query.pageIndex = pageIndex;
        query.pageSize = pageSize;
        return reports.readHistoricalAlarmData(query);
    };
    // The host's own alarm log pages by 50.
    data.alarms = co_await fetchAllPages(alarms, 50);

    DeviceManagementApi management(api);
    const DeviceManagementApi::DefenseStatus status = co_await management.getAlarmDefenseStatus();
    data.armed = status.armed;
    data.armingError = status.error;
    if (status.armed && !*status.armed) {
        const DeviceManagementApi::DefenseExpireTime until = co_await management.getAlarmDefenseExpireTime();
        data.disarmedUntilMs = until.endMs;
    }
    if (data.request.hostName.isEmpty()) {
        // The name the host gives itself, as the title bar shows it.
        const ReplyValue gate = co_await readGateSettings(api);
        const PasswordConfig config = passwordConfigFromReply(gate);
        data.request.hostName = config.systemName;
    }
    co_return buildIncident(data);
}

SheetWriteResult writeIncidentSheet(const QString &path, const IncidentDocument &document)
{
    QList<QStringList> lines;
    for (const auto &[label, value] : document.facts)
        lines.append({label, value});
    const auto section = [&lines](const IncidentTable &t) {
        lines.append(QStringList{});
        lines.append({t.title});
        if (!t.note.isEmpty())
            lines.append({t.note});
        lines.append(t.headers);
        lines.append(t.rows);
    };
    for (const IncidentTable &t : document.tables)
        section(t);
    return writeTextSheet(path, {document.title}, lines.size(), [&lines](qsizetype i) { return lines.at(i); });
}

} // namespace report
