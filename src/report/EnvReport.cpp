#include "EnvReport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

#include "IncidentPdf.h"
#include "PdfExporter.h"
#include "alarm/AlarmJournal.h"
#include "app/Session.h"
#include "report/IncidentReport.h"
#include "app/AppConfig.h"
#include "app/GatewayRules.h"
#include "app/Session.h"
#include "app/Globals.h"
#include "device/DeviceListController.h"
#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "net/HttpService.h"
#include "report/ReportApi.h"
#include "report/ReportFormat.h"
#include "report/ReportTables.h"
#include "report/XlsxWriter.h"

namespace envreport {

namespace {

Parsed fail(const QString &why)
{
    return Parsed{std::nullopt, why};
}

} // namespace

std::optional<qint64> parseLocalTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const QString &pattern : {QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd HH:mm:ss")}) {
        const QDateTime time = QDateTime::fromString(trimmed, pattern);
        if (time.isValid())
            return time.toMSecsSinceEpoch();
    }
    return std::nullopt;
}

QString usageText()
{
    return QStringLiteral(
        "Usage:\n"
        "  envreport history --device ID --from \"YYYY-MM-DD HH:mm\" --to \"YYYY-MM-DD HH:mm\" [options]\n"
        "  envreport alarms --from \"YYYY-MM-DD HH:mm\" --to \"YYYY-MM-DD HH:mm\" [options]\n"
        "  envreport incident --device ID --at \"YYYY-MM-DD HH:mm:ss\" [options]\n"
        "  envreport --help\n"
        "  envreport --version\n"
        "\n"
        "Writes a device's history or the host's alarm log over the whole range (every page)\n"
        "as the console does: an .xlsx spreadsheet and/or a PDF report.\n"
        "incident writes the incident report of the device's alarm at that time (readings 30 minutes\n"
        "either side, the host's other alarms, acknowledgements from this console's journal, arming\n"
        "state) as both a PDF and an .xlsx (standard names in the current folder unless given).\n"
        "\n"
        "Options:\n"
        "  --xlsx FILE      write the spreadsheet to FILE\n"
        "  --pdf FILE       write the PDF report to FILE\n"
        "                   (neither: the spreadsheet under its standard name in the current folder)\n"
        "  --host ADDRESS   ask the monitoring host at this LAN address (IPv4) instead of the\n"
        "                   route stored by the console (LAN address or cloud gateway)\n"
        "  --lang CN|EN     language of captions and titles (default: the console's choice)\n"
        "  --page-size N    records asked per request (1-5000, default 500)\n"
        "  --journal-dir D  incident: the folder of the console's alarm journals (default: its data folder)\n"
        "  --help           this text\n"
        "  --version        the version of envreport\n"
        "\n"
        "Exit status: 0 done, 1 a file could not be written, 2 bad command line,\n"
        "3 host not reachable, 4 host answered with something else than report data,\n"
        "5 no such device.\n");
}

