#pragma once

#include <QString>
#include <QStringList>

// Lines of a CSV file as spreadsheets read them: a field with a separator,
// quote or line break is quoted, and one that a spreadsheet would take for
// a formula (=, +, - or @ first) is kept as text by a leading "'".
namespace record_csv {

QString field(const QString &text);
QString line(const QStringList &fields);

}  // namespace record_csv
