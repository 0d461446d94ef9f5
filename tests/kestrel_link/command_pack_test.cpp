/*
 * Checks the byte layout of command packets and reports, and the checksums, on plain byte vectors
 * with no device involved. A packet holds the command, a count of data bytes and at most 62 of
 * those, which makes 64 in all. Longer payloads are spread over several packets whose first data
 * byte marks their place in the sequence. The split tests feed each builder what is left of a
 * payload, as a sender would, and join the pieces again to show that nothing is lost or repeated.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "kestrel/kestrel2_command_pack.h"

using Pack = Kestrel2CommandPack;

namespace {

// Values count up and wrap after 255, so a shifted or repeated byte shows in a comparison.
Bytes iota(std::size_t n, std::uint8_t from = 1)
{
    Bytes b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The zero padding means that the length byte, not the size of the vector, tells how much of a
// report is data.
Bytes report(Bytes head)
{
    head.resize(64, 0);
    return head;
}

}  // namespace

TEST(BuildPackCmd, CutsDataAt62AndWritesLength)
{
    EXPECT_EQ(Pack::buildPackCmd(0x10), (Bytes{0x10, 0}));
    EXPECT_EQ(Pack::buildPackCmd(0x10, Bytes{0x15}), (Bytes{0x10, 1, 0x15}));
    // Of these 70 bytes the first 62 go in and the length byte says 62; the other eight are left
    // out, so a caller with more data has to split it.
    const Bytes seventy = iota(70);
    const Bytes built = Pack::buildPackCmd(0x6D, seventy);
    EXPECT_EQ(built, concat({0x6D, 62}, Bytes(seventy.begin(), seventy.begin() + 62)));
    EXPECT_EQ(Pack::buildPackCmd(0x6D, iota(62)).size(), 64u);

    HidReport into{};
    EXPECT_EQ(Pack::buildPackCmdInto(into, 0x6D, seventy), 64u);
    EXPECT_TRUE(std::equal(built.begin(), built.end(), into.begin()));
}

// Zero stands both for a packet without data and for a malformed one, so this result alone cannot
// tell them apart. In a 64-byte report a length of 63 is already one too many.
TEST(CalcPackDataLen, ZeroWhenLengthDoesNotFit)
{
    struct Case { Bytes packet; std::size_t n; };
    const Case cases[] = {
        {{0x10, 0}, 0},
        {{0x10, 2, 1, 2}, 2},
        {{0x10, 3, 1, 2}, 0},  // claims more than it holds
        {report({0x10, 63}), 0},
        {report({0x10, 62}), 62},
        {{0x10}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Pack::calcPackDataLen(c.packet), c.n);
}

TEST(ReportChecks, CommandEchoLengthAndResult)
{
    const Bytes ok = report({0x36, 2, 0x55, 7});
    EXPECT_EQ(Pack::checkAndGetReportDatas(0x36, ok), (Bytes{0x55, 7}));
    EXPECT_FALSE(Pack::checkAndGetReportDatas(0x37, ok));            // wrong echo
    EXPECT_FALSE(Pack::checkAndGetReportDatas(0x36, report({0x36, 63})));
    EXPECT_FALSE(Pack::checkAndGetReportDatas(0x36, Bytes{0x36}));   // short report
    EXPECT_FALSE(Pack::checkAndGetReportDatas(0x36, Bytes{0x36, 3, 1}));
    // A report with no data is still a good one: it gives an empty vector, unlike the failures
    // above, which give no value.
    EXPECT_EQ(Pack::checkAndGetReportDatas(0x36, Bytes{0x36, 0}), Bytes{});

    // The first data byte is the result and the remaining ones are handed on in rest. The valid
    // flag says that a result byte could be read, and ok that it was an accepted one, so a refusal
    // with 0xAA is valid but not ok.
    ResultDatas r = Pack::checkAndGetResultDatas(0x36, ok);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.rest, Bytes{7});

    r = Pack::checkAndGetResultDatas(0x36, report({0x36, 2, 0xAA, 9}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.result, 0xAA);
    EXPECT_EQ(r.rest, Bytes{9});

    r = Pack::checkAndGetResultDatas(0x36, report({0x36, 0}));  // no result byte
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.valid);

    // Without a list 0x35 is refused; a caller that expects it has to name it among the accepted
    // results.
    EXPECT_TRUE(Pack::checkAndGetResultDatas(0x32, report({0x32, 1, 0x35}), {0x55, 0x35}).ok);
    EXPECT_FALSE(Pack::checkAndGetResultDatas(0x32, report({0x32, 1, 0x35})).ok);
    EXPECT_TRUE(Pack::checkResultRpt(0x32, report({0x32, 1, 0x35}), {0x55, 0x35}));
    EXPECT_FALSE(Pack::checkResultRpt(0x32, report({0x32, 0}), {0x55, 0x35}));
    EXPECT_FALSE(Pack::checkResultRpt(0x32, report({0x32, 63, 0x55})));
}

TEST(ReportChecks, CheckCmdRptFullAndPrefix)
{
    // The full comparison needs the same bytes and the same count, so one 0x55 does not match two.
    // Prefix mode accepts that, but still refuses an expectation longer than the reported data.
    const Bytes r = report({0x6B, 2, 0x55, 0x55});
    EXPECT_TRUE(Pack::checkCmdRpt(r, 0x6B, {0x55, 0x55}));
    EXPECT_FALSE(Pack::checkCmdRpt(r, 0x6B, {0x55}));
    EXPECT_TRUE(Pack::checkCmdRpt(r, 0x6B, {0x55}, false));
    EXPECT_FALSE(Pack::checkCmdRpt(r, 0x6B, {0x55, 0x55, 0x55}, false));
    EXPECT_FALSE(Pack::checkCmdRpt(r, 0x6C, {0x55, 0x55}));
    EXPECT_TRUE(Pack::checkCmdRpt(report({0x60, 0}), 0x60));

    // These reports carry a mark and then the result: 3 for a sole packet, 0 for the first, 2 for
    // the last and 4 for the final result. The data must be exactly these two bytes, so a third
    // one fails the check.
    EXPECT_TRUE(Pack::checkPackCmdFullRpt(0x30, report({0x30, 2, 3, 0x55})));
    EXPECT_TRUE(Pack::checkPackCmdHeadRpt(0x30, report({0x30, 2, 0, 0x55})));
    EXPECT_TRUE(Pack::checkPackCmdTailRpt(0x30, report({0x30, 2, 2, 0x55})));
    EXPECT_TRUE(Pack::checkPackCmdRetRpt(0x30, report({0x30, 2, 4, 0x55})));
    EXPECT_FALSE(Pack::checkPackCmdRetRpt(0x30, report({0x30, 2, 4, 0xAA})));
    EXPECT_FALSE(Pack::checkPackCmdFullRpt(0x30, report({0x30, 3, 3, 0x55, 0})));
}

namespace {

struct Piece { std::uint8_t mark; std::size_t payload; };

// Splits payload with the given builder and returns mark and payload count of each packet.
template <typename Build, typename Count>
std::vector<Piece> split(const Bytes &payload, Build build, Count count, Bytes &joined)
{
    std::vector<Piece> pieces;
    std::size_t sent = 0;
    bool first = true;
    // The body runs before the test, so an empty payload still yields one packet. The limit of 100
    // pieces ends the loop if a count of zero keeps it from advancing.
    do {
        const Bytes p = build(std::span(payload).subspan(sent), first);
        const std::size_t n = count(p);
        EXPECT_LE(p.size(), 64u);
        // The length byte counts everything after the first two bytes, including the mark and any
        // function code.
        EXPECT_EQ(p[1] + 2u, p.size());
        pieces.push_back({p[2], n});
        // Taking the payload from the end of the packet works for both builders, though their
        // headers differ in size.
        joined.insert(joined.end(), p.end() - static_cast<std::ptrdiff_t>(n), p.end());
        sent += n;
        first = false;
    } while (sent < payload.size() && pieces.size() < 100);
    return pieces;
}

bool samePieces(const std::vector<Piece> &a, const std::vector<Piece> &b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const Piece &x, const Piece &y) {
               return x.mark == y.mark && x.payload == y.payload;
           });
}

}  // namespace

TEST(PlainPack, MarksAndPayloadCounts)
{
    // The mark takes one of the 62 data bytes, which leaves 61 for payload. So 61 bytes fit in a
    // sole packet, 62 become 61 and 1, and 200 become three times 61 and 17.
    struct Case { std::size_t size; std::vector<Piece> pieces; };
    const Case cases[] = {
        {0, {{3, 0}}},
        {61, {{3, 61}}},
        {62, {{0, 61}, {2, 1}}},
        {200, {{0, 61}, {1, 61}, {1, 61}, {2, 17}}},
    };
    for (const Case &c : cases) {
        const Bytes payload = iota(c.size);
        Bytes joined;
        const auto pieces = split(
            payload, [](std::span<const std::uint8_t> rest, bool first) { return Pack::getPackDataCmd(0x30, rest, first); },
            [](const Bytes &p) { return Pack::calcPackCmdDataLen(p); }, joined);
        EXPECT_TRUE(samePieces(pieces, c.pieces)) << "size " << c.size;
        EXPECT_EQ(joined, payload) << "size " << c.size;
    }
    EXPECT_EQ(Pack::getPackDataCmd(0x40, Bytes{0}, true), (Bytes{0x40, 2, 3, 0}));
}

TEST(FunPack, FirstPacketCarriesFunctionCode)
{
    // The function code costs one more byte, but in the first packet only: 200 bytes become 60,
    // 61, 61 and 18.
    struct Case { std::size_t size; std::vector<Piece> pieces; };
    const Case cases[] = {
        {60, {{3, 60}}},
        {61, {{0, 60}, {2, 1}}},
        {200, {{0, 60}, {1, 61}, {1, 61}, {2, 18}}},
    };
    for (const Case &c : cases) {
        const Bytes payload = iota(c.size);
        Bytes joined;
        const auto pieces = split(
            payload,
            [](std::span<const std::uint8_t> rest, bool first) { return Pack::getFunPackDataCmd(0x40, 1, rest, first); },
            [](const Bytes &p) { return Pack::calcFunPackCmdDataLen(p); }, joined);
        EXPECT_TRUE(samePieces(pieces, c.pieces)) << "size " << c.size;
        EXPECT_EQ(joined, payload) << "size " << c.size;
    }
    EXPECT_EQ(Pack::getFunPackDataCmd(0x40, 1, Bytes{9, 8}, true), (Bytes{0x40, 4, 3, 1, 9, 8}));
    // The two data bytes are the mark and the function code, so no payload remains.
    EXPECT_EQ(Pack::calcFunPackCmdDataLen(Bytes{0x40, 2, 3, 1}), 0u);
    EXPECT_EQ(Pack::calcFunPackCmdDataLen(Bytes{0x40, 2, 7, 1}), 0u);  // not a pack mark
    EXPECT_EQ(Pack::calcPackCmdDataLen(Bytes{0x40, 1, 3}), 0u);
}

TEST(Checksums, TransferAndProgramSums)
{
    // A zero byte adds 1 to the transfer sum and 256 to the program sum, so runs of zeros still
    // count. For 0x00, 0x01, 0xFF that gives 1 + 1 + 255 = 257 and 256 + 1 + 255 = 512.
    struct Case { Bytes data; std::uint64_t tran; std::uint64_t program; };
    const Case cases[] = {
        {{}, 0, 0},
        {{0x00, 0x01, 0xFF}, 257, 512},
        {Bytes(4, 0), 4, 1024},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Pack::calcTranDatasCrc(c.data), c.tran);
        EXPECT_EQ(Pack::calcProgramCrc(c.data), c.program);
    }
}

TEST(Checksums, Crc32StepsComposeToNormal)
{
    const std::string text = "123456789";
    const Bytes digits(text.begin(), text.end());
    // This is the well-known CRC-32 check value for the digits 1 to 9.
    EXPECT_EQ(Pack::calcCrc32(0, digits), 0xCBF43926u);
    EXPECT_EQ(Pack::calcCrc32(0, digits, 7), 0xCBF43926u);
    EXPECT_EQ(Pack::calcCrc32(0, {}, CRC32_NORMAL), 0u);
    // The head step starts from all ones and leaves out the final inversion, so with no data the
    // starting value comes back. A middle step without data returns what it was given.
    EXPECT_EQ(Pack::calcCrc32(0, {}, CRC32_STEP_HEAD), 0xFFFFFFFFu);
    EXPECT_EQ(Pack::calcCrc32(0x12345678u, {}, CRC32_STEP_MID), 0x12345678u);
    EXPECT_EQ(Pack::calcCrc32(0, digits, -1), 0u);

    const std::span<const std::uint8_t> all(digits);
    // Pieces of 2, 3, 0 and 4 bytes must give the same value as a single call. Each result has to
    // be passed to the next step, and only the end step applies the final inversion.
    std::uint32_t crc = Pack::calcCrc32(0xDEADBEEFu, all.subspan(0, 2), CRC32_STEP_HEAD);  // initial ignored
    crc = Pack::calcCrc32(crc, all.subspan(2, 3), CRC32_STEP_MID);
    crc = Pack::calcCrc32(crc, {}, CRC32_STEP_MID);
    crc = Pack::calcCrc32(crc, all.subspan(5), CRC32_STEP_END);
    EXPECT_EQ(crc, 0xCBF43926u);
}
