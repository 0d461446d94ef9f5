// The records view's pieces that stand alone: CSV cells and chart labels.
#include "record/record_csv.h"
#include "records/records_charts.h"

#include "support/gui_test.h"

#include <gtest/gtest.h>

TEST(RecordCsv, FormulasStayTextAndSeparatorsAreQuoted)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"Line 7", "Line 7"},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"a=b", "a=b"},
        {"east, 2", "\"east, 2\""},
        {"two\nlines", "\"two\nlines\""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(record_csv::field(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(record_csv::line({QStringLiteral("a"), QStringLiteral("=b"), QStringLiteral("c,d")}),
              QStringLiteral("a,'=b,\"c,d\""));
}

TEST(RecordsChartsHours, HoursOfTwoDaysKeepDistinctLabels)
{
    const auto local = [](const char *utc, const char *format) {
        QDateTime time = QDateTime::fromString(QString::fromLatin1(utc), QStringLiteral("yyyy-MM-ddTHH"));
        time.setTimeSpec(Qt::UTC);
        return time.toLocalTime().toString(QString::fromLatin1(format));
    };
    using Hour = RecordSummary::Hour;
    EXPECT_EQ(RecordsCharts::hourLabels({Hour{QStringLiteral("2026-12-18T06")}, Hour{QStringLiteral("2026-12-18T09")}}),
              (QStringList{local("2026-12-18T06", "HH:mm"), local("2026-12-18T09", "HH:mm")}));
    // The same hour a day later would be the same category without its date.
    const QStringList days =
        RecordsCharts::hourLabels({Hour{QStringLiteral("2026-12-18T06")}, Hour{QStringLiteral("2026-12-19T06")}});
    EXPECT_EQ(days, (QStringList{local("2026-12-18T06", "MM-dd HH:mm"), local("2026-12-19T06", "MM-dd HH:mm")}));
    EXPECT_NE(days[0], days[1]);
}
