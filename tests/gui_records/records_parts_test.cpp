// CSV cells as the records view exports them.
#include "records/record_csv.h"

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
