/*
 * Pins how a version number becomes text, how that text enters the tool name, and how the update
 * address is built from a host.
 */
#include "version/version.h"

#include <gtest/gtest.h>

TEST(Version, EncodesFieldsFromDecimalDigits)
{
    const Version v;
    const struct { long long number; const char *text; } cases[] = {
        {8000, "0.0.008"},
        {12345678, "1.2.345.678"},
        {1002000, "0.1.002"},
        {1002001, "0.1.002.001"},
        {0, "0.0.000"},
        {123456789, "2.3.456.789"},  // only one digit each of major and minor is kept
    };
    for (const auto &c : cases)
        EXPECT_EQ(v.calcVersionStr(c.number), QString(c.text)) << c.number;
    EXPECT_EQ(v.calcVersionStr(), QString("0.0.008"));
}

TEST(Version, NamesToolAndServerVersions)
{
    const Version v;
    EXPECT_EQ(v.getName(), QString("vkr38xx download tool V0.0.008"));
    EXPECT_EQ(v.tool_name, v.getName());
    EXPECT_EQ(v.getName(1002000, "(new)"), QString("vkr38xx download tool V0.1.002(new)"));
    EXPECT_EQ(v.kestrel_version, (std::vector<int>{2, 10, 3860, 3810}));
    EXPECT_TRUE(v.update_http_url.startsWith("http://"));
    EXPECT_TRUE(v.update_http_url.endsWith(":8383/software/version.php?api=1&name=VKR386xDldTool&ini=1"));
}

// An IPv6 host goes in brackets so that its colons are not read as a port. A host that carries a
// path, query, space, user or port of its own gives an empty address.
TEST(Version, UpdateAddressOnAHost)
{
    const QString query = ":8383/software/version.php?api=1&name=VKR386xDldTool&ini=1";
    EXPECT_EQ(Version::updateHttpUrl("updates.example.test"), "http://updates.example.test" + query);
    EXPECT_EQ(Version::updateHttpUrl("127.0.0.1"), "http://127.0.0.1" + query);
    EXPECT_EQ(Version::updateHttpUrl("::1"), "http://[::1]" + query);
    EXPECT_EQ(Version().update_http_url, "http://update.vkr38xx.invalid" + query);
    for (const char *host : {"", "evil.test/x?y=", "a b", "user@host", "host:80"})
        EXPECT_EQ(Version::updateHttpUrl(host), QString()) << host;
}
