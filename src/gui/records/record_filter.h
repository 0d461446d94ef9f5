#pragma once

#include "record/production_record.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

// Which production records the records view shows: every part left empty
// takes all. Times are UTC; from is inclusive, until exclusive.
struct RecordFilter {
    std::optional<QDateTime> from;
    std::optional<QDateTime> until;
    QString station;
    QString programmer;  // the programmer's serial
    std::optional<ProductionRecord::Result> result;
    QString lot;

    // A WHERE clause (empty: all records) with "?" for each bound value.
    struct Sql {
        QString where;
        QVariantList values;
    };
    // The lot is left out when the table has no lot column.
    Sql sql(bool has_lot) const;

    // The stored form of a time: it sorts as text.
    static QString timeText(const QDateTime &time);

    bool operator==(const RecordFilter &) const = default;
};
