/*
 * Escapes single fields and joins them with commas into one row, without a line end.
 */
#include "record/record_csv.h"

namespace record_csv {

QString field(const QString &text)
{
    QString out = text;
    // The apostrophe goes in before the quoting check, so that it lands inside the quotes: =1,2
    // becomes "'=1,2".
    if (!out.isEmpty() && QStringLiteral("=+-@").contains(out.front()))
        out.prepend(QLatin1Char('\''));
    if (out.contains(QLatin1Char(',')) || out.contains(QLatin1Char('"')) || out.contains(QLatin1Char('\n'))
        || out.contains(QLatin1Char('\r'))) {
        out.replace(QLatin1String("\""), QLatin1String("\"\""));
        out = QLatin1Char('"') + out + QLatin1Char('"');
    }
    return out;
}

QString line(const QStringList &fields)
{
    QStringList cells;
    cells.reserve(fields.size());
    for (const QString &f : fields)
        cells << field(f);
    return cells.join(QLatin1Char(','));
}

}  // namespace record_csv
