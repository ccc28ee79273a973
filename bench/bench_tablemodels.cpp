// The history and journal tables with 5,000 rows: the time from the decoded
// rows to a painted view, once through a QTableWidget filled item by item
// (how these tables were built before they had models) and once through the
// core's table models bound to a QTableView. Prints the median of a few runs.

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonObject>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "alarm/JournalExport.h"
#include "alarm/JournalTableModel.h"
#include "historyviews/DataTableGenerator.h"

namespace {

constexpr int kRows = 5000;
// With five runs, the median is the third-fastest, at index 5 / 2 = 2.
constexpr int kRuns = 5;

// Times `run` kRuns times and returns the middle time in milliseconds. Each run's setup, painting
// and teardown all fall inside its timing.
double medianMs(const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        run();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The former way: one item per cell.
QTableWidget *itemTable(const QStringList &headers, const QList<QStringList> &rows)
{
    // Cells beyond the header count are dropped, and a short row leaves its remaining cells
    // without items.
    auto *table = new QTableWidget(int(rows.size()), int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size() && c < headers.size(); ++c) {
            auto *item = new QTableWidgetItem(rows.at(r).at(c));
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c, item);
        }
    }
    return table;
}

// The fixed 1200x800 size gives every run the same visible area. grab renders the widget into a
// pixmap, which forces layout and painting, and the pixmap is thrown away.
void paint(QWidget *view)
{
    view->resize(1200, 800);
    (void)view->grab();
}

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    qInstallMessageHandler(bench::quietLog);

    const QString category = QStringLiteral("UNCLASSIFIED_SENSORS");
    const QStringList keys = devicekinds::tableColumnConfig(category).keys;
    QList<QJsonObject> records;
    // Key "c" holds each record's time in milliseconds, one minute apart. Column key k gets 20 +
    // (i % 100) / 10 + k, so record 123 has 24.3 in column 2.
    const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(0, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < kRows; ++i) {
        QJsonObject r{{QStringLiteral("c"), double(start + i * 60000LL)}};
        for (int k = 0; k < keys.size(); ++k)
            r.insert(keys.at(k), 20.0 + (i % 100) / 10.0 + k);
        records.append(r);
    }
    // Turning the records into header and row strings happens inside the timing, so the figure
    // runs from decoded records to a painted table.
    const double historyItems = medianMs([&] {
        QTableWidget *t = itemTable(DataTableGenerator::dataTableHeaders(category),
                                    DataTableGenerator::dataTableRows(records, category));
        // Sized and styled as the history table is.
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        t->setAlternatingRowColors(true);
        t->setStyleSheet(QStringLiteral("QTableWidget { background: white; alternate-background-color: #f6f8fb; }"));
        paint(t);
        delete t;
    });
    const double historyModel = medianMs([&] {
        // Built with no parent, so the lambda deletes it after painting to keep views from piling
        // up across runs.
        QTableView *t = DataTableGenerator::generateDataTable(records, category, nullptr);
        paint(t);
        delete t;
    });
    std::printf("history table %d rows x %lld columns: items %8.1f ms | model %8.1f ms\n", kRows,
                static_cast<long long>(DataTableGenerator::dataTableHeaders(category).size()), historyItems, historyModel);

    QList<JournalEntry> entries;
    for (int i = 0; i < kRows; ++i) {
        JournalEntry e;
        e.id = i + 1;
        e.time = QDateTime::fromMSecsSinceEpoch(start + i * 1000LL);
        e.device = QStringLiteral("机房温湿度 %1").arg(i % 40);
        // Events cycle through the first three JournalEvent values. Every third entry (i % 3 == 2)
        // names a console, and the others leave it empty.
        e.event = JournalEvent(i % 3);
        e.message = QStringLiteral("温度 上限告警: 当前值 %1°C").arg(30 + i % 10);
        e.console = i % 3 == 2 ? QStringLiteral("console-1") : QString();
        entries.append(e);
    }
    const double journalItems = medianMs([&] {
        // Captions come from a JournalTableModel, so both variants show the same column titles.
        QStringList headers;
        JournalTableModel captions;
        for (int c = 0; c < JournalTableModel::ColumnCount; ++c)
            headers << captions.headerData(c, Qt::Horizontal).toString();
        QList<QStringList> rows;
        // Formatting each entry into five strings is part of the timed item path.
        for (const JournalEntry &e : std::as_const(entries))
            rows.append({e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), e.device,
                         journalexport::eventText(e.event), journalexport::messageText(e), e.console});
        QTableWidget *t = itemTable(headers, rows);
        paint(t);
        delete t;
    });
    const double journalModel = medianMs([&] {
        QTableView view;
        JournalTableModel model;
        // The model is bound to the view before it gets its rows. Both live on the stack, so each
        // run builds and tears down a fresh pair.
        view.setModel(&model);
        model.setRows(entries);
        paint(&view);
    });
    std::printf("journal page  %d rows x %d columns: items %8.1f ms | model %8.1f ms\n", kRows,
                int(JournalTableModel::ColumnCount), journalItems, journalModel);
    return 0;
}
