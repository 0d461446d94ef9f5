// The records view's pieces that stand alone: CSV cells and chart labels.
#include "record/record_csv.h"
#include "records/records_charts_pane.h"

#include "support/gui_test.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QChart>

#include <gtest/gtest.h>

#include <memory>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
QT_CHARTS_USE_NAMESPACE
#endif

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

class RecordsChartsHours : public GuiTest {
protected:
    // The hour chart's labels for a summary of these hours.
    static QStringList labels(const QStringList &utc_hours)
    {
        QString error;
        const std::unique_ptr<RecordsChartsPane> charts(
            makeRecordsCharts([](const char *key) { return QString::fromLatin1(key); }, nullptr, &error));
        if (!charts) {
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        RecordSummary summary;
        for (const QString &hour : utc_hours)
            summary.hours.push_back({hour, 1, 0});
        charts->showSummary(summary);
        for (QAbstractAxis *axis : charts->hourChart()->axes(Qt::Horizontal))
            if (auto *categories = qobject_cast<QBarCategoryAxis *>(axis))
                return categories->categories();
        ADD_FAILURE() << "no hour axis";
        return {};
    }
};

TEST_F(RecordsChartsHours, HoursOfTwoDaysKeepDistinctLabels)
{
    const auto local = [](const char *utc, const char *format) {
        QDateTime time = QDateTime::fromString(QString::fromLatin1(utc), QStringLiteral("yyyy-MM-ddTHH"));
        time.setTimeSpec(Qt::UTC);
        return time.toLocalTime().toString(QString::fromLatin1(format));
    };
    EXPECT_EQ(labels({QStringLiteral("2026-12-18T06"), QStringLiteral("2026-12-18T09")}),
              (QStringList{local("2026-12-18T06", "HH:mm"), local("2026-12-18T09", "HH:mm")}));
    // The same hour a day later would be the same category without its date.
    const QStringList days = labels({QStringLiteral("2026-12-18T06"), QStringLiteral("2026-12-19T06")});
    EXPECT_EQ(days, (QStringList{local("2026-12-18T06", "MM-dd HH:mm"), local("2026-12-19T06", "MM-dd HH:mm")}));
    ASSERT_EQ(days.size(), 2);
    EXPECT_NE(days[0], days[1]);
}
