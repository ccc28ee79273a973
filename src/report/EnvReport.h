#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class ApiService;
class QTextStream;

// `envreport`: the console's history and alarm log reports without a window,
// for scheduled runs. Same queries, same spreadsheet writer, same PDF builder.
namespace envreport {

enum ExitCode {
    Ok = 0,
    WriteFailed = 1,   // a file could not be written (or no Chinese font for the PDF)
    Usage = 2,         // bad command line
    Unreachable = 3,   // no answer from the host or the cloud platform
    BadReply = 4,      // the host answered, but not with what was asked
    NoSuchDevice = 5,
};

struct Options
{
    enum class Command { History, Alarms, Incident, Help };
    Command command = Command::Help;
    QString deviceId;
    qint64 fromMillis = 0;
    qint64 toMillis = 0;
    QString xlsxPath;     // empty with pdfPath empty: the standard name in the current folder
    QString pdfPath;
    QString host;         // a LAN address instead of the stored route
    QString language;     // "CN" or "EN"; empty keeps the stored choice
    int pageSize = 500;   // rows asked per request
    qint64 atMillis = 0;  // incident: the alarm's time
    QString journalDir;   // incident: where the console keeps its alarm journals (empty: its data folder)
};

struct Parsed
{
    std::optional<Options> options;
    QString error;   // for the operator when options is empty
};

// `arguments` without the program name.
Parsed parseArguments(const QStringList &arguments);
QString usageText();
// "yyyy-MM-dd HH:mm" (seconds optional) in local time.
std::optional<qint64> parseLocalTime(const QString &text);

// Runs one report through `service` against its session's route (set up by
// the caller or by `--host`); messages go to `err`, the finished files are
// named on `out`.
QCoro::Task<int> run(ApiService &service, Options options, QTextStream *out, QTextStream *err);

} // namespace envreport
