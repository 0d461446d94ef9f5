// The pieces of the records view that stand on their own: CSV cells and the
// values left in a MAC pool.
#include "records/record_csv.h"
#include "records/records_query.h"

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

TEST(PoolRemaining, CountsTheValuesLeftByTheIncrementRule)
{
    const auto bytes = [](const char *hex) { return QByteArray::fromHex(hex); };
    const struct {
        const char *next;
        const char *last;
        int sidx, eidx, step;
        qint64 remaining;
    } cases[] = {
        {"023860001000", "02386000100F", 4, 5, 1, 16},
        {"023860001000", "023860001000", 4, 5, 1, 1},
        {"023860001000", "02386000100F", 4, 5, 2, 8},
        {"023860001000", "0238600010FF", 5, 5, 1, 256},
        {"0238600010FF", "023860001100", 4, 5, 1, 2},  // a carry into the next byte
        {"023860001001", "023860001000", 4, 5, 1, 0},  // past the end
        {"", "023860001000", 4, 5, 1, 0},              // used up
        {"033860001000", "02386000100F", 4, 5, 1, 0},  // another prefix never counts
        {"023860001000", "02386000100F", 4, 6, 1, 0},  // a rule outside the value
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordsQuery::remainingValues(bytes(c.next), bytes(c.last), c.sidx, c.eidx, c.step), c.remaining)
            << c.next << " .. " << c.last << " step " << c.step;
}
