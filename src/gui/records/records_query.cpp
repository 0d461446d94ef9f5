/*
 * Reads the production records for the view over a named database connection that is opened on
 * first use. Each request opens the connection if needed, runs its queries and answers by signal;
 * load, loadMore and summarize carry a generation, so the receiver can tell the answers of an old
 * filter apart. open also finds out whether the table has a lot column, and the queries depend on
 * that, so it must come before them. A failed query closes the connection, and the next request
 * starts with a fresh one.
 */
#include "records/records_query.h"

#include "record/record_csv.h"

#include "fun/hex_text.h"
#include "platform/file_writer.h"
#include "record/postgres_target.h"
#include "record/record_database.h"
#include "record/sql_connection.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

const QString TABLE = QStringLiteral("production_record");

// Connection names are shared by the whole process, so each object takes its own number; atomic,
// so objects may be made on different threads.
std::atomic<unsigned> connection_counter{0};

// Prepares, binds and executes; the values must be in the order of the "?" marks. On failure the
// database's own message goes to error. Forward-only has to be set before exec and lets the driver
// avoid caching rows, so the results here can be read just once, from first to last.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &values, QString &error)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        error = query.lastError().text();
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

// Adds a term to a clause that may be empty: "" and "result = 'failed'" give " WHERE result =
// 'failed'", while an existing clause gets " AND " and the term. A term with OR in it must bring
// its own parentheses.
QString joined(const QString &where, const QString &term)
{
    return where.isEmpty() ? QStringLiteral(" WHERE ") + term : where + QStringLiteral(" AND ") + term;
}

}  // namespace

// Only picks the connection name. The connection itself is made by the first request, because Qt
// allows its use only on the thread that created it.
RecordsQuery::RecordsQuery(QString target)
    : target_(std::move(target)), connection_(QStringLiteral("vkr_records_view_%1").arg(++connection_counter))
{
}

RecordsQuery::~RecordsQuery() { close(); }

// Signals carry these types by value; across threads Qt can queue them only once they are
// registered.
void RecordsQuery::registerTypes()
{
    qRegisterMetaType<RecordPage>();
    qRegisterMetaType<RecordSummary>();
    qRegisterMetaType<RecordChoices>();
    qRegisterMetaType<PoolView>();
}

