/*
 * Qt Test suite for the humidity and temperature statistics widget, built with injected daily and
 * hourly loaders. The loaders are lambdas that record each argument and return already finished
 * coroutine tasks holding the member tables. init resets console state and refills the records,
 * days and hours before every test, and make builds, sizes and shows a fresh widget. The tests
 * cover the history table, the empty page, the analysis figures and their contrast, the averages
 * tab with day selection and month change, the hour and analysis dialogs, and the averages export.
 */
#include <QApplication>
#include <QtTest>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>

#include "TestSupport.h"
#include "historyviews/HumidityTemperatureStatsWidget.h"
#include "history/THStatistics.h"
#include "reportviews/ReportOutput.h"
#include "theme/Theme.h"

namespace {

QJsonObject rec(qint64 c, const QJsonValue &t, const QJsonValue &h)
{
    // The timestamp is stored as a double because JSON numbers are doubles.
    QJsonObject o{{"c", double(c)}};
    // A default QJsonValue() is Null, not Undefined, so passing it stores an explicit null; only
    // QJsonValue::Undefined leaves the key out.
    if (!t.isUndefined())
        o.insert("t", t);
    if (!h.isUndefined())
        o.insert("h", h);
    return o;
}

QStringList texts(QWidget *root, const QString &objectName)
{
    QStringList out;
    // An empty object name matches every label, which is how a whole row's texts are gathered
    // below.
    for (QLabel *l : root->findChildren<QLabel *>(objectName))
        out.append(l->text());
    return out;
}

// Saves a PNG of `w` to $ENVCONSOLE_SHOTS/name when that is set (for docs).
void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ENVCONSOLE_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name);
}

template <typename T>
QCoro::Task<T> answer(T value)
{
    // The task is already complete, so a loader can answer at once through the coroutine
    // interface.
    co_return value;
}

} // namespace

// The statistics view with loaders that answer from tables, recording what
// they were asked.
class TestThStatsWidget : public QObject
{
    Q_OBJECT

    QStringList _dailyAsks, _hourlyAsks;
    // Answer of the daily loader; its content is read at call time.
    QList<DailyAverage> _days;
    // Answer of the hourly loader; tests replace it before a click to change what the next load
    // returns.
    QList<HourlyAverage> _hours;
    // Records the page is built from; init refills them.
    QList<QJsonObject> _records;
    // Passed to the widget as its today, so the starting month and year list do not depend on the
    // real clock.
    const QDate _today = QDate(2025, 3, 10);

    std::unique_ptr<HumidityTemperatureStatsWidget> make(const QList<QJsonObject> &records)
    {
        // Both loaders capture this and read the member tables when called, not when built.
        DataTableGenerator::DailyLoader daily = [this](QString month) {
            _dailyAsks.append(month);
            return answer(std::optional<QList<DailyAverage>>(_days));
        };
        DataTableGenerator::HourlyLoader hourly = [this](QString day) {
            _hourlyAsks.append(day);
            // Like the real loader: a month text names no day.
            return answer(day.size() == 10 ? std::optional<QList<HourlyAverage>>(_hours) : std::nullopt);
        };
        // No parent, so the widget is a top-level window owned by the returned pointer.
        auto w = std::make_unique<HumidityTemperatureStatsWidget>(records, daily, hourly, nullptr, _today);
        w->resize(900, 520);
        w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        // Drawn as main() draws it: the look comes from the application sheet.
        theme::install(*qApp);
    }

    void init()
    {
        resetConsoleState();
        _dailyAsks.clear();
        _hourlyAsks.clear();
        const qint64 base = QDateTime(QDate(2025, 3, 9), QTime(8, 0)).toMSecsSinceEpoch();
        // Four records a minute apart: the second has a null humidity and the fourth a null
        // temperature.
        _records = {rec(base, 20, 40), rec(base + 60000, 22, QJsonValue()), rec(base + 120000, 24, 60),
                    rec(base + 180000, QJsonValue(), 50)};
        // 21.04 and 45.55 show as 21.0 and 45.6 once rounded to one decimal.
        _days = {DailyAverage{"2025-03-01", 21.04, 45.55, 1}, DailyAverage{"2025-03-02", 22.5, 50, 1}};
        _hours.clear();
        // Hour h gets temperature 18 + 0.5h and humidity 60 − h: hour 3 has 19.5 and 57.
        for (int h = 0; h < 24; ++h)
            _hours.append(HourlyAverage{h, 18.0 + h * 0.5, 60.0 - h, 0});
    }