Parsed parseArguments(const QStringList &arguments)
{
    Options options;
    if (arguments.isEmpty())
        return fail(QStringLiteral("no command given"));
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        options.command = Options::Command::Help;
        return Parsed{options, QString()};
    }
    const QString command = arguments.first();
    if (command == QLatin1String("history"))
        options.command = Options::Command::History;
    else if (command == QLatin1String("alarms"))
        options.command = Options::Command::Alarms;
    else if (command == QLatin1String("incident"))
        options.command = Options::Command::Incident;
    else
        return fail(QStringLiteral("unknown command \"%1\" (history, alarms or incident)").arg(command));

    QString from, to, at;
    bool haveFrom = false, haveTo = false, haveAt = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString name = arguments.at(i);
        static const QStringList withValue = {
            QStringLiteral("--device"), QStringLiteral("--from"), QStringLiteral("--to"),   QStringLiteral("--xlsx"),
            QStringLiteral("--pdf"),    QStringLiteral("--host"), QStringLiteral("--lang"), QStringLiteral("--page-size"),
            QStringLiteral("--at"),     QStringLiteral("--journal-dir"),
        };
        if (!withValue.contains(name))
            return fail(QStringLiteral("unknown option \"%1\"").arg(name));
        if (i + 1 >= arguments.size())
            return fail(QStringLiteral("%1 needs a value").arg(name));
        const QString value = arguments.at(++i);
        if (name == QLatin1String("--device"))
            options.deviceId = value.trimmed();
        else if (name == QLatin1String("--from"))
            from = value, haveFrom = true;
        else if (name == QLatin1String("--to"))
            to = value, haveTo = true;
        else if (name == QLatin1String("--at"))
            at = value, haveAt = true;
        else if (name == QLatin1String("--journal-dir"))
            options.journalDir = value;
        else if (name == QLatin1String("--xlsx"))
            options.xlsxPath = value;
        else if (name == QLatin1String("--pdf"))
            options.pdfPath = value;
        else if (name == QLatin1String("--host"))
            options.host = value.trimmed();
        else if (name == QLatin1String("--lang"))
            options.language = value.trimmed().toUpper();
        else if (name == QLatin1String("--page-size")) {
            bool ok = false;
            options.pageSize = value.toInt(&ok);
            if (!ok || options.pageSize < 1 || options.pageSize > 5000)
                return fail(QStringLiteral("--page-size must be a whole number from 1 to 5000"));
        }
    }
    if (options.command == Options::Command::Incident) {
        if (options.deviceId.isEmpty())
            return fail(QStringLiteral("incident needs --device ID"));
        if (!haveAt)
            return fail(QStringLiteral("incident needs --at \"YYYY-MM-DD HH:mm:ss\""));
        if (haveFrom || haveTo)
            return fail(QStringLiteral("incident takes --at, not --from / --to"));
        const std::optional<qint64> atMillis = parseLocalTime(at);
        if (!atMillis)
            return fail(QStringLiteral("--at \"%1\" is not a time like \"2024-05-01 08:00:00\"").arg(at));
        options.atMillis = *atMillis;
        if (!options.host.isEmpty() && !gatewayrules::isValidIp(options.host))
            return fail(QStringLiteral("--host \"%1\" is not an IPv4 address").arg(options.host));
        if (!options.language.isEmpty() && options.language != QLatin1String("CN") && options.language != QLatin1String("EN"))
            return fail(QStringLiteral("--lang must be CN or EN"));
        return Parsed{options, QString()};
    }
    if (haveAt)
        return fail(QStringLiteral("--at is for incident"));
    if (options.command == Options::Command::History && options.deviceId.isEmpty())
        return fail(QStringLiteral("history needs --device ID"));
    if (options.command == Options::Command::Alarms && !options.deviceId.isEmpty())
        return fail(QStringLiteral("alarms takes no --device"));
    if (!haveFrom || !haveTo)
        return fail(QStringLiteral("--from and --to are required"));
    const std::optional<qint64> fromMillis = parseLocalTime(from);
    if (!fromMillis)
        return fail(QStringLiteral("--from \"%1\" is not a time like \"2024-05-01 08:00\"").arg(from));
    const std::optional<qint64> toMillis = parseLocalTime(to);
    if (!toMillis)
        return fail(QStringLiteral("--to \"%1\" is not a time like \"2024-05-01 08:00\"").arg(to));
    if (*fromMillis > *toMillis)
        return fail(QStringLiteral("--from lies after --to"));
    options.fromMillis = *fromMillis;
    options.toMillis = *toMillis;
    if (!options.host.isEmpty() && !gatewayrules::isValidIp(options.host))
        return fail(QStringLiteral("--host \"%1\" is not an IPv4 address").arg(options.host));
    if (!options.language.isEmpty() && options.language != QLatin1String("CN") && options.language != QLatin1String("EN"))
        return fail(QStringLiteral("--lang must be CN or EN"));
    return Parsed{options, QString()};
}

