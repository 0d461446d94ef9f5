// The records view over a generated SQLite database of 100 000 records (a
// week of a line: four stations, eight programmers, 3 % failed over five
// steps): how long from opening the view until its first page is painted,
// and until counts and charts are; then the same for each filter change.

#include "records/records_charts_pane.h"
#include "records/records_model.h"
#include "records/records_view.h"

#include "language/language.h"
#include "language/language_ctrl.h"
#include "record/record_database.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

constexpr int RECORDS = 100000;
constexpr int RUNS = 5;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

double median(std::vector<double> values)
{
    // Sorts its own copy, so the caller's run order stays. The middle element is the true median
    // for an odd count such as RUNS, and the list must not be empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The line's own writer makes the tables; the week is then written in one
// transaction, as no station would, to keep the set-up short.
bool generate(const QString &path)
{
    // This one record lies a day before the generated week and brings the total to RECORDS + 1.
    ProductionRecord first;
    first.time = QDateTime::currentDateTimeUtc().addDays(-8);
    first.station = QStringLiteral("east-1");
    first.result = ProductionRecord::Result::Passed;
    QString error;
    if (!RecordDatabase(path).create(error) || !RecordDatabase(path).add(first, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    bool ok = false;
    {
        // The inner scope makes db and insert go away before removeDatabase below; Qt warns about
        // a connection that is still in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fill"));
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        QSqlQuery insert(db);
        // Prepared once and run for each row. The nine addBindValue calls in the loop fill the
        // nine question marks by position, so their order must follow the column list.
        ok = ok && insert.prepare(QStringLiteral(
                       "INSERT INTO production_record (time_utc, station, tool_version, programmer_path, programmer_serial,"
                       " programmer_firmware, chip, project, programs, mac, triad_slots, encrypted, mode, result,"
                       " failed_step, duration_ms, lot) VALUES (?, ?, '0.0.8', ?, ?, '10', 'VKR386x/VKR381x 256K', 'Line 7',"
                       " '[{\"address\":0,\"crc32\":4660,\"size\":65536}]', ?, '', 0, 2, ?, ?, ?, ?)"));
        const QStringList steps = {QStringLiteral("2. Check the project"), QStringLiteral("4. Download the program to chip"),
                                   QStringLiteral("5. Download the MAC to chip"), QStringLiteral("6. Erase the chip"),
                                   QStringLiteral("Verify: differs")};
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-7);
        for (int i = 0; ok && i < RECORDS; ++i) {
            const int programmer = i % 8;
            // Rows 7, 40, 73 and so on fail, 3031 in all. A row that also meets the stopped rule,
            // such as 6211, counts as failed.
            const bool failed = i % 33 == 7;
            const bool stopped = !failed && i % 200 == 11;
            const QString result = failed ? QStringLiteral("failed") : stopped ? QStringLiteral("stopped") : QStringLiteral("passed");
            // 6048 ms is a week (604800000 ms) divided by 100000, so the rows are evenly spaced
            // and the last falls about 6 s before the start of the fill.
            insert.addBindValue(RecordFilter::timeText(start.addMSecs(qint64(i) * 6048)));
            // Integer division puts two programmers on each station: 0 and 1 on east-1, up to 6
            // and 7 on east-4. Each station thus gets 25000 generated rows.
            insert.addBindValue(QStringLiteral("east-%1").arg(programmer / 2 + 1));
            insert.addBindValue(QStringLiteral("link:/run/line/ks%1.sock").arg(programmer));
            insert.addBindValue(QStringLiteral("KS-%1").arg(programmer, 4, 10, QLatin1Char('0')));
            // Five hex digits are enough for a different value per row, since the last index,
            // 99999, is 1869F.
            insert.addBindValue(QStringLiteral("0238600%1").arg(i, 5, 16, QLatin1Char('0')).toUpper());
            insert.addBindValue(result);
            // Failures take the five steps in turn: row 7 gets the first, row 40 the second.
            insert.addBindValue(failed ? steps[(i / 33) % steps.size()] : QString::fromLatin1(""));
            insert.addBindValue(qlonglong(failed ? 1500 : 5200 + programmer * 150 + i % 300));
            // A work order a day.
            insert.addBindValue(QStringLiteral("WO-%1").arg(i / (RECORDS / 7) + 1));
            ok = insert.exec();
        }
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(insert.lastError().text()));
        // Reached with ok false, this skips the commit, so a failed fill leaves none of the week's
        // rows behind.
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fill"));
    return ok;
}

// Runs the event loop until the signal comes; false after 10 s.
template <typename Signal>
bool waitFor(RecordsView &view, Signal signal)
{
    QEventLoop loop;
    bool came = false;
    // The slot writes to locals of this function, so it is disconnected before returning; the view
    // lives on and may emit the signal again.
    const auto connection = QObject::connect(&view, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return came;
}

// One entry per completed run in each list, in ms; measure adds to both or to neither.
struct Timing {
    std::vector<double> table;
    std::vector<double> charts;
};

// From the action that starts a query (it returns the view) until the
// table, and the counts with the charts, are painted; they come in either
// order, from two workers.
template <typename Action>
bool measure(Timing &timing, Action action)
{
    // The clock starts before the action, so building and showing a view inside it counts too. The
    // slots are connected only after the action returns, which relies on the results being
    // delivered later, through the event loop.
    const auto t0 = Clock::now();
    RecordsView &view = *action();
    QEventLoop loop;
    // A negative time means not painted yet.
    double table = -1, charts = -1;
    bool whole = false;
    const auto done = [&] {
        if (table >= 0 && charts >= 0 && whole)
            loop.quit();
    };
    const auto page = QObject::connect(&view, &RecordsView::pageShown, &loop, [&] {
        // repaint draws before it returns, where update would merely queue the paint, so the time
        // taken next includes the drawing.
        view.findChild<QTableView *>(QStringLiteral("rec_table"))->viewport()->repaint();
        table = ms(t0);
        done();
    });
    const auto counted = QObject::connect(&view, &RecordsView::chartsShown, &loop, [&] {
        view.findChild<QLabel *>(QStringLiteral("rec_counts"))->repaint();
        view.charts()->repaint();
        charts = ms(t0);
        done();
    });
    // The rest of the query (pool, choices) before the next one starts.
    const auto rest = QObject::connect(&view, &RecordsView::summaryShown, &loop, [&] {
        // Not timed, but the loop waits for it so that leftover work of this query does not run
        // into the next measurement.
        whole = true;
        done();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(page);
    QObject::disconnect(counted);
    QObject::disconnect(rest);
    // A timeout adds no figures, so a partial run cannot distort the medians.
    if (table < 0 || charts < 0 || !whole)
        return false;
    timing.table.push_back(table);
    timing.charts.push_back(charts);
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    LanguageControl language;
    language.load(languageStringTable(), LanguageControl::defaultModeNames(), LANGUAGE_ENGLISH);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.db"));
    const auto g0 = Clock::now();
    if (!generate(path))
        return 1;
    std::printf("generated %d records in %.0f ms\n", RECORDS + 1, ms(g0));

    Timing open;
    for (int run = 0; run < RUNS; ++run) {
        // The view's own set-up is part of its opening.
        std::unique_ptr<RecordsView> view;
        // The pointer is declared outside the lambda so that the view survives for the row check
        // below; it is destroyed at the end of each pass, and every run opens a new one.
        const bool ok = measure(open, [&] {
            view = std::make_unique<RecordsView>(
                language, RecordsView::Source{path, QString(), [] { return QStringLiteral("Line 7"); }});
            view->show();
            return view.get();
        });
        // The database holds far more than a page, so an unfiltered view must show exactly
        // PAGE_ROWS rows.
        if (!ok || view->model()->rowCount() != RecordsQuery::PAGE_ROWS) {
            std::fprintf(stderr, "the view did not show its first page\n");
            return 1;
        }
    }
    std::printf("open: first page painted %.1f ms, counts and charts painted %.1f ms (median of %d)\n",
                median(open.table), median(open.charts), RUNS);

    RecordsView view(language, {path, QString(), [] { return QStringLiteral("Line 7"); }});
    view.show();
    // The opening queries must be finished first, or they would be counted in the first filter's
    // time.
    if (!waitFor(view, &RecordsView::summaryShown)) {
        std::fprintf(stderr, "the view did not open\n");
        return 1;
    }
    // The index is a position in the combo box, where 0 stands for all records. KS-0005 is
    // therefore entry 6, as the serials start at KS-0000.
    const struct {
        const char *what;
        const char *box;
        int index;
    } filters[] = {
        {"station east-3", "rec_station", 3},
        {"result failed", "rec_result", 2},
        {"programmer KS-0005", "rec_programmer", 6},
        {"last 24 hours", "rec_range", RecordsView::LAST_DAY},
    };
    for (const auto &f : filters) {
        auto *box = view.findChild<QComboBox *>(QString::fromLatin1(f.box));
        const auto choose = [&](int index) {
            box->setCurrentIndex(index);
            // QComboBox emits activated for a user's choice but not for setCurrentIndex, so it is
            // emitted by hand to act like a click.
            emit box->activated(index);
            return &view;
        };
        Timing timing;
        qint64 shown = 0;
        for (int run = 0; run < RUNS; ++run) {
            if (!measure(timing, [&] { return choose(f.index); })) {
                std::fprintf(stderr, "the filter %s did not end\n", f.what);
                return 1;
            }
            // Read before the filter is reset, while the summary still belongs to the filtered
            // records; the last run's count is the one printed.
            const RecordSummary &s = view.charts()->summary();
            shown = s.passed + s.failed + s.stopped;
            // Back to all records, untimed.
            Timing untimed;
            // Going back to entry 0 makes the next run a real change of filter again, and measure
            // waits until that query has ended too.
            if (!measure(untimed, [&] { return choose(0); }))
                return 1;
        }
        std::printf("filter %-20s table painted %.1f ms, counts and charts painted %.1f ms (median of %d), %lld records\n",
                    f.what, median(timing.table), median(timing.charts), RUNS, qlonglong(shown));
    }
    return 0;
}
