// The incident report of one alarm, from the command line's code path
// against a simulated host, read back as an engineer's tools read it:
// pdftotext for the PDF, openpyxl for the spreadsheet. It carries the
// device's readings of the window, the host's other alarms of the window
// (and none from outside it), who acknowledged the alarm and when, and the
// host. With ENVCONSOLE_REPORT_SHOTS set to a folder, the Chinese PDF is
// kept there. Simulator on 127.0.0.197.

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "EnvReport.h"
#include "ReportTestTools.h"
#include "TestSupport.h"
#include "alarm/AlarmJournal.h"
#include "app/AppConfig.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "HostSimulator.h"
#include "modules/AlarmLogModule.h"
#include "modules/ManagementModule.h"
#include "net/ApiService.h"
#include "report/IncidentReport.h"
#include "report/ReportApi.h"
#include "report/ReportFormat.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.197");
const QString kTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QJsonObject logged(const QString &id, const QString &name, const QString &address, const QString &message, qint64 at)
{
    return QJsonObject{{QStringLiteral("deviceName"), name},   {QStringLiteral("address"), address},
                       {QStringLiteral("alarmMessage"), message}, {QStringLiteral("deviceId"), id},
                       {QStringLiteral("timestamp"), at}};
}

// The rows of one section of the sheet: after its title (and note), the
// header row, up to the blank row before the next section.
QList<QStringList> section(const QList<QStringList> &rows, const QString &title)
{
    QList<QStringList> out;
    qsizetype i = 0;
    while (i < rows.size() && (rows.at(i).isEmpty() || rows.at(i).first() != title))
        ++i;
    for (++i; i < rows.size(); ++i) {
        const bool blank = std::all_of(rows.at(i).cbegin(), rows.at(i).cend(), [](const QString &c) { return c.isEmpty() || c == QLatin1String("<None>"); });
        if (blank)
            break;
        out.append(rows.at(i));
    }
    return out;
}
} // namespace

