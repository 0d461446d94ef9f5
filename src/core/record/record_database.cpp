/*
 * Stores production records and hands out MAC values from named pools, in an SQLite file or a
 * PostgreSQL database. Methods that touch the database open a Connection of their own, whose
 * constructor also sets the lock wait and brings the tables up to date, so the object itself holds
 * just the target and the wait. A value moves through the states of identity_issued: takeIdentity
 * reserves it, and add later marks it used or returned together with the run's record. Returned
 * values are handed out again before the range moves on. A pool is found by the record's project
 * name, so the two must match.
 */
#include "record/record_database.h"

#include "record/postgres_target.h"
#include "record/sql_connection.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace {

// Fixed width with the largest unit first, which the text comparisons and ORDER BY in the queries
// need. Stored rows carry this form, so another format would not sort together with them.
const QString TIME_FORMAT = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(TIME_FORMAT);
}

// Two upper-case digits for each byte, leading zeros kept: the bytes 0A FF give "0AFF". SQL
// compares these texts directly, so a value must come out the same way every time it is written or
// looked up.
QString hexOf(const Bytes &bytes)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex().toUpper());
}

Bytes bytesOf(const QString &hex)
{
    // fromHex skips characters that are not hex digits, and an empty or null column gives empty
    // Bytes, which callers read as no value.
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

std::string programsText(const std::vector<ProductionRecord::ProgramEntry> &programs)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto &p : programs)
        list.push_back({{"address", p.address}, {"size", p.size}, {"crc32", p.crc32}, {"file", p.file.toStdString()}});
    return list.dump();
}

std::vector<ProductionRecord::ProgramEntry> programsOf(const QString &text)
{
    std::vector<ProductionRecord::ProgramEntry> programs;
    // The last argument turns parse exceptions off: broken text gives a discarded value, which is
    // not an array and so ends as an empty list. Keys missing from an entry fall back to 0 or an
    // empty name.
    const auto list = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array())
        return programs;
    for (const auto &p : list)
        if (p.is_object())
            programs.push_back({p.value("address", 0u), p.value("size", 0u), p.value("crc32", 0u),
                                QString::fromStdString(p.value("file", std::string()))});
    return programs;
}

QString slotsText(const std::vector<int> &numbers)
{
    QStringList list;
    for (int slot : numbers)
        list << QString::number(slot);
    return list.join(QLatin1Char(','));
}

std::vector<int> slotsOf(const QString &text)
{
    std::vector<int> numbers;
    // Skipping empty parts makes an empty column give no slots; otherwise it would give one slot
    // numbered 0.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers.push_back(part.toInt());
    return numbers;
}

// Values of equal length ordered as numbers.
bool beyond(const Bytes &value, const Bytes &last)
{
    // The comparison runs from the first byte, so the most significant byte comes first: 00 FF is
    // below 01 00. Values of unlike length count as beyond, which ends a walk over the range
    // instead of letting it run on without a bound.
    return value.size() != last.size() || value > last;
}

}  // namespace

