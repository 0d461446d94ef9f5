#pragma once

#include "fun/bytes.h"
#include "record/production_record.h"

#include <QDateTime>
#include <QString>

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
        bool operator==(const Pool &) const = default;
    };
    enum class TakeStatus { Taken, NoPool, Exhausted, Error };
    struct Take {
        TakeStatus status = TakeStatus::Error;
        Bytes value;
        QString error;
    };

    explicit RecordDatabase(QString target);

    // The target as it may be shown: a connection text's password is "***".
    static QString shownTarget(const QString &target);
    QString shownTarget() const { return shownTarget(target_); }

    bool add(const ProductionRecord &record, QString &error) const;
    // Oldest first; since keeps the records from that time on.
    std::optional<std::vector<ProductionRecord>> records(const std::optional<QDateTime> &since, QString &error) const;

    // Creates a pool or replaces the range of one; values already issued
    // stay issued and are passed over.
    bool setPool(const Pool &pool, QString &error) const;
    // Empty with an empty error when there is no pool of that name.
    std::optional<Pool> pool(const QString &name, QString &error) const;
    // Takes the pool's next value and marks it issued in one transaction,
    // so no other run anywhere gets it again.
    Take takeIdentity(const QString &name, const QString &station) const;

    // The increment rule; false when the count leaves the byte range.
    static bool advance(Bytes &value, int sidx, int eidx, int step);

private:
    class Connection;
    QString target_;
};
