// envreport, the program: whole ranges from hostsim to files that openpyxl
// and pdftotext read back, and its exit status for every failure.
// Simulators on 127.0.0.112; 127.0.0.113 stays silent (nothing listens).
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

#include "EnvReport.h"
#include "ReportTestTools.h"
#include "TestSupport.h"
#include "HostSimulator.h"
#include "modules/AlarmLogModule.h"
#include "modules/HistoryModule.h"

namespace {

// Each test sends its requests here, where the simulator started in initTestCase listens.
const QString kHost = QStringLiteral("127.0.0.112");
// Nothing listens on this address, so runs aimed at it must end with the Unreachable status.
const QString kSilentHost = QStringLiteral("127.0.0.113");

// exitCode stays -1 when the program never started, crashed or was killed, so no real exit status
// can match it by accident.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestEnvReport : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests. init resets its modes and failure status before each test and data row.
    std::unique_ptr<HostSimulator> _sim;
    // Serves as the working folder and the config home of every run. Test output files are named
    // inside it.
    QTemporaryDir _dir;

    // Runs the program while this thread keeps serving the simulator.
    Run run(const QStringList &arguments)
    {
        // The simulator answers in this same thread. A blocking waitForFinished would starve it,
        // so the wait below uses QSignalSpy::wait, which keeps the event loop turning.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Keeps any XDG-based configuration the program reads or writes inside the temporary
        // folder and away from the user's real one.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
        // Local times in the reports are compared as literal strings, so the child's zone must
        // match the one set in initTestCase.
        env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(_dir.path());
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(qEnvironmentVariable("ENVREPORT"), arguments);
        if (!process.waitForStarted(60000))
            return {};
        // After 240 seconds the child is killed. Its exit status is then not NormalExit, so the
        // Run reports -1.
        if (!finished.wait(240000))
            process.kill();
        return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Paths handed to the program are absolute. Files it names itself land here too, because it
    // runs with this folder as its working directory.
    QString file(const char *name) const { return _dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ENVREPORT")), "ENVREPORT names the built program");
        QVERIFY(_dir.isValid());
        // tzset makes the C library in the test process pick up the new TZ at once, since the TZ
        // variable alone is read only at certain times.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        resetConsoleState();
        // startSimulator may fail and return null. The QVERIFY stops the whole test case then,
        // instead of crashing later on _sim.
        _sim = startSimulator(kHost);
        QVERIFY(_sim);
    }

    void init()
    {
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        _sim->module<hostsim::AlarmLogModule>()->setFailureStatus(0);
        // One alarm per 60 000 ms slot, that is one a minute, which the row counts below rely on.
        _sim->module<hostsim::AlarmLogModule>()->setSlotMs(60 * 1000);
    }

    void alarmLogOfEveryPage()
    {
        auto *log = _sim->module<hostsim::AlarmLogModule>();
        // calls() counts across all tests, so only the difference made by this run is checked.
        const int callsBefore = log->calls();
        // Three hours, one alarm a minute, asked 50 at a time: four pages.
        const Run r = run({"alarms", "--from", "2024-05-01 00:00", "--to", "2024-05-01 03:00", "--host", kHost,
                           "--page-size", "50", "--lang", "EN", "--xlsx", file("alarms.xlsx"), "--pdf", file("alarms.pdf")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // 180 alarms fetched 50 per request gives 50 + 50 + 50 + 30, so four requests. A fifth
        // would mean an extra or repeated page fetch.
        QCOMPARE(log->calls() - callsBefore, 4);
        QVERIFY2(r.err.contains(QStringLiteral("page 4/4")), qPrintable(r.err));

        QStringList sheets;
        const QList<QStringList> rows = reporttest::xlsxRows(file("alarms.xlsx"), &sheets);
        QCOMPARE(sheets, QStringList{QStringLiteral("Sheet1")});
        // One header row plus 180 alarms. Minutes 00:00 through 02:59 are included, so the --to
        // instant itself is excluded.
        QCOMPARE(rows.size(), 1 + 180);
        QCOMPARE(rows.first(), (QStringList{"Alarm Device", "Address", "Alarm Content", "Device ID", "Alarm Time"}));
        // Every alarm once, oldest first, as local times.
        QVERIFY(rows.at(1).at(4).startsWith(QStringLiteral("2024-05-01 00:00:")));
        QVERIFY(rows.last().at(4).startsWith(QStringLiteral("2024-05-01 02:59:")));
        QStringList times;
        for (qsizetype i = 1; i < rows.size(); ++i)
            times << rows.at(i).at(4);
        QStringList sorted = times;
        // The "yyyy-MM-dd hh:mm:ss" form sorts as plain text in time order. Equal lists therefore
        // mean oldest first, and a set of 180 means no alarm was repeated across page boundaries.
        sorted.sort();
        QCOMPARE(times, sorted);
        QCOMPARE(QSet<QString>(times.begin(), times.end()).size(), 180);

        const QString text = reporttest::pdfText(file("alarms.pdf"));
        const int pages = reporttest::pdfPages(file("alarms.pdf"));
        QVERIFY(pages > 1);
        QVERIFY(text.contains(QStringLiteral("Device Alarm History Report")));
        // The page count printed in the header must equal what pdfinfo reports for the file.
        QVERIFY(text.contains(QStringLiteral("Total: 180 | Pages: %1 | Print Time: ").arg(pages)));
        QCOMPARE(reporttest::englishFooters(text), reporttest::expectedFooters(pages));
        // The summary on stdout must give the same page count as the file.
        QVERIFY(r.out.contains(QStringLiteral("%1 pages").arg(pages)));
    }

    void deviceHistoryInChinese()
    {
        // Samples come compressed by default; the report reads them by content.
        _sim->module<hostsim::HistoryModule>()->setEncoding(hostsim::HistoryModule::Encoding::CompressedSigned);
        const Run r = run({"history", "--device", "th-006", "--from", "2024-05-01 08:00", "--to", "2024-05-01 10:00",
                           "--host", kHost, "--lang", "CN", "--page-size", "25", "--xlsx", file("th.xlsx"), "--pdf",
                           file("th.pdf")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QList<QStringList> rows = reporttest::xlsxRows(file("th.xlsx"));
        // Two hours with one sample a minute gives 120 rows, from 08:00 to 09:59, with the --to
        // end again excluded.
        QCOMPARE(rows.size(), 1 + 120);
        QCOMPARE(rows.first(), (QStringList{"时间", "温度", "湿度"}));
        QCOMPARE(rows.at(1).at(0), QStringLiteral("2024-05-01 08:00:00.000"));
        QCOMPARE(rows.last().at(0), QStringLiteral("2024-05-01 09:59:00.000"));

        const QString text = reporttest::pdfText(file("th.pdf"));
        const int pages = reporttest::pdfPages(file("th.pdf"));
        QVERIFY(text.contains(QStringLiteral("温湿度历史数据报表")));
        QVERIFY2(text.contains(QStringLiteral("总条数：120 条")), qPrintable(text.left(300)));
        QVERIFY(text.contains(QStringLiteral("2024-05-01 09:59:00")));
        // "第 k 页 / 共 N 页": the numbers survive text extraction.
        QRegularExpression footer(QStringLiteral("第 (\\d+) 页 / 共 (\\d+) 页"));
        auto it = footer.globalMatch(text);
        int k = 0;
        // Each footer found must carry the next page number and the same total. The final check on
        // k catches missing or extra footers.
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            QCOMPARE(m.captured(1).toInt(), ++k);
            QCOMPARE(m.captured(2).toInt(), pages);
        }
        QCOMPARE(k, pages);
    }

    void standardNameWhenNoFileIsGiven()
    {
        // Without --xlsx, the program writes a file named from the --from and --to dates into its
        // working folder, which is the temporary one.
        const Run r = run({"alarms", "--from", "2024-05-01 00:00", "--to", "2024-05-02 00:00", "--host", kHost});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(QFile::exists(file("report_2024-05-01_to_2024-05-02.xlsx")));
    }

    void errorExits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Shared argument pieces that each row appends. Rows without the host part exercise the
        // default host or fail before any request.
        const QStringList range = {"--from", "2024-05-01 00:00", "--to", "2024-05-01 01:00"};
        const QStringList host = {"--host", kHost};
        // The setup column holds a key that errorExits turns into simulator or folder preparation.
        // An empty key means none.
        QTest::newRow("nothing") << QStringList() << "" << int(envreport::Usage) << "no command";
        QTest::newRow("unknown command") << QStringList{"report"} << "" << int(envreport::Usage) << "unknown command";
        QTest::newRow("unknown option") << (QStringList{"alarms", "--fast"} + range) << "" << int(envreport::Usage)
                                        << "unknown option";
        QTest::newRow("missing range") << QStringList{"alarms", "--host", kHost} << "" << int(envreport::Usage)
                                       << "--from and --to";
        QTest::newRow("bad time") << QStringList{"alarms", "--from", "yesterday", "--to", "2024-05-01 01:00"} << ""
                                  << int(envreport::Usage) << "not a time";
        QTest::newRow("reversed range") << QStringList{"alarms", "--from", "2024-05-02 00:00", "--to", "2024-05-01 00:00"}
                                        << "" << int(envreport::Usage) << "after";
        QTest::newRow("history without device") << (QStringList{"history"} + range) << "" << int(envreport::Usage)
                                                << "--device";
        // Rejected before any connection because 999 is outside the 0 to 255 range of an IPv4
        // octet.
        QTest::newRow("not an address") << (QStringList{"alarms", "--host", "10.0.0.999"} + range) << ""
                                        << int(envreport::Usage) << "IPv4";
        QTest::newRow("bad language") << (QStringList{"alarms", "--lang", "FR"} + range + host) << ""
                                      << int(envreport::Usage) << "CN or EN";
        QTest::newRow("unreachable") << (QStringList{"alarms", "--host", kSilentHost} + range) << ""
                                     << int(envreport::Unreachable) << "cannot reach host " + kSilentHost;
        QTest::newRow("unreachable, history") << (QStringList{"history", "--device", "th-006", "--host", kSilentHost} + range)
                                              << "" << int(envreport::Unreachable) << kSilentHost;
        QTest::newRow("garbled") << (QStringList{"alarms"} + range + host) << "garbled" << int(envreport::BadReply)
                                 << "unexpected answer";
        QTest::newRow("status 500") << (QStringList{"alarms"} + range + host) << "status500" << int(envreport::BadReply)
                                    << "unexpected answer";
        // The simulator is reachable here, so the failure must come from the unknown device
        // "nope", and the message must name it.
        QTest::newRow("no such device") << (QStringList{"history", "--device", "nope"} + range + host) << ""
                                        << int(envreport::NoSuchDevice) << "nope";
        // A journal folder named on the command line is read, never made.
        const QStringList incident = {"incident", "--device", "th-009", "--at", "2024-05-01 00:30:00", "--host", kHost};
        QTest::newRow("missing journal folder")
            << (incident + QStringList{"--journal-dir", file("journals-typo")}) << "missingjournal"
            << int(envreport::Usage) << "does not exist";
        QTest::newRow("folder without a journal")
            << (incident + QStringList{"--journal-dir", file("empty-journals")}) << "emptyjournal"
            << int(envreport::Usage) << "holds no alarm journal";
        // The parent folder does not exist, so writing the workbook fails and the message must
        // show the path.
        QTest::newRow("unwritable file")
            << (QStringList{"alarms", "--xlsx", "/nonexistent-folder/a.xlsx"} + range + host) << ""
            << int(envreport::WriteFailed) << "/nonexistent-folder";
    }
    void errorExits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Changes made here last only for this row, because init restores the normal mode and
        // status 0 before the next one.
        if (setup == QLatin1String("garbled"))
            _sim->setHttpMode(HostSimulator::Mode::Garbled);
        if (setup == QLatin1String("status500"))
            _sim->module<hostsim::AlarmLogModule>()->setFailureStatus(500);
        if (setup == QLatin1String("emptyjournal"))
            QVERIFY(QDir().mkpath(file("empty-journals")));
        const Run r = run(arguments);
        // The run must not have created the mistyped folder.
        if (setup == QLatin1String("missingjournal"))
            QVERIFY(!QFileInfo::exists(file("journals-typo")));
        // The empty folder stays empty, so the program did not create a journal or any other file
        // in it.
        if (setup == QLatin1String("emptyjournal"))
            QVERIFY(QDir(file("empty-journals")).isEmpty());
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.exitCode, exitCode);
        // Every Usage failure also prints the usage text to stderr.
        if (exitCode == envreport::Usage)
            QVERIFY(r.err.contains(QStringLiteral("Usage:")));
    }

    void help()
    {
        // --help needs no command or range and exits 0, with its text on stdout rather than
        // stderr.
        const Run r = run({"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(QStringLiteral("envreport history --device ID")));
        QVERIFY(r.out.contains(QStringLiteral("Exit status")));
    }
};

// A QCoreApplication is enough, but its event loop is required, because the simulator and
// QSignalSpy::wait depend on it.
QTEST_GUILESS_MAIN(TestEnvReport)
#include "tst_envreport.moc"
