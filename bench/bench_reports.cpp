// Report output speed: a 3,200-row PDF report, and a 50,000-row spreadsheet
// by libxlsxwriter next to the same rows by Python's openpyxl. Each case runs
// in a child process of its own so its peak memory is its own.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

#include "PdfExporter.h"
#include "report/ReportTables.h"
#include "report/XlsxWriter.h"

namespace {

// Builds `count` alarm-log rows over 40 devices: row i uses device i % 40, so row 41 gets address
// "1" and id "th-001" (zero-padded to three digits). Rows whose index is a multiple of 3 get the
// second message, and timestamps step 60000 ms per row. The Python script below builds the same
// rows.
QList<QJsonObject> alarmRows(int count)
{
    QList<QJsonObject> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        QJsonObject row;
        row.insert(QStringLiteral("deviceName"), QStringLiteral("一号机房温湿度%1").arg(i % 40));
        row.insert(QStringLiteral("address"), QString::number(i % 40));
        row.insert(QStringLiteral("alarmMessage"), i % 3 ? QStringLiteral("温度过高报警") : QStringLiteral("湿度过低报警"));
        row.insert(QStringLiteral("deviceId"), QStringLiteral("th-%1").arg(i % 40, 3, 10, QLatin1Char('0')));
        row.insert(QStringLiteral("timestamp"), qint64(1714521600000) + qint64(i) * 60000);
        rows << row;
    }
    return rows;
}

// Peak resident size of this whole process, from getrusage's ru_maxrss; each case runs in its own
// child, so the figure covers only that case.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// "pdf" writes 3,200 rows through PdfExporter, and any other name writes 50,000 rows to a
// spreadsheet. Returns 0 on success and 1 on failure, and the parent folds that into its exit
// status.
int runCase(const QString &which, const QString &dir)
{
    const report::ReportTable table = report::reportTable(report::ReportKind::AlarmLog);
    if (which == QLatin1String("pdf")) {
        const QList<QJsonObject> rows = alarmRows(3200);
        PdfExporter::Settings s;
        s.title = table.title;
        s.headers = table.headers;
        s.columnWidths = table.columnWidths;
        s.data = rows;
        s.rowBuilder = table.pdfRow;
        // The font is looked up once per process; keep that out of the figure.
        PdfExporter::reportFontFamily(s.fontAssetPath, true, nullptr);
        // The rows are built before the timer starts, so only the writing is timed.
        QElapsedTimer timer;
        timer.start();
        const PdfExporter::Outcome outcome = PdfExporter(s).writePdf(dir + QStringLiteral("/r.pdf"));
        std::printf("pdf    3200 rows  %4d pages  %7.3f s  peak %6ld KiB  %s\n", outcome.pageCount,
                    timer.nsecsElapsed() / 1e9, peakKb(), outcome.ok ? "ok" : qPrintable(outcome.error));
        return outcome.ok ? 0 : 1;
    }
    const QList<QJsonObject> rows = alarmRows(50000);
    QElapsedTimer timer;
    timer.start();
    // Rows are passed by index through the callback, and sheetRow converts one only when the
    // callback is called for it.
    const report::SheetWriteResult result = report::writeTextSheet(
        dir + QStringLiteral("/r.xlsx"), table.sheetHeaders, rows.size(),
        [&](qsizetype i) { return table.sheetRow(rows.at(i)); });
    std::printf("xlsx  50000 rows  libxlsxwriter  %7.3f s  peak %6ld KiB  %s\n", timer.nsecsElapsed() / 1e9, peakKb(),
                result.ok ? "ok" : qPrintable(result.error));
    return result.ok ? 0 : 1;
}

// The openpyxl comparison runs under python3 -c with the output path as sys.argv[1]. Its timer
// also starts after the rows are built, and it prints in the same columns as the C++ cases.
const char *kPython = R"PY(
import resource, sys, time, openpyxl
rows = []
for i in range(50000):
    rows.append(["一号机房温湿度%d" % (i % 40), str(i % 40), "温度过高报警" if i % 3 else "湿度过低报警",
                 "th-%03d" % (i % 40), time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(1714521600 + i * 60)) + ".000"])
start = time.perf_counter()
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet1"
ws.append(["告警设备", "设备地址", "告警内容", "设备ID", "告警时间"])
for r in rows:
    ws.append(r)
wb.save(sys.argv[1])
print("xlsx  50000 rows  openpyxl       %7.3f s  peak %6d KiB" % (time.perf_counter() - start,
      resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
)PY";

} // namespace

int main(int argc, char *argv[])
{
    // Unless the caller chose a platform, offscreen lets the GUI application start without a
    // display, and the children inherit this environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A child is started as: program --case <name> <dir>, so exactly four arguments mark a case
    // run.
    if (args.size() == 4 && args.at(1) == QLatin1String("--case"))
        return runCase(args.at(2), args.at(3));

    QTemporaryDir dir;
    std::printf("bench_reports: report output (each case in its own process)\n");
    std::fflush(stdout);
    int status = 0;
    for (const char *which : {"pdf", "xlsx"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {QStringLiteral("--case"), QString::fromLatin1(which), dir.path()});
        // Waiting with no timeout runs the cases one after another, never side by side.
        child.waitForFinished(-1);
        // OR-ing the exit codes leaves status non-zero when either case failed.
        status |= child.exitCode();
    }
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kPython), dir.filePath(QStringLiteral("py.xlsx"))});
    python.waitForFinished(-1);
    // The Python run's exit code is only reported and never changes the returned status.
    if (python.exitCode() != 0)
        std::printf("openpyxl not available (install python3-openpyxl)\n");
    return status;
}