namespace {

struct DeviceLookup
{
    int exitCode = Ok;
    QString error;
    DeviceDetailCustom device;
};

// The device list over the current channel, as the live list fetches it.
QCoro::Task<DeviceLookup> findDevice(ApiService &service, QString deviceId)
{
    const Session &session = service.session();
    DeviceLookup lookup;
    std::optional<QList<DeviceDetailCustom>> list;
    if (session.isCloud()) {
        const ReplyValue reply = co_await service.invokeFunctions(
            QString::fromLatin1(FunctionIds::GetAllDeviceDetailCustom), QJsonObject(),
            QString::fromLatin1(GatewaySelectors::Gateway));
        if (reply.isError()) {
            lookup.exitCode = Unreachable;
            lookup.error = QStringLiteral("cannot reach the cloud platform: ") + reply.errorMessage();
            co_return lookup;
        }
        const devicelist::CloudUnwrap unwrapped = devicelist::unwrapCloudReply(reply);
        QString error;
        if (unwrapped.outcome != devicelist::CloudUnwrap::Outcome::Failure)
            list = devicelist::parseDeviceList(unwrapped.list, &error);
        if (!list) {
            lookup.exitCode = BadReply;
            lookup.error = QStringLiteral("the device list could not be read: ")
                + (unwrapped.error.isEmpty() ? error : unwrapped.error);
            co_return lookup;
        }
    } else {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(session.lanIp());
        url.setPort(8002);
        url.setPath(QStringLiteral("/getAllDeviceDetailCustom"));
        const HttpService::Headers noHeaders;
        const HttpService::Response response =
            co_await service.http().get(url, noHeaders, service.lanTimeoutMs(), service.lanDeadlineMs());
        if (!response.transportOk || response.status != 200) {
            lookup.exitCode = response.transportOk ? BadReply : Unreachable;
            lookup.error = QStringLiteral("cannot read the device list from %1: %2")
                               .arg(session.lanIp(),
                                    response.transportOk ? QStringLiteral("HTTP status %1").arg(response.status)
                                                         : response.errorString);
            co_return lookup;
        }
        QString error;
        const std::optional<QJsonArray> array = devicelist::decodeLanBody(response.text(), &error);
        if (array)
            list = devicelist::parseDeviceList(*array, &error);
        if (!list) {
            lookup.exitCode = BadReply;
            lookup.error = QStringLiteral("the host's device list could not be read: ") + error;
            co_return lookup;
        }
    }
    for (const DeviceDetailCustom &entry : std::as_const(*list)) {
        if (entry.deviceDetail.id == deviceId) {
            lookup.device = entry;
            co_return lookup;
        }
    }
    lookup.exitCode = NoSuchDevice;
    lookup.error = QStringLiteral("no device with id \"%1\" on this host").arg(deviceId);
    co_return lookup;
}

int writeFiles(const Options &options, report::ReportKind kind, const QString &category,
               const QList<QJsonObject> &rows, QTextStream *out, QTextStream *err)
{
    const report::ReportTable table = report::reportTable(kind, category);
    QString xlsxPath = options.xlsxPath;
    if (xlsxPath.isEmpty() && options.pdfPath.isEmpty())
        xlsxPath = options.command == Options::Command::History
            ? report::historyFileName(options.fromMillis, options.toMillis)
            : report::reportFileName(options.fromMillis, options.toMillis);
    int status = Ok;
    if (!xlsxPath.isEmpty()) {
        const report::SheetWriteResult sheet = report::writeTextSheet(
            xlsxPath, table.sheetHeaders, rows.size(), [&](qsizetype i) { return table.sheetRow(rows.at(i)); });
        if (sheet.ok)
            *out << "xlsx " << xlsxPath << " " << sheet.rowsWritten << " rows\n";
        else {
            *err << "envreport: " << sheet.error << "\n";
            status = WriteFailed;
        }
    }
    if (!options.pdfPath.isEmpty()) {
        PdfExporter exporter(PdfExporter::Settings::forReport(table, rows));
        const PdfExporter::Outcome pdf = exporter.writePdf(options.pdfPath);
        if (pdf.ok)
            *out << "pdf " << options.pdfPath << " " << pdf.pageCount << " pages\n";
        else {
            *err << "envreport: " << pdf.error << "\n";
            status = WriteFailed;
        }
    }
    out->flush();
    err->flush();
    return status;
}

QCoro::Task<int> runIncident(ApiService &service, Options options, QString route, QTextStream *out, QTextStream *err)
{
    const Session &session = service.session();
    Route host;
    host.lanIp = session.lanIp();
    if (!options.journalDir.isEmpty()) {
        // A folder named on the command line is read, never made: a
        // mistyped path would otherwise get folders and an empty journal,
        // and the report would claim nobody acknowledged anything.
        QString problem;
        if (!QFileInfo(options.journalDir).isDir())
            problem = QStringLiteral("the journal folder %1 does not exist").arg(options.journalDir);
        else if (!QFileInfo::exists(AlarmJournal(options.journalDir).filePathFor(host.key())))
            problem = QStringLiteral("the journal folder %1 holds no alarm journal of %2").arg(options.journalDir, route);
        if (!problem.isEmpty()) {
            *err << "envreport: " << problem << "\n\n" << usageText();
            err->flush();
            co_return Usage;
        }
    }
    const DeviceLookup lookup = co_await findDevice(service, options.deviceId);
    if (lookup.exitCode != Ok) {
        *err << "envreport: " << lookup.error << "\n";
        err->flush();
        co_return lookup.exitCode;
    }
    report::IncidentRequest request;
    request.device = lookup.device;
    request.at = QDateTime::fromMSecsSinceEpoch(options.atMillis);
    request.hostAddress = session.isCloud() ? session.cloudGatewayId() : session.lanIp();
    {
        // The console keeps one journal per host address.
        AlarmJournal journal(options.journalDir);
        journal.open(host.key());
        request.trail = report::incidentTrail(journal, options.deviceId, request.at);
        if (!request.trail.isEmpty())
            request.message = request.trail.constFirst().message;
    }
    const report::IncidentDocument document = co_await report::collectIncident(service, request);
    const QString pdfPath = options.pdfPath.isEmpty() ? document.fileStem + QStringLiteral(".pdf") : options.pdfPath;
    const QString xlsxPath = options.xlsxPath.isEmpty() ? document.fileStem + QStringLiteral(".xlsx") : options.xlsxPath;
    int status = Ok;
    const PdfExporter::Outcome pdf = incidentpdf::writePdf(pdfPath, document);
    if (pdf.ok)
        *out << "pdf " << pdfPath << " " << pdf.pageCount << " pages\n";
    else {
        *err << "envreport: " << pdf.error << "\n";
        status = WriteFailed;
    }
    const report::SheetWriteResult sheet = report::writeIncidentSheet(xlsxPath, document);
    if (sheet.ok)
        *out << "xlsx " << xlsxPath << " " << sheet.rowsWritten << " rows\n";
    else {
        *err << "envreport: " << sheet.error << "\n";
        status = WriteFailed;
    }
    for (const report::IncidentTable &t : document.tables)
        if (t.note.startsWith(globals::tr("未能从主机取回：", "could not be fetched from the host: ")))
            *err << "envreport: " << route << ": " << t.title << ": " << t.note << "\n";
    out->flush();
    err->flush();
    co_return status;
}

} // namespace

