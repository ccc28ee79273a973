// Where report files land: both writers (the spreadsheet and the PDF) put a
// complete file in place by renaming over the target, never write through a
// name someone placed beside it, refuse targets that are not regular files,
// and leave the old file as it was when they fail.
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PdfExporter.h"
#include "TestSupport.h"
#include "report/ReportTables.h"
#include "report/XlsxWriter.h"

namespace {

struct Written
{
    bool ok = false;
    QString error;
};

// Writes a small report with `writer` ("xlsx" or "pdf"); `fail` makes the
// PDF's painting fail half-way and the sheet ask for more rows than a sheet
// holds.
Written writeReport(const QString &writer, const QString &path, bool fail = false)
{
    if (writer == QLatin1String("xlsx")) {
        const qsizetype rows = fail ? report::kMaxSheetRows + 1 : 3;
        const report::SheetWriteResult result = report::writeTextSheet(
            path, {QStringLiteral("time"), QStringLiteral("value")}, rows,
            [](qsizetype i) { return QStringList{QString::number(i), QStringLiteral("x")}; });
        return {result.ok, result.error};
    }
    const auto paint = [fail](QPagedPaintDevice &device) {
        QPainter painter(&device);
        painter.drawText(QPointF(100, 100), QStringLiteral("report"));
        PdfExporter::Outcome outcome;
        outcome.ok = !fail;
        outcome.error = fail ? QStringLiteral("painting failed") : QString();
        outcome.pageCount = 1;
        return outcome;
    };
    const PdfExporter::Outcome outcome = PdfExporter::writePdfFile(path, QStringLiteral("r"), paint);
    return {outcome.ok, outcome.error};
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// What a complete file of either kind starts with.
bool looksComplete(const QString &writer, const QString &path)
{
    const QByteArray head = contentOf(path).left(5);
    return writer == QLatin1String("xlsx") ? head.startsWith("PK") : head.startsWith("%PDF-");
}

} // namespace

class TestReportFiles : public QObject
{
    Q_OBJECT

    static void addWriters()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
        QTest::newRow("pdf") << QStringLiteral("pdf");
    }

private slots:
    void init()
    {
        resetConsoleState();
        globals::setLanguage(QStringLiteral("EN"));
    }

    // Links placed at the names a writer might use beside the target (the
    // old fixed ".part" name among them) are never written through.
    void placedLinksAreNotFollowed_data() { addWriters(); }
    void placedLinksAreNotFollowed()
    {
        QFETCH(QString, writer);
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        QVERIFY(writeText(victim, "precious"));
        const QString target = dir.filePath(QStringLiteral("report.") + writer);
        for (const QString &suffix : {QStringLiteral(".part"), QStringLiteral(".tmp"), QStringLiteral("~")})
            QVERIFY(QFile::link(victim, target + suffix));
        QVERIFY(QFile::link(victim, dir.filePath(QStringLiteral(".report.") + writer)));

        const Written written = writeReport(writer, target);
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(contentOf(victim), QByteArray("precious"));
        QVERIFY(looksComplete(writer, target));
    }

    // A pipe, a device, a folder or a link to a pipe is not the operator's
    // file to replace: refused with words that say so, and left as it was.
    void targetsThatAreNotFilesAreRefused_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        for (const QString writer : {QStringLiteral("xlsx"), QStringLiteral("pdf")}) {
            const QByteArray w = writer.toLatin1();
            QTest::newRow(QByteArray(w + " fifo").constData()) << writer << QStringLiteral("fifo") << QStringLiteral("not a regular file");
            QTest::newRow(QByteArray(w + " link to a fifo").constData()) << writer << QStringLiteral("link") << QStringLiteral("not a regular file");
            QTest::newRow(QByteArray(w + " device").constData()) << writer << QStringLiteral("device") << QStringLiteral("not a regular file");
            QTest::newRow(QByteArray(w + " folder").constData()) << writer << QStringLiteral("folder") << QStringLiteral("is a folder");
        }
    }
    void targetsThatAreNotFilesAreRefused()
    {
        QFETCH(QString, writer);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QString target = dir.filePath(QStringLiteral("out"));
        mode_t expected = 0;
        if (kind == QLatin1String("fifo") || kind == QLatin1String("link")) {
            const QString fifo = dir.filePath(QStringLiteral("pipe"));
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            if (kind == QLatin1String("fifo"))
                target = fifo;
            else
                QVERIFY(QFile::link(fifo, target));
            expected = S_IFIFO;
        } else if (kind == QLatin1String("device")) {
            target = QStringLiteral("/dev/null");
            expected = S_IFCHR;
        } else {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
            expected = S_IFDIR;
        }
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        const Written written = writeReport(writer, target);
        QVERIFY(!written.ok);
        QVERIFY2(written.error.contains(error), qPrintable(written.error));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(info.st_mode & S_IFMT, expected);
        // Nothing left behind beside it either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
    }

    // The old file is replaced as a whole: a reader holding it open still
    // reads the old bytes (a new file took its name, nothing wrote into it),
    // the new file keeps the old one's permissions, and no temporary file
    // stays behind.
    void existingFileIsReplacedWhole_data() { addWriters(); }
    void existingFileIsReplacedWhole()
    {
        QFETCH(QString, writer);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("report.") + writer);
        QVERIFY(writeText(target, "old report"));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QFile reader(target);
        QVERIFY(reader.open(QIODevice::ReadOnly));

        const Written written = writeReport(writer, target);
        QVERIFY2(written.ok, qPrintable(written.error));
        QVERIFY(looksComplete(writer, target));
        QCOMPARE(reader.readAll(), QByteArray("old report"));
        QCOMPARE(QFile::permissions(target) & QFileDevice::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.") + writer});
    }

    void failedWriteLeavesTheOldFile_data() { addWriters(); }
    void failedWriteLeavesTheOldFile()
    {
        QFETCH(QString, writer);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("report.") + writer);
        QVERIFY(writeText(target, "old report"));

        const Written written = writeReport(writer, target, true);
        QVERIFY(!written.ok);
        QVERIFY(!written.error.isEmpty());
        QCOMPARE(contentOf(target), QByteArray("old report"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.") + writer});
    }
};

QTEST_MAIN(TestReportFiles)
#include "tst_reportfiles.moc"