class TestIncidentReport : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> sim;
    QTemporaryDir dir;
    QDateTime at;

    int runIncident(const QString &language, const QString &pdf, const QString &xlsx, QString *err)
    {
        envreport::Options options;
        options.command = envreport::Options::Command::Incident;
        options.deviceId = QStringLiteral("th-009");
        options.atMillis = at.toMSecsSinceEpoch();
        options.pdfPath = pdf;
        options.xlsxPath = xlsx;
        options.language = language;
        options.journalDir = dir.filePath(QStringLiteral("journals"));
        QString outText, errText;
        QTextStream out(&outText), errStream(&errText);
        const int code = QCoro::waitFor(envreport::run(testApi(), options, &out, &errStream));
        *err = errText;
        return code;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        resetConsoleState();
        sim = startSimulator(kHost);
        QVERIFY(sim);
        switchLanIp(kHost);
        // Two hours ago, on a whole second: the window lies in the host's past.
        at = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 2 * 3600);
        const qint64 t = at.toMSecsSinceEpoch();
        auto *log = sim->module<hostsim::AlarmLogModule>();
        log->setGeneratedLog(false);
        log->setEntries(QJsonArray{
            logged("th-009", "冷通道温湿度", "9", "温度过高报警", t),
            logged("sm-012", "一号机房烟感", "12", "烟雾报警", t + 5 * 60 * 1000),
            logged("th-002", "一号机房温湿度", "2", "湿度过低报警", t - 29 * 60 * 1000),
            // Outside the window on either side.
            logged("wl-015", "机房水浸", "15", "水浸报警", t - 45 * 60 * 1000),
            logged("wl-015", "机房水浸", "15", "水浸报警", t + 31 * 60 * 1000),
        });
        sim->module<hostsim::ManagementModule>()->setDisarmedUntil(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);

        // This console heard it and an operator acknowledged it.
        AlarmJournal journal(dir.filePath(QStringLiteral("journals")));
        Route host;
        host.lanIp = kHost;
        journal.open(host.key());
        JournalEntry raised;
        raised.time = at.addMSecs(400);
        raised.device = QStringLiteral("冷通道温湿度 (9)");
        raised.deviceId = QStringLiteral("th-009");
        raised.message = QStringLiteral("温度过高报警");
        raised.episode = QStringLiteral("episode-1");
        journal.append(raised);
        JournalEntry ack = raised;
        ack.event = JournalEvent::Acknowledged;
        ack.time = at.addSecs(140);
        ack.console = QStringLiteral("值班台-1");
        journal.append(ack);
        journal.waitForWrites();
    }

    void cleanupTestCase() { sim.reset(); }

    void pdfAndSheetCarryTheWindow()
    {
        const QString pdf = dir.filePath(QStringLiteral("incident.pdf"));
        const QString xlsx = dir.filePath(QStringLiteral("incident.xlsx"));
        QString err;
        QCOMPARE(runIncident(QStringLiteral("EN"), pdf, xlsx, &err), int(envreport::Ok));
        QVERIFY2(err.isEmpty(), qPrintable(err));

        // What the host holds for the device in the window, asked directly.
        const qint64 t = at.toMSecsSinceEpoch();
        report::ReportApi api(testApi());
        const report::PageFetcher fetch = [&api, t](int pageIndex, int pageSize) {
            report::ReportApi::DeviceQuery q;
            q.deviceId = QStringLiteral("th-009");
            q.parentId = QStringLiteral("gw-001");
            q.category = QStringLiteral("TEMPERATURE_HUMIDITY");
            q.fromMillis = t - 30 * 60 * 1000;
            q.toMillis = t + 30 * 60 * 1000;
            q.pageIndex = pageIndex;
            q.pageSize = pageSize;
            return api.readDeviceHistory(q);
        };
        const report::AllPages readings = QCoro::waitFor(report::fetchAllPages(fetch, 500));
        QVERIFY(readings.ok);
        QVERIFY(readings.rows.size() >= 50);
        const QString firstTime = report::defaultFormatTime(readings.rows.constFirst(), QStringLiteral("c"));
        const QString lastTime = report::defaultFormatTime(readings.rows.constLast(), QStringLiteral("c"));
        const QString lastTemp = report::cellText(readings.rows.constLast().value(QStringLiteral("t")));

        const QList<QStringList> rows = reporttest::xlsxRows(xlsx);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().first(), QStringLiteral("Alarm incident report"));
        const QList<QStringList> table = section(rows, QStringLiteral("Device readings (30 minutes either side)"));
        QCOMPARE(table.size(), 1 + readings.rows.size());
        QCOMPARE(table.at(1).at(0), firstTime);
        QCOMPARE(table.last().at(0), lastTime);
        QCOMPARE(table.last().at(1), lastTemp);
        const QList<QStringList> others = section(rows, QStringLiteral("Other alarms of this host in the window"));
        QCOMPARE(others.size(), 3);   // header, th-002, sm-012
        QStringList otherIds;
        for (const QStringList &r : others.mid(1))
            otherIds << r.at(2);
        otherIds.sort();
        QCOMPARE(otherIds, (QStringList{QStringLiteral("sm-012"), QStringLiteral("th-002")}));
        const QList<QStringList> trail = section(rows, QStringLiteral("Acknowledgement trail"));
        QCOMPARE(trail.size(), 3);
        QCOMPARE(trail.at(2).at(1), QStringLiteral("Acknowledged"));
        QCOMPARE(trail.at(2).at(2), QStringLiteral("值班台-1"));
        QCOMPARE(trail.at(2).at(0), at.addSecs(140).toString(kTime));
        bool hostListed = false;
        for (const QStringList &r : rows)
            hostListed |= r.size() >= 2 && r.at(0) == QStringLiteral("Host address") && r.at(1) == kHost;
        QVERIFY(hostListed);

        const QString text = reporttest::pdfText(pdf);
        for (const QString &expected :
             {QStringLiteral("Alarm incident report"), kHost, QStringLiteral("值班台-1"), at.addSecs(140).toString(kTime),
              firstTime, lastTime, QStringLiteral("烟雾报警"), QStringLiteral("湿度过低报警"),
              QDateTime::fromMSecsSinceEpoch(t + 5 * 60 * 1000).toString(kTime), QStringLiteral("disarmed until")})
            QVERIFY2(text.contains(expected), qPrintable(expected));
        // Nothing from outside the window.
        QVERIFY(!text.contains(QStringLiteral("水浸报警")));
        QVERIFY(!text.contains(QDateTime::fromMSecsSinceEpoch(t - 45 * 60 * 1000).toString(kTime)));
        const int pages = reporttest::pdfPages(pdf);
        QVERIFY(pages >= 2);
        QCOMPARE(reporttest::englishFooters(text), reporttest::expectedFooters(pages));
    }

    void chineseReportAndAFailedFetchIsSaid()
    {
        const QString pdf = dir.filePath(QStringLiteral("incident-cn.pdf"));
        const QString xlsx = dir.filePath(QStringLiteral("incident-cn.xlsx"));
        QString err;
        QCOMPARE(runIncident(QStringLiteral("CN"), pdf, xlsx, &err), int(envreport::Ok));
        if (const QString shots = qEnvironmentVariable("ENVCONSOLE_REPORT_SHOTS"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            QFile::remove(QDir(shots).filePath(QStringLiteral("incident-report.pdf")));
            QVERIFY(QFile::copy(pdf, QDir(shots).filePath(QStringLiteral("incident-report.pdf"))));
        }
        const QString text = reporttest::pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("报警事件报告")), qPrintable(text.left(600)));
        // (pdftotext reads the CJK font's 一 as the radical ⼀: look past it.)
        QVERIFY2(text.contains(QStringLiteral("主机在此时间窗")), qPrintable(text.right(800)));

        // The alarm log fails: the section says so instead of "no other alarms".
        sim->module<hostsim::AlarmLogModule>()->setFailureStatus(500);
        QCOMPARE(runIncident(QStringLiteral("CN"), pdf, xlsx, &err), int(envreport::Ok));
        sim->module<hostsim::AlarmLogModule>()->setFailureStatus(0);
        QVERIFY(err.contains(QStringLiteral("未能从主机取回")));
        const QList<QStringList> others = [&] {
            const QList<QStringList> rows = reporttest::xlsxRows(xlsx);
            return section(rows, QStringLiteral("同一主机在此时间窗口内的其他报警"));
        }();
        QVERIFY(!others.isEmpty());
        QVERIFY2(others.first().first().startsWith(QStringLiteral("未能从主机取回")), qPrintable(others.first().first()));
        QVERIFY(!reporttest::pdfText(pdf).contains(QStringLiteral("没有其他报警")));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::newRow("incident") << QStringList{"incident", "--device", "th-009", "--at", "2024-05-01 08:30:15"} << true;
        QTest::newRow("no device") << QStringList{"incident", "--at", "2024-05-01 08:30:15"} << false;
        QTest::newRow("no time") << QStringList{"incident", "--device", "th-009"} << false;
        QTest::newRow("bad time") << QStringList{"incident", "--device", "th-009", "--at", "yesterday"} << false;
        QTest::newRow("range too") << QStringList{"incident", "--device", "th-009", "--at", "2024-05-01 08:30:15", "--from", "2024-05-01 08:00"} << false;
        QTest::newRow("at for alarms") << QStringList{"alarms", "--from", "2024-05-01 08:00", "--to", "2024-05-01 09:00", "--at", "2024-05-01 08:30:15"} << false;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        const envreport::Parsed parsed = envreport::parseArguments(arguments);
        QCOMPARE(parsed.options.has_value(), ok);
        if (ok) {
            QCOMPARE(parsed.options->command, envreport::Options::Command::Incident);
            QCOMPARE(QDateTime::fromMSecsSinceEpoch(parsed.options->atMillis).toString(kTime), QStringLiteral("2024-05-01 08:30:15"));
        }
    }
};

QTEST_MAIN(TestIncidentReport)
#include "tst_incidentreport.moc"
