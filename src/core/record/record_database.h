#pragma once

#include "fun/bytes.h"
#include "record/production_record.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// The line's database: the production records and the identity pools. A
// target is an SQLite file path, or a "postgresql://" connection text (see
// PostgresTarget) that all stations of a line share. Every call opens its
// own connection on the calling thread, so one object serves every worker;
// each write is one committed transaction. The tables are made on first use.
class RecordDatabase {
public:
    // A MAC range: the value the next chip takes, the last value the range
    // holds, and the increment rule of the MAC option (bytes sidx..eidx
    // counted up by step).
    struct Pool {
        QString name;
        Bytes next;
        Bytes last;
        int sidx = 0;
        int eidx = 0;
        int step = 1;
        qint64 warn_below = 0;  // each take warns while fewer remain; 0: never
        bool operator==(const Pool &) const = default;
    };
    enum class TakeStatus { Taken, NoPool, Exhausted, Error };
    struct Take {
        TakeStatus status = TakeStatus::Error;
        Bytes value;
        QString error;
        qint64 warn_below = 0;
        qint64 remaining = -1;  // values left after this one; -1 when not counted
        bool low() const { return warn_below > 0 && remaining >= 0 && remaining < warn_below; }
    };
    // A value issued whose run left no outcome: a run under way, or one that
    // ended without committing its record (a crash). Never issued again.
    struct Reserved {
        Bytes value;
        QString station;
        QDateTime time;
    };
    struct PoolStatus {
        Pool pool;
        qint64 issued = 0;      // issued and not given back
        qint64 remaining = 0;   // values still to issue, those given back included
        qint64 given_back = 0;  // given back, waiting to be issued again
        std::vector<Reserved> reserved;
        Bytes next;  // the value the next take issues; empty when none is left
    };

    // lock_wait: how long a call waits for rows or a file another station
    // holds before it fails.
    explicit RecordDatabase(QString target, std::chrono::milliseconds lock_wait = std::chrono::seconds(30));

    // The target as it may be shown: a connection text's password is "***".
    static QString shownTarget(const QString &target);
    QString shownTarget() const { return shownTarget(target_); }

    // Makes the database (an SQLite file that is not there yet) and its
    // tables. Every other call refuses an SQLite file that does not exist,
    // so that a mistyped name never starts an empty line.
    bool create(QString &error) const;

    // Commits the record; a pool value it names (record.mac with its
    // identity) is marked used or given back in the same transaction.
    bool add(const ProductionRecord &record, QString &error) const;
    // Oldest first; since keeps the records from that time on, until those
    // before that time.
    std::optional<std::vector<ProductionRecord>> records(const std::optional<QDateTime> &since, QString &error,
                                                         const std::optional<QDateTime> &until = std::nullopt) const;

    // Creates a pool or replaces the range of one; values already issued
    // stay issued and are passed over.
    bool setPool(const Pool &pool, QString &error) const;
    // Empty with an empty error when there is no pool of that name.
    std::optional<Pool> pool(const QString &name, QString &error) const;
    // What the pool has issued, holds and has been given back; empty with an
    // empty error when there is no pool of that name.
    std::optional<PoolStatus> poolStatus(const QString &name, QString &error) const;
    // Takes the pool's lowest value given back, else its next value, and
    // marks it reserved in one transaction, so no other run anywhere gets
    // it; the run's record then marks it used or given back.
    Take takeIdentity(const QString &name, const QString &station) const;

    // The increment rule; false when the count leaves the byte range.
    static bool advance(Bytes &value, int sidx, int eidx, int step);

private:
    class Connection;
    QString target_;
    int lock_wait_ms_;
};