// One open connection of the calling thread; closed and removed at its end.
class RecordDatabase::Connection {
public:
    // Only a connection that may create opens an SQLite file that is not there.
    Connection(const QString &target, int wait_ms, bool create = false)
        : wait_ms_(wait_ms), name_(QStringLiteral("vkr_record_%1").arg(++counter_)), postgres_(PostgresTarget::isPostgres(target))
    {
        // SQLite can create a missing file when it opens one, so a mistyped path would turn into a
        // new, empty database and the records would go there unnoticed.
        if (!postgres_ && !create && !QFileInfo::exists(target)) {
            error_ = QStringLiteral("no such database file (records init or records pool makes one)");
            return;
        }
        // Stations and programmers wait for each other's short writes.
        const SqlOpening how{10, QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(wait_ms_)};
        // Leaving early keeps open_ false, with the reason already in error_. The destructor still
        // runs and copes with a connection that never opened.
        if (!openSqlConnection(name_, target, how, error_))
            return;
        // The lock wait is set before the tables are touched, since createTables may itself have
        // to wait for another station. A wait given in the connection text wins: limitLockWait is
        // then not called.
        open_ = (postgres_ ? ownLockTimeout(target) || limitLockWait() : prepareSqlite()) && createTables();
    }
    ~Connection()
    {
        {
            // The inner block ends this handle before removeDatabase runs, as Qt needs all handles
            // and queries of a connection gone by then. For the same reason callers declare their
            // QSqlQuery after the Connection, so that it is destroyed first.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return open_; }
    bool postgres() const { return postgres_; }
    const QString &error() const { return error_; }
    // The false keeps Qt from opening a closed connection again just because someone asks for its
    // handle.
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

    // Runs a statement with bound values; false keeps the reason. One without
    // values runs as it is: PostgreSQL prepares only queries and changes.
    bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
    {
        // Rows can be read once, front to back, so Qt need not cache them; code that reads results
        // may use next() but cannot step back.
        query.setForwardOnly(true);
        if (values.isEmpty()) {
            if (!query.exec(sql)) {
                error_ = query.lastError().text();
                return false;
            }
            return true;
        }
        if (!query.prepare(sql)) {
            error_ = query.lastError().text();
            return false;
        }
        // An empty text is stored as one, never as a null.
        for (const QVariant &value : values)
            query.addBindValue(value.userType() == QMetaType::QString && value.toString().isNull()
                                   ? QVariant(QString::fromLatin1(""))
                                   : value);
        if (!query.exec()) {
            error_ = query.lastError().text();
            return false;
        }
        return true;
    }
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        // The query is gone on return, so this form suits statements whose rows nobody reads.
        QSqlQuery query(db());
        return exec(query, sql, values);
    }
    // A write transaction that holds the pool row until it ends.
    bool begin() { return exec(postgres_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")); }
    bool commit() { return exec(QStringLiteral("COMMIT")); }
    void rollback()
    {
        // The reason is put aside because a ROLLBACK that fails, for instance when BEGIN never
        // succeeded, would overwrite the error that the caller wants to report.
        const QString reason = error_;
        exec(QStringLiteral("ROLLBACK"));
        error_ = reason;
    }

private:
    static QString recordTable(const QString &id)
    {
        // These are the first columns only. The later ones come from ADDED_COLUMNS through
        // migrate, for a new database as well, so a new column belongs in that list and not here.
        // The id type is passed in because the two databases number rows differently.
        return QStringLiteral("CREATE TABLE IF NOT EXISTS production_record ("
                              "id %1, time_utc TEXT NOT NULL, station TEXT NOT NULL, tool_version TEXT NOT NULL,"
                              " programmer_path TEXT NOT NULL, programmer_serial TEXT NOT NULL,"
                              " programmer_firmware TEXT NOT NULL, chip TEXT NOT NULL, project TEXT NOT NULL,"
                              " programs TEXT NOT NULL, mac TEXT NOT NULL, triad_slots TEXT NOT NULL,"
                              " encrypted INTEGER NOT NULL, mode INTEGER NOT NULL, result TEXT NOT NULL,"
                              " failed_step TEXT NOT NULL, duration_ms BIGINT NOT NULL)")
            .arg(id);
    }
    // One column to add to an existing table. The type text carries NOT NULL with a default, since
    // the rows already there need a value at the moment the column appears.
    struct AddedColumn {
        const char *table;
        const char *column;
        const char *type;
    };
    // Columns later versions added; an older database gains them in place.
    static constexpr AddedColumn ADDED_COLUMNS[] = {
        {"production_record", "end_time_utc", "TEXT NOT NULL DEFAULT ''"},
        {"production_record", "verify", "TEXT NOT NULL DEFAULT ''"},
        {"production_record", "mac_state", "TEXT NOT NULL DEFAULT ''"},
        {"production_record", "project_sha256", "TEXT NOT NULL DEFAULT ''"},
        {"production_record", "operator", "TEXT NOT NULL DEFAULT ''"},
        {"production_record", "lot", "TEXT NOT NULL DEFAULT ''"},
        {"identity_pool", "warn_below", "BIGINT NOT NULL DEFAULT 0"},
        {"identity_issued", "state", "TEXT NOT NULL DEFAULT 'used'"},
    };
    // Raise this with each addition to ADDED_COLUMNS: schemaCurrent lets a database at this
    // version or above skip migrate, so without a new number existing databases would not get the
    // column.
    static constexpr int SCHEMA_VERSION = 2;

    // Asks first whether line_schema exists, because selecting from a missing table is an error,
    // and on PostgreSQL an error inside createTables' transaction would make every later statement
    // in it fail.
    bool schemaCurrent()
    {
        QSqlQuery version(db());
        const QString exists = postgres_
                                   ? QStringLiteral("SELECT to_regclass('line_schema') IS NOT NULL")
                                   : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'line_schema'");
        if (!exec(version, exists) || !version.next() || !version.value(0).toBool())
            return false;
        version.finish();
        // An empty table gives a null maximum, which reads as 0 and so as outdated. The maximum is
        // needed because each migration adds a row. A higher version than this one is accepted as
        // it is.
        return exec(version, QStringLiteral("SELECT max(version) FROM line_schema")) && version.next()
               && version.value(0).toInt() >= SCHEMA_VERSION;
    }
    // The return value tells whether the question could be asked, and has carries the answer, so a
    // failed query is not taken for a missing column.
    bool hasColumn(const AddedColumn &added, bool &has)
    {
        QSqlQuery query(db());
        const bool ok = postgres_ ? exec(query,
                                         QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema ="
                                                        " current_schema() AND table_name = ? AND column_name = ?"),
                                         {QString::fromLatin1(added.table), QString::fromLatin1(added.column)})
                                  : exec(query, QStringLiteral("SELECT count(*) FROM pragma_table_info('%1') WHERE name = ?")
                                                    .arg(QLatin1String(added.table)),
                                         {QString::fromLatin1(added.column)});
        if (!ok || !query.next())
            return false;
        has = query.value(0).toInt() > 0;
        return true;
    }
    // Gives an older database the columns it lacks. Values issued before
    // their outcome was kept count as used where a record names them, else
    // as reserved with the outcome unknown.
    bool migrate()
    {
        // Columns are checked one by one, not by version number, so a database with any part of
        // them gets just the rest.
        for (const AddedColumn &added : ADDED_COLUMNS) {
            bool has = false;
            if (!hasColumn(added, has))
                return false;
            if (has)
                continue;
            if (!exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                          .arg(QLatin1String(added.table), QLatin1String(added.column), QLatin1String(added.type))))
                return false;
            // Runs only right after the state column was added, when its default has marked all
            // rows used; those without a matching record are then set to reserved. On later
            // migrations the column exists and the loop has already moved on, so real outcomes are
            // not overwritten.
            if (QLatin1String(added.column) == QLatin1String("state")
                && !exec(QStringLiteral("UPDATE identity_issued SET state = 'reserved' WHERE NOT EXISTS (SELECT 1 FROM"
                                        " production_record r WHERE r.project = identity_issued.pool AND r.mac ="
                                        " identity_issued.value)")))
                return false;
        }
        return exec(QStringLiteral("INSERT INTO line_schema (version) VALUES (%1)").arg(SCHEMA_VERSION));
    }
    // The tables are made, or brought up to date, in one write transaction,
    // under a lock of its own on PostgreSQL, so that stations starting
    // together do not both do it.
    bool createTables()
    {
        // The usual case, decided by reads alone: opening an up-to-date database takes no write
        // lock.
        if (schemaCurrent())
            return true;
        // Both the message setting and the advisory lock end with the transaction, so neither
        // needs undoing. The setting silences the notices that CREATE TABLE IF NOT EXISTS gives
        // for tables already there.
        const bool locked = postgres_ ? exec(QStringLiteral("BEGIN")) && exec(QStringLiteral("SET LOCAL client_min_messages = warning"))
                                            && exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(TABLES_LOCK))
                                      : exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!locked) {
            rollback();
            return false;
        }
        // Asked again under the lock, since another station may have finished the same work while
        // this one waited. The commit then just releases the lock.
        if (schemaCurrent())
            return commit();
        // Both id types number a row by themselves on insert, which is why add names no id.
        // migrate runs after all four tables exist, because it alters three of them and writes its
        // version into the fourth.
        const bool ok = exec(recordTable(postgres_ ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY")))
                        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS identity_pool ("
                                               "name TEXT PRIMARY KEY, next_value TEXT, last_value TEXT NOT NULL,"
                                               " sidx INTEGER NOT NULL, eidx INTEGER NOT NULL, step INTEGER NOT NULL)"))
                        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS identity_issued ("
                                               "pool TEXT NOT NULL, value TEXT NOT NULL, station TEXT NOT NULL,"
                                               " time_utc TEXT NOT NULL, PRIMARY KEY (pool, value))"))
                        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS line_schema (version INTEGER NOT NULL)"))
                        && migrate() && commit();
        if (!ok)
            rollback();
        return ok;
    }
    // A row another station holds locked (its connection hung or cut off
    // mid-transaction) fails the run after the wait, as SQLite's busy wait
    // does, rather than holding every station of the line.
    bool limitLockWait() { return exec(QStringLiteral("SET lock_timeout = %1").arg(wait_ms_)); }
    // The connection text's options set a wait of their own.
    static bool ownLockTimeout(const QString &target)
    {
        // The parse error is dropped: a text that does not parse counts as having no wait of its
        // own. With ?options=-c%20lock_timeout=5000 the decoded value contains the name, so the
        // caller's wait is not applied over it.
        QString ignored;
        const auto pg = PostgresTarget::parse(target, ignored);
        return pg && std::any_of(pg->options.begin(), pg->options.end(), [](const auto &option) {
                   return option.first == QLatin1String("options") && option.second.contains(QLatin1String("lock_timeout"));
               });
    }
    bool prepareSqlite()
    {
        // A commit is on disk before it returns; readers do not block writers.
        return exec(QStringLiteral("PRAGMA synchronous=FULL")) && walMode();
    }
    // The switch to WAL needs the database to itself and SQLite answers
    // "locked" at once, without its busy wait, while another station opens
    // the same new file: wait for it here, as long as the busy wait would.
    bool walMode()
    {
        // One deadline spans all the tries, so the total wait stays near wait_ms_ however often
        // the switch is refused.
        const QDeadlineTimer deadline(wait_ms_);
        for (;;) {
            QSqlQuery pragma(db());
            if (exec(pragma, QStringLiteral("PRAGMA journal_mode=WAL")))
                return true;
            // Errors other than the busy one end the loop at once, since waiting would not cure
            // them. Either way error_ holds the last answer.
            if (pragma.lastError().nativeErrorCode() != QLatin1String("5") || deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
    }

    const int wait_ms_;
    // Any number that no other user of the database's advisory locks takes.
    static constexpr qint64 TABLES_LOCK = 0x766b723338;
    // Qt keeps connection names for the whole process, so two threads opening at once need
    // different ones; the atomic counter gives each Connection its own.
    static inline std::atomic<unsigned> counter_{0};
    QString name_;
    bool postgres_;
    // Turns true only once the tables are ready, so isOpen means usable and not just connected.
    bool open_ = false;
    QString error_;
};

// Nothing is opened here; a wrong target shows up at the first call that uses it.
RecordDatabase::RecordDatabase(QString target, std::chrono::milliseconds lock_wait)
    : target_(std::move(target)), lock_wait_ms_(int(lock_wait.count()))
{
}

QString RecordDatabase::shownTarget(const QString &target)
{
    return PostgresTarget::masked(target);
}

bool RecordDatabase::create(QString &error) const
{
    // The constructor does all the work. On a database that exists already this only adds tables
    // or columns it lacks and leaves the rows alone.
    Connection c(target_, lock_wait_ms_, true);
    if (!c.isOpen())
        error = c.error();
    return c.isOpen();
}

bool RecordDatabase::add(const ProductionRecord &record, QString &error) const
{
    // The values below are bound by position, so the column list, the question marks and the value
    // list must keep the same order and length.
    Connection c(target_, lock_wait_ms_);
    // The record and the outcome of its pool value commit together: a value
    // stays reserved until its record is in.
    bool ok = c.isOpen() && c.begin()
              && c.exec(QStringLiteral("INSERT INTO production_record (time_utc, station, tool_version,"
                                       " programmer_path, programmer_serial, programmer_firmware, chip, project,"
                                       " programs, mac, triad_slots, encrypted, mode, result, failed_step,"
                                       " duration_ms, end_time_utc, verify, mac_state, project_sha256, operator, lot)"
                                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {timeText(record.time), record.station, record.tool_version, record.programmer_path,
                         record.programmer_serial, record.programmer_firmware, record.chip, record.project,
                         QString::fromStdString(programsText(record.programs)), hexOf(record.mac),
                         slotsText(record.triad_slots), int(record.encrypted), record.mode,
                         ProductionRecord::resultText(record.result), record.failed_step,
                         QVariant::fromValue<qlonglong>(record.duration_ms),
                         record.end_time.isValid() ? timeText(record.end_time) : QString(),
                         ProductionRecord::verifyText(record.verify), ProductionRecord::identityText(record.identity),
                         record.project_sha256, record.operator_name, record.lot});
    // Only a reserved value changes, so a repeated or late record cannot turn a used value back
    // into a returned one. A MAC that matches no reserved row changes nothing and still counts as
    // success, so the record is kept.
    if (ok && !record.mac.empty() && record.identity != ProductionRecord::Identity::None)
        ok = c.exec(QStringLiteral("UPDATE identity_issued SET state = ? WHERE pool = ? AND value = ? AND state = 'reserved'"),
                    {record.identity == ProductionRecord::Identity::GivenBack ? QStringLiteral("returned")
                                                                              : QStringLiteral("used"),
                     record.project, hexOf(record.mac)});
    if (ok)
        ok = c.commit();
    // A failure at any step, the commit included, undoes the insert and the state change together,
    // and the value stays reserved.
    if (!ok) {
        error = c.error();
        if (c.isOpen())
            c.rollback();
    }
    return ok;
}

std::optional<std::vector<ProductionRecord>> RecordDatabase::records(const std::optional<QDateTime> &since,
                                                                     QString &error,
                                                                     const std::optional<QDateTime> &until) const
{
    // An empty list means that nothing matched; only a failure gives nullopt with error set.
    Connection c(target_, lock_wait_ms_);
    QSqlQuery query(c.db());
    QString sql = QStringLiteral(
        "SELECT time_utc, station, tool_version, programmer_path, programmer_serial, programmer_firmware, chip,"
        " project, programs, mac, triad_slots, encrypted, mode, result, failed_step, duration_ms, end_time_utc,"
        " verify, mac_state, project_sha256, operator, lot FROM production_record");
    // The stored times sort as text: one format, all UTC.
    QStringList where;
    // Filled in step with the conditions, as binding goes by position. The start is included and
    // the end is not, so back-to-back periods count a record on the boundary once.
    QVariantList values;
    if (since) {
        where << QStringLiteral("time_utc >= ?");
        values << timeText(*since);
    }
    if (until) {
        where << QStringLiteral("time_utc < ?");
        values << timeText(*until);
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // The id settles the order of records with the same millisecond, so repeated reads list them
    // alike.
    sql += QStringLiteral(" ORDER BY time_utc, id");
    if (!c.isOpen() || !c.exec(query, sql, values)) {
        error = c.error();
        return std::nullopt;
    }
    std::vector<ProductionRecord> list;
    // The column numbers follow the SELECT list above; a new column goes at its end or shifts them
    // all.
    while (query.next()) {
        ProductionRecord r;
        r.time = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs).toUTC();
        r.station = query.value(1).toString();
        r.tool_version = query.value(2).toString();
        r.programmer_path = query.value(3).toString();
        r.programmer_serial = query.value(4).toString();
        r.programmer_firmware = query.value(5).toString();
        r.chip = query.value(6).toString();
        r.project = query.value(7).toString();
        r.programs = programsOf(query.value(8).toString());
        r.mac = bytesOf(query.value(9).toString());
        r.triad_slots = slotsOf(query.value(10).toString());
        r.encrypted = query.value(11).toInt() != 0;
        r.mode = query.value(12).toInt();
        // A word that is not known reads as failed, so a damaged row cannot pass for a good chip.
        r.result = ProductionRecord::resultOf(query.value(13).toString()).value_or(ProductionRecord::Result::Failed);
        r.failed_step = query.value(14).toString();
        r.duration_ms = query.value(15).toLongLong();
        // An empty text stands for a run without an end time, as add writes it, and leaves
        // end_time invalid.
        if (const QString end = query.value(16).toString(); !end.isEmpty())
            r.end_time = QDateTime::fromString(end, Qt::ISODateWithMs).toUTC();
        r.verify = ProductionRecord::verifyOf(query.value(17).toString());
        r.identity = ProductionRecord::identityOf(query.value(18).toString());
        r.project_sha256 = query.value(19).toString();
        r.operator_name = query.value(20).toString();
        r.lot = query.value(21).toString();
        list.push_back(std::move(r));
    }
    return list;
}

bool RecordDatabase::setPool(const Pool &pool, QString &error) const
{
    // Only the pool's own row is replaced. Rows in identity_issued stay, so values handed out
    // under an earlier range remain known and are passed over.
    Connection c(target_, lock_wait_ms_);
    // One statement, so two stations setting the same new pool cannot clash.
    const bool ok = c.isOpen()
                    && c.exec(QStringLiteral("INSERT INTO identity_pool (name, next_value, last_value, sidx, eidx, step, warn_below)"
                                             " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (name) DO UPDATE SET"
                                             " next_value = excluded.next_value, last_value = excluded.last_value,"
                                             " sidx = excluded.sidx, eidx = excluded.eidx, step = excluded.step,"
                                             " warn_below = excluded.warn_below"),
                              {pool.name, hexOf(pool.next), hexOf(pool.last), pool.sidx, pool.eidx, pool.step,
                               QVariant::fromValue<qlonglong>(pool.warn_below)});
    if (!ok)
        error = c.error();
    return ok;
}

namespace {

// How many values the rule reaches from next to last, both counted; the
// count saturates far above any real range.
qint64 valuesFrom(const Bytes &next, const Bytes &last, int eidx, int step)
{
    // No values are left when next has passed last, the lengths differ or the step cannot move
    // forward.
    if (next.size() != last.size() || next > last || step <= 0)
        return 0;
    long double difference = 0;
    // Builds the difference from the first byte on, where a negative byte difference acts as the
    // borrow. From 00 FF to 01 02 it is 1 * 256 + (2 - 255) = 3.
    for (std::size_t i = 0; i < next.size(); ++i)
        difference = difference * 256 + (int(last[i]) - int(next[i]));
    // The count steps at byte eidx, so each byte behind it is divided away. With three bytes, eidx
    // 1 and a difference of 768, one division leaves 3 steps.
    for (std::size_t i = std::size_t(eidx) + 1; i < next.size(); ++i)
        difference /= 256;
    // The 1 counts next itself, and the cast below drops the fraction: a difference of 10 with
    // step 3 gives 4.33, so 4 values, at 0, 3, 6 and 9.
    const long double count = difference / step + 1;
    // The limit is checked before the cast, because converting a number too large for qint64 is
    // undefined.
    return count > 9e18L ? std::numeric_limits<qint64>::max() : static_cast<qint64>(count);
}

}  // namespace

std::optional<RecordDatabase::Pool> RecordDatabase::pool(const QString &name, QString &error) const
{
    Connection c(target_, lock_wait_ms_);
    QSqlQuery query(c.db());
    if (!c.isOpen()
        || !c.exec(query,
                   QStringLiteral("SELECT next_value, last_value, sidx, eidx, step, warn_below FROM identity_pool WHERE name = ?"),
                   {name})) {
        error = c.error();
        return std::nullopt;
    }
    // An unknown name also gives nullopt but leaves error untouched, so a caller tells the two
    // cases apart by an error that was empty before the call.
    if (!query.next())
        return std::nullopt;
    // A null next_value becomes empty Bytes in next, the sign that the range cannot be counted any
    // further.
    return Pool{name,
                bytesOf(query.value(0).toString()),
                bytesOf(query.value(1).toString()),
                query.value(2).toInt(),
                query.value(3).toInt(),
                query.value(4).toInt(),
                query.value(5).toLongLong()};
}

std::optional<RecordDatabase::PoolStatus> RecordDatabase::poolStatus(const QString &name, QString &error) const
{
    // Reads without locking and changes nothing; takeIdentity works out its own value from the row
    // it has locked.
    const std::optional<Pool> found = pool(name, error);
    if (!found)
        return std::nullopt;
    Connection c(target_, lock_wait_ms_);
    PoolStatus status;
    status.pool = *found;
    QSqlQuery query(c.db());
    if (!c.isOpen()
        || !c.exec(query, QStringLiteral("SELECT value, station, time_utc, state FROM identity_issued WHERE pool = ? ORDER BY time_utc, value"),
                   {name})) {
        error = c.error();
        return std::nullopt;
    }
    // Kept as hex because the issued values come as hex: with equal length and one letter case,
    // comparing the texts orders them like the bytes.
    const QString next = hexOf(found->next), last = hexOf(found->last);
    qint64 ahead_issued = 0;
    QSet<QString> issued;
    QString lowest_given_back;
    while (query.next()) {
        const QString value = query.value(0).toString(), state = query.value(3).toString();
        if (state == QLatin1String("returned")) {
            ++status.given_back;
            if (lowest_given_back.isEmpty() || value < lowest_given_back)
                lowest_given_back = value;
            // A value given back is free again, so it stays out of the issued count and out of the
            // set that the walk below passes over.
            continue;
        }
        ++status.issued;
        issued.insert(value);
        // Values of a range set again over issued ones: passed over, not remaining.
        if (!found->next.empty() && value.size() == next.size() && value >= next && value <= last)
            ++ahead_issued;
        // A reserved value has already been counted as issued; it is listed as well because no
        // record has settled its outcome yet.
        if (state == QLatin1String("reserved"))
            status.reserved.push_back({bytesOf(value), query.value(1).toString(),
                                       QDateTime::fromString(query.value(2).toString(), Qt::ISODateWithMs).toUTC()});
    }
    // With 1 value given back, 10 left by the rule and 2 of those already issued, this gives 1 +
    // (10 - 2) = 9. The floor of 0 covers a span holding more issued values than the rule reaches,
    // as after a change to a larger step.
    status.remaining = status.given_back
                       + (found->next.empty() ? 0 : std::max<qint64>(0, valuesFrom(found->next, found->last, found->eidx, found->step) - ahead_issued));
    // As a take goes: a value given back first, else the range's next one not issued yet.
    if (!lowest_given_back.isEmpty()) {
        status.next = bytesOf(lowest_given_back);
    } else if (!found->next.empty()) {
        // The same walk as in takeIdentity, but against the set read above instead of one query
        // for each value. counted turns false when advance runs out of its byte range; status.next
        // is then left as it was.
        Bytes value = found->next;
        bool counted = true;
        while (counted && !beyond(value, found->last) && issued.contains(hexOf(value)))
            counted = advance(value, found->sidx, found->eidx, found->step);
        if (counted && !beyond(value, found->last))
            status.next = value;
    }
    return status;
}

RecordDatabase::Take RecordDatabase::takeIdentity(const QString &name, const QString &station) const
{
    Connection c(target_, lock_wait_ms_);
    Take take;
    if (!c.isOpen() || !c.begin()) {
        take.error = c.error();
        return take;
    }
    // Shared exit for failed statements, a failed commit included: it keeps the reason and ends
    // the transaction, so the pool row does not stay locked.
    const auto fail = [&c, &take] {
        take.error = c.error();
        c.rollback();
        return take;
    };
    // The row stays locked until the commit: every other taker waits here.
    QSqlQuery row(c.db());
    // SQLite has no FOR UPDATE and needs none here, as BEGIN IMMEDIATE already holds the write
    // lock. On PostgreSQL a plain BEGIN locks nothing, so the select has to.
    const QString select = QStringLiteral("SELECT next_value, last_value, sidx, eidx, step, warn_below FROM identity_pool WHERE name = ?")
                           + (c.postgres() ? QStringLiteral(" FOR UPDATE") : QString());
    if (!c.exec(row, select, {name}))
        return fail();
    if (!row.next()) {
        c.rollback();
        take.status = TakeStatus::NoPool;
        return take;
    }
    // A null next value: the count has left the byte range.
    std::optional<Bytes> value;
    // Being out of range is not reported yet: a used-up pool can still hand out values that were
    // given back, which are looked for first.
    if (!row.value(0).isNull())
        value = bytesOf(row.value(0).toString());
    const Bytes last = bytesOf(row.value(1).toString());
    const int sidx = row.value(2).toInt(), eidx = row.value(3).toInt(), step = row.value(4).toInt();
    take.warn_below = row.value(5).toLongLong();
    // Ends the read before the same connection goes on to write and commit.
    row.finish();
    const QString now = timeText(QDateTime::currentDateTimeUtc());

    // A value given back goes out first, the lowest of them.
    QSqlQuery returned(c.db());
    if (!c.exec(returned, QStringLiteral("SELECT value FROM identity_issued WHERE pool = ? AND state = 'returned' ORDER BY value"),
                {name}))
        return fail();
    if (returned.next()) {
        const QString again = returned.value(0).toString();
        returned.finish();
        // The row is reused, since pool and value form the primary key and a second insert would
        // fail. Station and time now name the new taker, and the pool's next value does not move.
        if (!c.exec(QStringLiteral("UPDATE identity_issued SET state = 'reserved', station = ?, time_utc = ? WHERE pool = ? AND value = ?"),
                    {station, now, name, again})
            || !c.commit())
            return fail();
        take.status = TakeStatus::Taken;
        take.value = bytesOf(again);
        return take;
    }
    returned.finish();

    // Works on a copy because advance changes the bytes even when it fails.
    const auto following = [&](Bytes v) -> std::optional<Bytes> {
        return advance(v, sidx, eidx, step) ? std::optional<Bytes>(std::move(v)) : std::nullopt;
    };
    // A range set again over values already issued passes over them.
    for (;;) {
        // Reached at the start and after each step, so it catches a null from the database, a
        // count that overflowed and a value past the end alike.
        if (!value || beyond(*value, last)) {
            c.rollback();
            take.status = TakeStatus::Exhausted;
            return take;
        }
        QSqlQuery issued(c.db());
        // The state is not asked for: any row with this value passes it over. With next at 05 and
        // 05 and 06 issued, 07 is handed out and 08 is stored as the new next.
        if (!c.exec(issued, QStringLiteral("SELECT 1 FROM identity_issued WHERE pool = ? AND value = ?"), {name, hexOf(*value)}))
            return fail();
        if (!issued.next())
            break;
        value = following(*value);
    }
    const std::optional<Bytes> next = following(*value);
    // The new next value and the reservation commit together, so a value is handed out only once
    // it is on record as reserved. An overflowed count is stored as null; a next value past last
    // is stored as it is and found beyond the range by the following take.
    const bool ok = c.exec(QStringLiteral("UPDATE identity_pool SET next_value = ? WHERE name = ?"),
                           {next ? QVariant(hexOf(*next)) : QVariant(), name})
                    && c.exec(QStringLiteral("INSERT INTO identity_issued (pool, value, station, time_utc, state) VALUES (?, ?, ?, ?, 'reserved')"),
                              {name, hexOf(*value), station, now})
                    && c.commit();
    if (!ok)
        return fail();
    take.status = TakeStatus::Taken;
    take.value = std::move(*value);
    if (take.warn_below > 0) {
        // Left after this one: the rest of the range; few enough to count here.
        take.remaining = next && !beyond(*next, last) ? valuesFrom(*next, last, eidx, step) : 0;
    }
    return take;
}

// Adds step to the big-endian number in the bytes sidx to eidx and leaves the others alone. The
// bytes 00 01 FF with sidx 1, eidx 2 and step 3 become 00 02 02: 255 + 3 is 258, which leaves 2
// and carries 1.
bool RecordDatabase::advance(Bytes &value, int sidx, int eidx, int step)
{
    // Refused before any byte is touched. A step of 0 would never leave an issued value, and the
    // loops that pass over issued values would not end.
    if (step <= 0 || sidx < 0 || eidx < sidx || eidx >= std::ssize(value))
        return false;
    int carry = step;
    for (int i = eidx; i >= sidx && carry > 0; --i) {
        const int v = value[i] + carry;
        value[i] = static_cast<std::uint8_t>(v % 256);
        carry = v / 256;
    }
    // A carry left over means the number did not fit: FF in a single byte plus 1 has become 00.
    // The bytes have wrapped by then, so after false the value must be dropped.
    return carry == 0;
}
