/*
 * Turns a filter into a WHERE clause with one placeholder and one bound value, in the same order,
 * for each part that is set.
 */
#include "records/record_filter.h"

QString RecordFilter::timeText(const QDateTime &time)
{
    // UTC and a fixed width from year to millisecond make text order equal time order, which the
    // time_utc comparisons rely on.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

RecordFilter::Sql RecordFilter::sql(bool has_lot) const
{
    QStringList terms;
    Sql out;
    const auto add = [&](const char *term, const QVariant &value) {
        terms << QString::fromLatin1(term);
        out.values << value;
    };
    if (from)
        add("time_utc >= ?", timeText(*from));
    if (until)
        add("time_utc < ?", timeText(*until));
    if (!station.isEmpty())
        add("station = ?", station);
    if (!programmer.isEmpty())
        add("programmer_serial = ?", programmer);
    if (result)
        add("result = ?", ProductionRecord::resultText(*result));
    if (has_lot && !lot.isEmpty())
        add("lot = ?", lot);
    if (!terms.isEmpty())
        out.where = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    return out;
}