QCoro::Task<int> run(ApiService &service, Options options, QTextStream *out, QTextStream *err)
{
    Session &session = service.session();
    if (!options.language.isEmpty())
        globals::setLanguage(options.language);
    if (!options.host.isEmpty()) {
        session.switchTo(session.route().withChannel(QStringLiteral("lan")).withLanIp(options.host));
    }
    const QString route = session.isCloud()
        ? QStringLiteral("cloud gateway \"%1\"").arg(session.cloudGatewayId())
        : QStringLiteral("host %1").arg(session.lanIp());

    if (options.command == Options::Command::Incident)
        co_return co_await runIncident(service, options, route, out, err);

    report::ReportApi api(service);
    report::PageFetcher fetch;
    report::ReportKind kind = report::ReportKind::AlarmLog;
    QString category;
    if (options.command == Options::Command::History) {
        const DeviceLookup lookup = co_await findDevice(service, options.deviceId);
        if (lookup.exitCode != Ok) {
            *err << "envreport: " << lookup.error << "\n";
            err->flush();
            co_return lookup.exitCode;
        }
        category = lookup.device.productType;
        kind = report::detailKindFor(category);
        report::ReportApi::DeviceQuery base;
        base.deviceId = lookup.device.deviceDetail.id;
        base.parentId = lookup.device.deviceDetail.parentId;
        base.category = category;
        base.fromMillis = options.fromMillis;
        base.toMillis = options.toMillis;
        fetch = [&api, base](int pageIndex, int pageSize) {
            report::ReportApi::DeviceQuery query = base;
            query.pageIndex = pageIndex;
            query.pageSize = pageSize;
            return api.readDeviceHistory(query);
        };
    } else {
        const qint64 from = options.fromMillis, to = options.toMillis;
        fetch = [&api, from, to](int pageIndex, int pageSize) {
            report::AlarmLogQuery query;
            query.fromMillis = from;
            query.toMillis = to;
            query.pageIndex = pageIndex;
            query.pageSize = pageSize;
            return api.readHistoricalAlarmData(query);
        };
    }

    const auto progress = [err](int done, int expected, qsizetype rows, qint64 total) {
        if (expected > 1) {
            *err << "envreport: page " << done << "/" << expected << ", " << rows << " of " << total << " records\n";
            err->flush();
        }
    };
    const report::AllPages all = co_await report::fetchAllPages(fetch, options.pageSize, progress);
    if (!all.ok) {
        const bool unreachable = all.noAnswer;
        *err << "envreport: " << (unreachable ? "cannot reach " : "unexpected answer from ") << route << ": "
             << all.error << "\n";
        err->flush();
        co_return unreachable ? Unreachable : BadReply;
    }
    if (all.rows.isEmpty())
        *err << "envreport: no records from " << route << " in this range\n";
    co_return writeFiles(options, kind, category, all.rows, out, err);
}

} // namespace envreport
