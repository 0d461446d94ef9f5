/*
 * Pins the exact text Function builds for coloured HTML fragments and for trimmed decimal numbers.
 * Colours become lower-case #rrggbb, and empty input text gives an empty string with no tags
 * around it, even when bold is requested. Cases sit in tables walked by one loop, so a new case is
 * one more row.
 */
#include "fun/function.h"

#include <gtest/gtest.h>

namespace {

TEST(Html, ColourNames)
{
    EXPECT_EQ(COLOR_BLACK.name(), "#000000");
    EXPECT_EQ(COLOR_SUCCESS.name(), "#00c800");
    EXPECT_EQ(COLOR_WARN.name(), "#ff6400");
    EXPECT_EQ((HtmlColor{10, 171, 255}.name()), "#0aabff");
}

TEST(Html, Markup)
{
    const struct {
        QString got;
        QString want;
    } cases[] = {
        {Function::getHtmlColorStr("Done"), "<font color=#000000>Done</font>"},
        {Function::getHtmlColorStr(": => ", COLOR_WARN), "<font color=#ff6400>: => </font>"},
        {Function::getHtmlColorStr(""), ""},
        {Function::getHtmlStr("ok"), "<font color=#000000 size=3>ok</font>"},
        {Function::getHtmlStr("ok", COLOR_SUCCESS, 5, true), "<b><font color=#00c800 size=5>ok</font></b>"},
        {Function::getHtmlStr("<i>%1</i>", COLOR_FAIL, 4), "<font color=#c80000 size=4><i>%1</i></font>"},
        {Function::getHtmlStr("", COLOR_FAIL, 4, true), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(FloatText, TrimsZerosAndPoint)
{
    // Rounding to the given decimals comes before trimming: 1e-9 at 3 decimals is 0.000, then "0".
    // With 0 decimals there is no fraction to trim, so 250 must keep its own last zero.
    const struct {
        double value;
        int decimals;
        const char *want;
    } cases[] = {
        {3.0, 3, "3"},       {12.5, 3, "12.5"},  {0.1234, 3, "0.123"}, {0.0, 3, "0"},
        {100.0, 2, "100"},   {2.0005, 3, "2.001"}, {-1.5, 3, "-1.5"},  {250.0, 0, "250"},
        {1e-9, 3, "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Function::getFloatText(c.value, c.decimals), c.want) << c.value << "/" << c.decimals;
}

} // namespace