void RecordsQuery::close()
{
    open_ = false;
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        // The handle must be gone before removeDatabase, which otherwise finds the connection
        // still in use; hence the inner scope. The false keeps database() from opening the
        // connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

// Returns at once when already open. Otherwise it closes first, since an attempt that failed at
// the table check below leaves its connection registered under the same name. open_ is set only
// after all checks have passed.
bool RecordsQuery::open(QString &error)
{
    if (open_)
        return true;
    close();
    // A viewer never makes a database: a missing file is a wrong name.
    if (!PostgresTarget::isPostgres(target_) && !QFileInfo(target_).isFile()) {
        error = QStringLiteral("there is no such file");
        return false;
    }
    // Read-only: a viewer never writes, and a busy station is waited for briefly.
    const SqlOpening how{5, QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")};
    if (!openSqlConnection(connection_, target_, how, error))
        return false;
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // The record is empty when the table does not exist. Its columns also tell whether lot may be
    // named in a query; naming a missing column would make the whole query fail.
    const QSqlRecord columns = db.record(TABLE);
    if (columns.isEmpty()) {
        error = QStringLiteral("the database holds no production records");
        return false;
    }
    has_lot_ = columns.contains(QStringLiteral("lot"));
    open_ = true;
    return true;
}

// Closing here makes the next request reconnect, so a lost server connection does not stay in use.
void RecordsQuery::fail(quint64 generation, const QString &error)
{
    close();
    emit failed(generation, error);
}

void RecordsQuery::load(quint64 generation, const RecordFilter &filter)
{
    if (stale(generation))
        return;
    QString error;
    RecordPage rows;
    // The answer carries the generation of the request, by which RecordsModel::takePage accepts or
    // drops it.
    rows.generation = generation;
    if (!open(error) || !page(filter, std::nullopt, rows, error))
        return fail(generation, error);
    emit pageReady(rows);
}

// Answers in steps: the counts, then the pool if one is named, then the choices if wanted, and
// summaryDone last. A failure on the way emits failed instead of the rest, so summaryDone means
// that everything asked for was delivered.
void RecordsQuery::summarize(quint64 generation, const RecordFilter &filter, const QString &pool_name, bool with_choices)
{
    if (stale(generation))
        return;
    QString error;
    RecordSummary counts;
    counts.generation = generation;
    if (!open(error) || !summary(filter, counts, error))
        return fail(generation, error);
    emit summaryReady(counts);
    if (!pool_name.isEmpty()) {
        PoolView shown;
        shown.name = pool_name;
        // No status and no error means that the pool does not exist; poolReady is still emitted,
        // with just the name filled in. Only a status missing with an error text counts as a
        // failure.
        const auto status = RecordDatabase(target_).poolStatus(pool_name, error);
        if (!status && !error.isEmpty())
            return fail(generation, error);
        if (status) {
            shown.exists = true;
            shown.remaining = status->remaining;
            shown.warn_below = status->pool.warn_below;
            shown.issued = status->issued;
            shown.given_back = status->given_back;
            shown.reserved = qint64(status->reserved.size());
            shown.next = status->pool.next.empty() ? QString() : spacedHex(status->pool.next);
            shown.last = spacedHex(status->pool.last);
        }
        emit poolReady(shown);
    }
    if (with_choices) {
        RecordChoices offered;
        if (!choices(offered, error))
            return fail(generation, error);
        emit choicesReady(offered);
    }
    emit summaryDone(generation);
}

// after_time and after_id are those of the last row held; both are needed, as several records may
// share a time.
void RecordsQuery::loadMore(quint64 generation, const RecordFilter &filter, const QString &after_time, qint64 after_id)
{
    if (stale(generation))
        return;
    QString error;
    RecordPage rows;
    rows.generation = generation;
    rows.append = true;
    if (!open(error) || !page(filter, std::make_pair(after_time, after_id), rows, error))
        return fail(generation, error);
    emit pageReady(rows);
}

// Reads one page, newest first. After a row with time T and id 57 come the rows earlier than T and
// those at T with an id below 57. This matches the ORDER BY exactly; changing one without the
// other would skip or repeat rows.
bool RecordsQuery::page(const RecordFilter &filter, const std::optional<std::pair<QString, qint64>> &after,
                        RecordPage &out, QString &error)
{
    // The filter's values come first and the three of the position are appended, just as the
    // position term is joined after the filter's terms.
    RecordFilter::Sql where = filter.sql(has_lot_);
    // Keyset paging: the next rows start below the last one shown, which
    // costs the same on the thousandth page as on the first.
    if (after) {
        where.where = joined(where.where, QStringLiteral("(time_utc < ? OR (time_utc = ? AND id < ?))"));
        where.values << after->first << after->first << after->second;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // The columns are read by number below, so lot, which may be absent, stands last and leaves 0
    // to 10 unchanged. One row more than a page is asked for.
    const QString sql = QStringLiteral("SELECT id, time_utc, station, programmer_serial, programmer_path, chip, project,"
                                       " mac, result, failed_step, duration_ms%1 FROM production_record%2"
                                       " ORDER BY time_utc DESC, id DESC LIMIT %3")
                            .arg(has_lot_ ? QStringLiteral(", lot") : QString(), where.where)
                            .arg(PAGE_ROWS + 1);
    if (!run(query, sql, where.values, error))
        return false;
    while (query.next()) {
        // The extra row only shows that another page exists. It is not stored, and the next page
        // begins with it.
        if (int(out.rows.size()) == PAGE_ROWS) {
            out.more = true;
            break;
        }
        RecordRow r;
        r.id = query.value(0).toLongLong();
        r.time_utc = query.value(1).toString();
        r.station = query.value(2).toString();
        r.serial = query.value(3).toString();
        r.path = query.value(4).toString();
        r.chip = query.value(5).toString();
        r.project = query.value(6).toString();
        r.mac = query.value(7).toString();
        r.result = query.value(8).toString();
        r.failed_step = query.value(9).toString();
        r.duration_ms = query.value(10).toLongLong();
        if (has_lot_)
            r.lot = query.value(11).toString();
        out.rows.push_back(std::move(r));
    }
    return true;
}

// Runs four queries over the same filter and stops at the first that fails, leaving out partly
// filled.
bool RecordsQuery::summary(const RecordFilter &filter, RecordSummary &out, QString &error)
{
    const RecordFilter::Sql where = filter.sql(has_lot_);
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    if (!run(query, QStringLiteral("SELECT result, count(*) FROM production_record%1 GROUP BY result").arg(where.where),
             where.values, error))
        return false;
    while (query.next()) {
        // Any result other than passed or stopped counts as failed, and += is needed because
        // several groups can end up there.
        const auto result = ProductionRecord::resultOf(query.value(0).toString());
        const qint64 count = query.value(1).toLongLong();
        if (result == ProductionRecord::Result::Passed)
            out.passed = count;
        else if (result == ProductionRecord::Result::Stopped)
            out.stopped = count;
        else
            out.failed += count;
    }
    // Hours as the stored UTC times begin: "yyyy-MM-ddTHH".
    QSqlQuery hours(db);
    // Descending order with the limit picks the latest hours. An hour without records has no
    // entry, and one with only stopped runs appears with 0 and 0.
    if (!run(hours,
             QStringLiteral("SELECT substr(time_utc, 1, 13) AS hour,"
                            " sum(CASE WHEN result = 'passed' THEN 1 ELSE 0 END),"
                            " sum(CASE WHEN result = 'failed' THEN 1 ELSE 0 END)"
                            " FROM production_record%1 GROUP BY hour ORDER BY hour DESC LIMIT %2")
                 .arg(where.where)
                 .arg(CHART_HOURS),
             where.values, error))
        return false;
    while (hours.next())
        out.hours.push_back({hours.value(0).toString(), hours.value(1).toLongLong(), hours.value(2).toLongLong()});
    // Back to oldest first, the order in which the hour chart draws them and reads their span.
    std::reverse(out.hours.begin(), out.hours.end());
    QSqlQuery steps(db);
    // The added term holds no "?", so the filter's values still fit. Steps with equal counts are
    // ordered by name, which keeps the chart stable between queries. A filter on passed records
    // contradicts the term and gives no steps.
    if (!run(steps,
             QStringLiteral("SELECT failed_step, count(*) AS n FROM production_record%1"
                            " GROUP BY failed_step ORDER BY n DESC, failed_step LIMIT %2")
                 .arg(joined(where.where, QStringLiteral("result = 'failed'")))
                 .arg(CHART_STEPS),
             where.values, error))
        return false;
    while (steps.next())
        out.steps.push_back({steps.value(0).toString(), steps.value(1).toLongLong()});
    // A chip's time is that of a passed run: failures end early.
    QSqlQuery times(db);
    if (!run(times,
             QStringLiteral("SELECT programmer_serial, avg(duration_ms), count(*) FROM production_record%1"
                            " GROUP BY programmer_serial ORDER BY programmer_serial LIMIT %2")
                 .arg(joined(where.where, QStringLiteral("result = 'passed'")))
                 .arg(CHART_PROGRAMMERS),
             where.values, error))
        return false;
    // The average is in milliseconds: 8250 becomes 8.25 seconds.
    while (times.next())
        out.programmers.push_back({times.value(0).toString(), times.value(1).toDouble() / 1000.0, times.value(2).toLongLong()});
    return true;
}

// Takes no filter, so the stations and programmers offered do not shrink to those of the current
// selection. Records without a serial add no programmer entry.
bool RecordsQuery::choices(RecordChoices &out, QString &error)
{
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery stations(db);
    if (!run(stations, QStringLiteral("SELECT DISTINCT station FROM production_record ORDER BY station"), {}, error))
        return false;
    while (stations.next())
        out.stations << stations.value(0).toString();
    QSqlQuery programmers(db);
    if (!run(programmers,
             QStringLiteral("SELECT DISTINCT programmer_serial FROM production_record WHERE programmer_serial <> ''"
                            " ORDER BY programmer_serial"),
             {}, error))
        return false;
    while (programmers.next())
        out.programmers << programmers.value(0).toString();
    out.has_lot = has_lot_;
    return true;
}

// Writes the filtered records to a CSV file, oldest first, and answers each call with one exported
// signal: the row count and an empty error, or 0 and the reason.
void RecordsQuery::exportCsv(const RecordFilter &filter, const QString &path)
{
    QString error;
    if (!open(error)) {
        close();
        emit exported(path, 0, error);
        return;
    }
    const RecordFilter::Sql where = filter.sql(has_lot_);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!run(query, QStringLiteral("SELECT * FROM production_record%1 ORDER BY time_utc, id").arg(where.where),
             where.values, error)) {
        close();
        emit exported(path, 0, error);
        return;
    }
    // A failure leaves the old file as it was.
    FileWriter file(path);
    // A file error leaves the database connection open, as it is not at fault.
    if (!file.open()) {
        emit exported(path, 0, file.errorString());
        return;
    }
    const QSqlRecord columns = query.record();
    // The id column is left out of header and rows alike. Should it be missing, the index is -1
    // and no column is skipped.
    const int id = columns.indexOf(QStringLiteral("id"));
    QStringList header;
    for (int i = 0; i < columns.count(); ++i)
        if (i != id)
            header << columns.fieldName(i);
    // The header goes into the same buffer as the rows, so a filter that matches nothing still
    // gives a file with its column names.
    QByteArray out = record_csv::line(header).toUtf8() + '\n';
    qint64 rows = 0;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < columns.count(); ++i)
            if (i != id)
                fields << query.value(i).toString();
        out += record_csv::line(fields).toUtf8() + '\n';
        ++rows;
        // Writing out after 65536 bytes keeps memory use small however many records there are.
        if (out.size() > (1 << 16)) {
            if (!file.append(out)) {
                emit exported(path, 0, file.errorString());
                return;
            }
            out.clear();
        }
    }
    // next() returns false at the end of the rows and on an error alike; without this check a
    // broken read would be committed as a complete file.
    if (query.lastError().isValid()) {
        file.abandon();
        close();
        emit exported(path, 0, query.lastError().text());
        return;
    }
    // Writes what is left in the buffer; only commit completes the file, so success is reported
    // after it.
    if (!file.append(out) || !file.commit()) {
        emit exported(path, 0, file.errorString());
        return;
    }
    emit exported(path, rows, QString());
}
