// The PDF report builder: real page counts in summary and footers, blocks,
// the empty report, Chinese text embedded, and failures that reach the caller.
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "PdfExporter.h"
#include "ReportTestTools.h"
#include "TestSupport.h"
#include "report/ReportTables.h"

namespace {

QList<QJsonObject> alarms(int count, const QString &message)
{
    QList<QJsonObject> rows;
    for (int i = 0; i < count; ++i) {
        QJsonObject row;
        row.insert(QStringLiteral("timestamp"), qint64(1714523400000) + i * 60000);
        row.insert(QStringLiteral("alarmMessage"), message);
        rows << row;
    }
    return rows;
}

PdfExporter::Settings settingsFor(const QList<QJsonObject> &rows)
{
    const report::ReportTable table = report::reportTable(report::ReportKind::DetailAlarm);
    PdfExporter::Settings s;
    s.title = table.title;
    s.headers = table.headers;
    s.columnWidths = table.columnWidths;
    s.data = rows;
    s.rowBuilder = table.pdfRow;
    s.printTime = QDateTime(QDate(2024, 5, 2), QTime(10, 0));
    return s;
}

} // namespace

class TestPdfExporter : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        resetConsoleState();
        globals::setLanguage(QStringLiteral("EN"));
    }

    void footersCountRealPages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << 0 << QString();
        QTest::newRow("33 short rows") << 33 << QStringLiteral("Smoke alarm");
        // Long texts make rows tall: far more pages than 32-row blocks.
        QTest::newRow("tall rows") << 40 << QStringLiteral("Temperature above the upper limit in rack A. ").repeated(12);
        QTest::newRow("3200 rows") << 3200 << QStringLiteral("温度过高报警");
    }
    void footersCountRealPages()
    {
        QFETCH(int, rows);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.pdf"));
        PdfExporter exporter(settingsFor(alarms(rows, message)));
        const PdfExporter::Outcome outcome = exporter.writePdf(path);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));

        const int pages = reporttest::pdfPages(path);
        QCOMPARE(outcome.pageCount, pages);
        const QString text = reporttest::pdfText(path);
        QVERIFY(text.contains(QStringLiteral("Alarm History Report")));
        QVERIFY(text.contains(QStringLiteral("Total: %1 | Pages: %2 | Print Time: 2024-05-02 10:00:00").arg(rows).arg(pages)));
        QCOMPARE(reporttest::englishFooters(text), reporttest::expectedFooters(pages));
        if (rows == 0)
            QCOMPARE(pages, 1);
        if (rows == 40)
            QVERIFY2(pages > 2, "tall rows must spread over more pages than blocks");
    }

    void blocksAreSeparateTables()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.pdf"));
        PdfExporter exporter(settingsFor(alarms(33, QStringLiteral("x"))));
        QVERIFY(exporter.writePdf(path).ok);
        // Each table starts with its caption row: 32 + 1 rows give two
        // tables, plus one repeat per page a table runs over.
        const int captions = reporttest::pdfText(path).count(QStringLiteral("Alarm Time Alarm Content"));
        QVERIFY2(captions >= 2, qPrintable(QString::number(captions)));
        QVERIFY(captions <= 2 + reporttest::pdfPages(path) - 1);
    }

    void chineseTextIsEmbedded()
    {
        globals::setLanguage(QStringLiteral("CN"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.pdf"));
        PdfExporter exporter(settingsFor(alarms(3, QStringLiteral("烟雾报警"))));
        const PdfExporter::Outcome outcome = exporter.writePdf(path);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QString text = reporttest::pdfText(path);
        QVERIFY(text.contains(QStringLiteral("告警历史数据报表")));
        QVERIFY(text.contains(QStringLiteral("总条数：3 条")));
        QVERIFY(text.contains(QStringLiteral("烟雾报警")));
        const QString fonts = reporttest::runTool(QStringLiteral("pdffonts"), {path});
        const QString family = PdfExporter::reportFontFamily(QString(), true, nullptr).value_or(QString());
        QVERIFY2(fonts.contains(QString(family).remove(QLatin1Char(' '))), qPrintable(fonts + family));
        for (const QString &line : fonts.split(QLatin1Char('\n')).mid(2)) {
            if (!line.trimmed().isEmpty())
                QVERIFY2(line.contains(QStringLiteral(" yes ")), qPrintable(line));   // every font embedded
        }
    }

    // What is copied or extracted from the PDF is what was printed: no
    // radical look-alikes ("⻚" for "页") in place of the ideographs.
    void chineseTextReadsBackAsPrinted()
    {
        globals::setLanguage(QStringLiteral("CN"));
        const QString messages[] = {QStringLiteral("页面长门马见言金食风飞高龙鱼鸟黄齿"),
                                    QStringLiteral("配电室门禁长时间开启，请见现场"),
                                    QStringLiteral("一号机房温度过高报警")};
        QList<QJsonObject> rows;
        for (const QString &m : messages)
            rows << alarms(1, m);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.pdf"));
        PdfExporter exporter(settingsFor(rows));
        const PdfExporter::Outcome outcome = exporter.writePdf(path);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        const QString text = reporttest::pdfText(path);
        QStringList printed{QStringLiteral("告警历史数据报表"),
                            QStringLiteral("总条数：3 条 | 总页数：1 页 | 打印时间：2024-05-02 10:00:00"),
                            QStringLiteral("第 1 页 / 共 1 页")};
        for (const QString &m : messages)
            printed << m;
        for (const QString &line : std::as_const(printed))
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + text));
        for (const QChar c : text)
            QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF, qPrintable(QStringLiteral("radical U+%1").arg(c.unicode(), 4, 16)));
    }

    void missingFontIsReported()
    {
        LogCapture log;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.pdf"));
        PdfExporter::Settings s = settingsFor(alarms(2, QStringLiteral("x")));
        s.fontAssetPath = dir.filePath(QStringLiteral("fonts/b.ttf"));
        s.systemFontFallback = false;
        const PdfExporter::Outcome outcome = PdfExporter(s).writePdf(path);
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.error.contains(QStringLiteral("font")));
        QVERIFY(log.contains(QStringLiteral("加载中文字体失败：")));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
    }

    void unwritableFileIsReported()
    {
        QTemporaryDir dir;
        PdfExporter exporter(settingsFor(alarms(1, QStringLiteral("x"))));
        const PdfExporter::Outcome outcome = exporter.writePdf(dir.filePath(QStringLiteral("missing/r.pdf")));
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.error.isEmpty());
    }
};

QTEST_MAIN(TestPdfExporter)
#include "tst_pdfexporter.moc"