    void historyTabAndStart()
    {
        auto w = make(_records);
        // Construction alone opens tab 0 and asks the daily loader once, for today's month.
        QCOMPARE(w->tab(), 0);
        QCOMPARE(_dailyAsks, QStringList{"2025-03"});
        auto *table = w->findChild<QTableView *>("statsHistoryTable");
        QVERIFY(table && table->isVisible());
        // Rows are numbered from 1, times are formatted as text, and a missing value shows as a
        // dash with its unit.
        QCOMPARE(table->model()->rowCount(), 4);
        QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("1"));
        QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("2025-03-09 08:00:00"));
        QCOMPARE(table->model()->index(1, 3).data().toString(), QStringLiteral("-%"));
        QCOMPARE(table->model()->index(3, 2).data().toString(), QStringLiteral("-°C"));
        // The year list has ten entries, 2020 to 2029.
        QCOMPARE(w->yearBox()->count(), 10);
        QCOMPARE(w->yearBox()->itemText(0), QStringLiteral("2020"));
        QCOMPARE(w->yearBox()->itemText(9), QStringLiteral("2029"));
        shoot(w.get(), "stats_history_cn.png");
    }

    void emptyPageShowsNoData()
    {
        auto w = make({});
        for (int tab = 0; tab < 3; ++tab) {
            w->setTab(tab);
            // Each of the three tabs shows three noData labels and builds no table.
            QCOMPARE(texts(w.get(), "noData").size(), 3);
            QVERIFY(w->findChildren<QTableView *>().isEmpty());
        }
    }

    void analysisOfThePage()
    {
        auto w = make(_records);
        // Standard deviation and variance are population figures: temperature deviations ±2, 0, ±2
        // give a variance of 8/3 = 2.67 and a deviation of 1.63; humidities give 200/3 = 66.67 and
        // 8.16; the last two are max − min.
        w->setTab(2);
        // Temperatures 20, 22, 24; humidities 40, 60, 50 (missing ones skipped).
        QCOMPARE(texts(w.get(), "analysisValue"),
                 (QStringList{"24.0°C", "20.0°C", "22.0°C", "1.63", "2.67", "60.0%", "40.0%", "50.0%", "8.16", "66.67",
                              "3", "4.0°C", "20.0%"}));
        shoot(w.get(), "stats_analysis_cn.png");
    }

    // Every analysis figure reads on its tinted card: some pixel of the text
    // stands out from the card's ground as body text must.
    void analysisFiguresReadOnTheirCards()
    {
        auto w = make(_records);
        w->setTab(2);
        // Processing events lets layout place the labels before their cards are grabbed.
        QCoreApplication::processEvents();
        const QList<QLabel *> values = w->findChildren<QLabel *>(QStringLiteral("analysisValue"));
        QVERIFY(!values.isEmpty());
        for (QLabel *value : values) {
            QVERIFY(value->isVisible());
            // The card as drawn; the figure is right-aligned, so its box's
            // top-left corner shows the card's ground.
            const QImage card = value->parentWidget()->grab().toImage();
            // The box is in the parent's coordinates, which is the coordinate system of the card
            // image.
            const QRect box = value->geometry();
            const QColor ground = card.pixelColor(box.topLeft() + QPoint(1, 1));
            // best starts at 1, the ratio of a colour with itself, and keeps the highest contrast
            // of any pixel in the box against the ground.
            double best = 1.0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    best = std::max(best, theme::contrast(card.pixelColor(x, y), ground));
            QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3").arg(value->text(), ground.name()).arg(best)));
        }
    }

    void averagesDayAndNight()
    {
        auto w = make(_records);
        w->setTab(1);
        // Retried because the loader's answer reaches the widget through its coroutine
        // continuation.
        QTRY_COMPARE(w->dailyAverages().size(), 2);
        auto rows = w->findChildren<QFrame *>("dayRow");
        QCOMPARE(rows.size(), 2);
        // The first row shows the first day rounded: 21.04 as 21.0 °C and 45.55 as 45.6 %.
        QVERIFY(texts(rows.at(0), QString()).contains("21.0°C"));
        QVERIFY(texts(rows.at(0), QString()).contains("45.6%"));
        // The hourly list is empty and says so; no day yet, so no reload button.
        QVERIFY(!w->findChild<QPushButton *>("loadHourly"));

        // The second row's table button makes the hourly loader ask for that row's day.
        QTest::mouseClick(rows.at(1)->findChild<QPushButton *>("dayTable"), Qt::LeftButton);
        QTRY_COMPARE(w->hourlyAverages().size(), 24);
        QCOMPARE(_hourlyAsks.last(), QStringLiteral("2025-03-02"));
        QCOMPARE(w->selectedDay(), std::optional<QDate>(QDate(2025, 3, 2)));
        rows = w->findChildren<QFrame *>("dayRow");
        QVERIFY(rows.at(1)->property("selectedDay").toBool());
        QVERIFY(!rows.at(0)->property("selectedDay").toBool());
        QCOMPARE(w->findChild<QLabel *>("hourlyTitle")->text(), QStringLiteral("小时均值 - 2025-03-02"));
        auto *day = w->findChild<QScrollArea *>("dayColumn");
        auto *night = w->findChild<QScrollArea *>("nightColumn");
        // Takes the first five characters of each hour button, its HH:mm.
        const auto hourRows = [](QWidget *col) {
            QStringList out;
            for (QPushButton *b : col->findChildren<QPushButton *>("hourRow"))
                out.append(b->text().left(5));
            return out;
        };
        // The 24 hours split twelve and twelve: the day column runs 06:00 to 17:00 and the night
        // column holds the rest, including 05:00 and 18:00.
        QCOMPARE(hourRows(day).size(), 12);
        QCOMPARE(hourRows(day).first(), QStringLiteral("06:00"));
        QCOMPARE(hourRows(day).last(), QStringLiteral("17:00"));
        QCOMPARE(hourRows(night).size(), 12);
        QVERIFY(hourRows(night).contains("05:00") && hourRows(night).contains("18:00"));
        shoot(w.get(), "stats_averages_cn.png");

        // A new month: daily reloaded, the month text refused by the hourly loader, the hours stay.
        w->monthBox()->setCurrentIndex(1);
        // activated is emitted by hand because setCurrentIndex alone emits only
        // currentIndexChanged.
        emit w->monthBox()->activated(1);
        QTRY_COMPARE(_dailyAsks.last(), QStringLiteral("2025-02"));
        QCOMPARE(_hourlyAsks.last(), QStringLiteral("2025-02"));
        // The hourly loader refused the month text, and the hours already shown are kept.
        QCOMPARE(w->hourlyAverages().size(), 24);
    }

    void hourDetailAndAnalysisDialogs()
    {
        auto w = make(_records);
        w->setTab(1);
        QTRY_COMPARE(w->dailyAverages().size(), 2);
        QTest::mouseClick(w->findChildren<QFrame *>("dayRow").at(1)->findChild<QPushButton *>("dayTable"), Qt::LeftButton);
        QTRY_COMPARE(w->hourlyAverages().size(), 24);
        // For each hour the matching row is the button whose text starts with the hour text
        // followed by two spaces, and its dialog must report the expected point count.
        for (const auto &[hour, points] : {std::pair{5, "60"}, std::pair{6, "0"}, std::pair{17, "0"}, std::pair{18, "60"}}) {
            QPushButton *row = nullptr;
            for (QPushButton *b : w->findChildren<QPushButton *>("hourRow")) {
                if (b->text().startsWith(thstats::hourText(hour) + QStringLiteral("  ")))
                    row = b;
            }
            QVERIFY(row);
            row->click();
            // openDialog gives the dialog the widget currently has open; clicking an hour row
            // opens one.
            QDialog *d = w->openDialog();
            QVERIFY(d);
            // The hour is zero-padded to two digits in the title, e.g. 5 as "05:00".
            QCOMPARE(d->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("小时: %1:00").arg(hour, 2, 10, QChar('0')));
            QCOMPARE(d->findChild<QLabel *>("dataPoints")->text(), QStringLiteral("数据条数: ") + QLatin1String(points));
            d->close();
        }

        // "Chart" of the first day loads that day's hours before the dialog opens.
        _hours = {HourlyAverage{3, 19.44, 70.06, 0}, HourlyAverage{1, 21.0, 65.0, 0}};
        // The hours are given out of order, and the loader returns them on the next call.
        QTest::mouseClick(w->findChildren<QFrame *>("dayRow").at(0)->findChild<QPushButton *>("dayChart"), Qt::LeftButton);
        QTRY_VERIFY(w->openDialog() && w->openDialog()->objectName() == QStringLiteral("hourlyAnalysisDialog"));
        QDialog *d = w->openDialog();
        QCOMPARE(_hourlyAsks.last(), QStringLiteral("2025-03-01"));
        QCOMPARE(d->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("小时数据分析 - 2025-03-01"));
        QCOMPARE(d->findChild<QLabel *>("dailyAverageLine")->text(), QStringLiteral("日均: 21.0°C  45.6%"));
        // Temperature max and min come first, then humidity: 19.44 rounds to 19.4 and 70.06 to
        // 70.1.
        QCOMPARE(texts(d, "extremeValue"), (QStringList{"21.0°C", "19.4°C", "70.1%", "65.0%"}));
        auto *chart = d->findChild<HourlyAverageChart *>("hourlyChart");
        // Hour 1 comes first although it was given second, so the chart sorts its points by hour.
        QCOMPARE(chart->points().first().hour, 1);   // sorted by hour
        QVERIFY(d->width() <= 580 && d->height() >= 420 && d->height() <= 550);
        QTRY_VERIFY(chart->isVisible());
        // The extremes are written in their series' colours, as on every chart.
        const QList<QLabel *> extremes = d->findChildren<QLabel *>("extremeValue");
        QCOMPARE(extremes.size(), 4);
        // The first two extremes take the temperature colour and the last two the humidity colour.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(extremes.at(i)->palette().color(QPalette::WindowText),
                     theme::color(i < 2 ? theme::Role::Temperature : theme::Role::Humidity));
        // x puts hour 3 of 0–23 across the width less 40 px margins each side; y places 19.44 as
        // 19.44 % of the height less 48, counted down from a 22 px top offset.
        const QString tip = chart->tooltipAt(QPoint(int(chart->rect().left() + 40 + (chart->width() - 80) * 3 / 23.0),
                                                    int(22 + (chart->height() - 48) * (1 - 0.1944))));
        QCOMPARE(tip, QStringLiteral("03:00\n19.4°C"));
        shoot(d, "stats_hourly_analysis_cn.png");
        // The window is dimmed while the analysis is open, and no longer after.
        QVERIFY(w->findChild<QWidget *>("dialogShade"));
        d->close();
        // Retried because the shade can go away only after the close has been processed.
        QTRY_VERIFY(!w->findChild<QWidget *>("dialogShade"));
    }

    void exportAverages()
    {
        QString suggested;
        const QString dir = QDir::temp().filePath("thstats_export_test");
        // The export directory starts out empty and exists before the chooser points into it.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        // The chooser records the suggested path and answers with the same file name inside the
        // temporary directory; it is reset to an empty function after the export.
        reportoutput::setSavePathChooser([&](QWidget *, const QString &path) {
            suggested = path;
            return QDir(dir).filePath(QFileInfo(path).fileName());
        });
        // With no daily averages, the export must not even ask for a path; the inner scope
        // destroys that widget before the real one is made.
        const QList<DailyAverage> days = _days;
        _days.clear();
        {
            auto empty = make(_records);
            empty->findChild<QToolButton *>("exportAverages")->click();
            QVERIFY(suggested.isEmpty());   // nothing asked, nothing said
        }
        _days = days;
        auto w = make(_records);
        // Switching month reloads the daily averages from the same two-entry table.
        w->setYearMonth(2024, 2);
        QTRY_COMPARE(w->dailyAverages().size(), 2);
        w->findChild<QToolButton *>("exportAverages")->click();
        reportoutput::setSavePathChooser({});
        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("daily_averages_2024-02-01_to_2024-02-31.xlsx"));
        // The file the chooser pointed to exists and is not empty.
        QVERIFY(QFileInfo(QDir(dir).filePath(QFileInfo(suggested).fileName())).size() > 0);
    }
};

QTEST_MAIN(TestThStatsWidget)
#include "tst_thstatswidget.moc"
