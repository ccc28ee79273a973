#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "alarm/AlarmTypes.h"
#include "bean/DeviceDetailCustom.h"
#include "report/ReportApi.h"
#include "report/XlsxWriter.h"

class AlarmJournal;
class ApiService;

// The incident report an engineer attaches to a ticket: one alarm, who
// acknowledged it and when, the device's readings from half an hour before
// to half an hour after (chart and table, from the host's history), every
// other alarm of the host in that window, the arming state and the
// alarm-disable periods, the host's name and address. Built here as a plain
// document (no screen, no painter) so the console, envreport and the tests
// produce the same content; src/report paints it, writeIncidentSheet saves it.
namespace report {

struct IncidentTable
{
    QString title;
    QStringList headers;
    QList<QStringList> rows;
    // Said instead of (or below) the rows: why there are none, or what is
    // not known ("could not be fetched: ..."). A failed fetch is never shown
    // as an empty period.
    QString note;
};

struct IncidentSeries
{
    QString name;               // "温度" / "Temperature"
    QList<QPointF> points;      // x: ms since the epoch, y: the reading
};

struct IncidentDocument
{
    QString title;
    // Label and value, in order: host, address, device, alarm, window, arming...
    QList<std::pair<QString, QString>> facts;
    qint64 alarmAtMs = 0;
    qint64 fromMs = 0;
    qint64 toMs = 0;
    QString chartTitle;
    QString chartNote;          // why there is no chart, when there is none
    QList<IncidentSeries> series;
    QList<IncidentTable> tables;   // acknowledgement trail, disable periods, readings, other alarms
    // "incident_<device>_<yyyyMMdd_HHmmss>", without extension; safe as a file name.
    QString fileStem;
};

struct IncidentRequest
{
    DeviceDetailCustom device;
    QDateTime at;                  // the alarm's time
    QString message;               // the alarm's text, when known
    // This console's journal rows of the alarm (raised, acknowledged,
    // cleared); empty when it has none.
    QList<JournalEntry> trail;
    bool trailKnown = true;        // false: the journal could not be read
    QString hostName;
    QString hostAddress;
    qint64 halfWindowMs = 30LL * 60 * 1000;
    QDateTime generatedAt;         // invalid: now
};

// What the host answered, for buildIncident.
struct IncidentData
{
    IncidentRequest request;
    AllPages readings;
    AllPages alarms;
    std::optional<bool> armed;     // nothing: the host could not be asked
    std::optional<qint64> disarmedUntilMs;
    QString armingError;
};

// Asks the host of the current route (history, alarm log, arming state)
// and builds the document.
QCoro::Task<IncidentDocument> collectIncident(ApiService &api, IncidentRequest request);
// Pure: the document from what was fetched.
IncidentDocument buildIncident(const IncidentData &data);

// The journal rows of the alarm of `deviceId` raised at `at` (within a
// minute: the console stamped it on arrival) and of its episode; blocking,
// for the command line and tests (the console asks its journal itself).
QList<JournalEntry> incidentTrail(AlarmJournal &journal, const QString &deviceId, const QDateTime &at,
                                  const QString &message = QString());
// The same choice over rows already read: the raised row nearest `at`, and
// every row of its episode, oldest first.
QList<JournalEntry> pickTrail(const QList<JournalEntry> &rows, const QDateTime &at, const QString &message);

// Every section one under the other on one sheet, as texts.
SheetWriteResult writeIncidentSheet(const QString &path, const IncidentDocument &document);

} // namespace report
