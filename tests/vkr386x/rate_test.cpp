/*
 * Checks the list of communication rates: loading it, reading an entry by index, and what is shown
 * or kept when the index or the new list is unusable.
 */
#include "vkr386x/rate.h"

#include <gtest/gtest.h>

namespace {

TEST(Rate, BuiltInListDoublesEachStep)
{
    Rate rate;
    ASSERT_TRUE(rate.load(communication_rates()));
    EXPECT_EQ(rate.getRates(), QStringList({"390.625 KHz", "781.25 KHz", "1.5625 MHz", "3.125 MHz",
                                            "6.25 MHz", "12.5 MHz", "25 MHz", "50 MHz"}));
    EXPECT_EQ(rate.getRateText(Rate::DEFAULT_RATE_INDEX), "12.5 MHz");
}

TEST(Rate, IndexOutsideListShowsFallback)
{
    Rate rate;
    EXPECT_EQ(rate.getRateText(3), "");
    rate.load(communication_rates());
    // The list has indexes 0 to 7, so 8 is the first past the end.
    for (int index : {-1, 8, 100})
        EXPECT_EQ(rate.getRateText(index), "1.5625 MHz") << index;
}

TEST(Rate, EmptyListKeepsPrevious)
{
    Rate rate;
    rate.load({"a", "b"});
    EXPECT_FALSE(rate.load({}));
    EXPECT_EQ(rate.getRates(), QStringList({"a", "b"}));
}

} // namespace
