/*
 * Drives the programmer link against a scripted peer: single commands, the app check, long
 * acknowledged streams and split payloads. Session opens a Kestrel2 on a fake backend; a test sets
 * peer->answer, which sees each written report and queues replies, then runs one transfer and
 * checks both its result and what the peer received. Streaming packets begin with a command byte
 * and a length byte, leaving 62 data bytes of a 64-byte report. The answer hook has to be in place
 * before the transfer starts, because a peer without one stays silent and the call fails after its
 * short timeout.
 */
#include <gtest/gtest.h>

#include "fake_hid.h"
#include "kestrel/kestrel2_transfer.h"
#include "kestrel/kestrel2_update.h"

namespace {

// A programmer that acknowledges like the real one: it counts data bytes of
// each streaming packet and answers at every new block boundary and at the
// announced end.
struct Session {
    // Members initialise in declaration order: the peer must be on the backend before the
    // constructor body calls findAndOpen, and update is built from kestrel and pack.
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<FakePeer> peer = backend->add(uniqueFakePath("prog"), 0x5632, 0x4B54);
    Kestrel2 kestrel{backend};
    Kestrel2CommandPack pack;
    Kestrel2Update update{kestrel, pack};
    Session() { EXPECT_EQ(kestrel.findAndOpen(), OPEN_BOOT); }

    // Output reports with command cmd (report id stripped).
    std::vector<Bytes> sent(std::uint8_t cmd) const
    {
        // Byte 0 of a written report is the report id and byte 1 the command. In the returned
        // copies index 0 is therefore the command and index 1 the length; the zero padding is
        // kept.
        std::vector<Bytes> out;
        for (const Bytes &w : peer->written)
            if (w[1] == cmd)
                out.emplace_back(w.begin() + 1, w.end());
        return out;
    }
};

void ackStream(Session &s, std::uint8_t cmd, std::size_t block, std::size_t total, Bytes ack)
{
    // The lambda captures by value and is not mutable, so the running byte count lives behind a
    // shared pointer that it can still update from call to call.
    auto count = std::make_shared<std::size_t>(0);
    s.peer->answer = [=](FakePeer &p, const Bytes &d) {
        if (d[0] != cmd)
            return;
        const std::size_t before = *count;
        *count += d[1];
        // Integer division tells whether this packet crossed a block boundary. With 62-byte
        // packets and a 4096 block, packet 67 takes the count from 4092 to 4154, the quotient goes
        // from 0 to 1, and one reply is sent. A packet that both crosses a boundary and reaches
        // the total still gets a single reply.
        if (*count / block > before / block || *count == total)
            p.reply(ack);
    };
}

// The pattern repeats only every 256 bytes, so neighbouring 62-byte packets differ and a wrong
// order shows up when they are joined again.
Bytes image(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

}  // namespace

TEST(AppChecksum, PlainSumLow24Bits)
{
    EXPECT_EQ(Kestrel2Update::calcAppSizeSum(Bytes{0xFF, 0xFF, 0x00}).sum, 0x0001FEu);
    // 0x10001 bytes of 0xFF add up to 0xFF00FF, so a size or sum kept in 16 bits would fail here.
    const AppSizeSum big = Kestrel2Update::calcAppSizeSum(Bytes(0x10000 + 1, 0xFF));
    EXPECT_EQ(big.size, 0x10001u);
    EXPECT_EQ(big.sum, (0x10001u * 0xFF) & 0xFFFFFFu);
    // Size and sum are each packed as three bytes, lowest first. A size of zero gives no parameter
    // at all, whatever the sum is.
    EXPECT_EQ(Kestrel2Update::sizeSumParam(0x012345, 0xABCDEF), (Bytes{0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB}));
    EXPECT_TRUE(Kestrel2Update::sizeSumParam(0, 0xABCDEF).empty());
}

TEST(Kestrel2Update, CommandPacketsAndExactAnswers)
{
    struct Case {
        const char *name;
        std::function<bool(Kestrel2Update &)> call;
        Bytes packet;
        Bytes good;
        Bytes bad;
    };
    // Each row pairs the packet a call must send with one answer it accepts and one it refuses.
    // The refused ones vary the fault: a wrong result byte, one result where two are due, or
    // another command's code. Zero size and sum give a packet with length 0; otherwise the length
    // is 6.
    const Case cases[] = {
        {"jump boot", [](Kestrel2Update &u) { return u.jumpToBootloader(5); }, {0x60, 0}, {0x60, 1, 0x55}, {0x60, 1, 0xAA}},
        {"erase", [](Kestrel2Update &u) { return u.eraseApp(0, 0, 5); }, {0x6B, 0}, {0x6B, 2, 0x55, 0x55}, {0x6B, 1, 0x55}},
        {"erase sized", [](Kestrel2Update &u) { return u.eraseApp(0x100, 0x20304, 5); },
         {0x6B, 6, 0x00, 0x01, 0x00, 0x04, 0x03, 0x02}, {0x6B, 2, 0x55, 0x55}, {0x6B, 2, 0x55, 0xAA}},
        {"start", [](Kestrel2Update &u) { return u.startDldApp(0, 0, 5); }, {0x6C, 0}, {0x6C, 1, 0x55}, {0x6D, 1, 0x55}},
        {"jump app", [](Kestrel2Update &u) { return u.checkAppAndJumpRun(0, 0, 5); }, {0x6E, 0}, {0x6E, 2, 0x55, 0x55},
         {0x6E, 2, 0xAA, 0x55}},
    };
    for (const Case &c : cases) {
        for (const bool good : {true, false}) {
            Session s;
            const Bytes answer = good ? c.good : c.bad;
            s.peer->answer = [&](FakePeer &p, const Bytes &) { p.reply(answer); };
            EXPECT_EQ(c.call(s.update), good) << c.name;
            // One packet is expected for the refused answer too, so a command is not repeated
            // after a bad reply.
            ASSERT_EQ(s.peer->written.size(), 1u) << c.name;
            Bytes expected = c.packet;
            expected.resize(64, 0);
            EXPECT_EQ(Bytes(s.peer->written[0].begin() + 1, s.peer->written[0].end()), expected) << c.name;
        }
        Session silent;
        EXPECT_FALSE(c.call(silent.update)) << c.name << " without an answer";
    }
}

TEST(Kestrel2Update, CheckAppResults)
{
    struct Case { Bytes image; std::optional<Bytes> answer; int result; };
    // Two result bytes of 0x55 mean valid. A first 0x55 with a second result that is missing or
    // different means invalid, while a refused first byte, a foreign command or silence all count
    // as no answer.
    const Case cases[] = {
        {{0xFF, 0xFF, 0x00}, Bytes{0x6A, 2, 0x55, 0x55}, KST_APP_CHECK_VALID},
        {{0xFF, 0xFF, 0x00}, Bytes{0x6A, 2, 0x55, 0xAA}, KST_APP_CHECK_INVALID},
        {{0xFF, 0xFF, 0x00}, Bytes{0x6A, 1, 0x55}, KST_APP_CHECK_INVALID},
        {{0xFF, 0xFF, 0x00}, Bytes{0x6A, 1, 0xAA}, KST_APP_CHECK_NO_ANSWER},
        {{0xFF, 0xFF, 0x00}, Bytes{0x6B, 2, 0x55, 0x55}, KST_APP_CHECK_NO_ANSWER},
        {{0xFF, 0xFF, 0x00}, std::nullopt, KST_APP_CHECK_NO_ANSWER},
        {{}, Bytes{0x6A, 2, 0x55, 0x55}, KST_APP_CHECK_VALID},
    };
    for (const Case &c : cases) {
        Session s;
        if (c.answer)
            s.peer->answer = [&](FakePeer &p, const Bytes &) { p.reply(*c.answer); };
        EXPECT_EQ(s.update.checkApp(c.image, 5), c.result);
        const Bytes packet = s.sent(0x6A).at(0);
        // An empty image sends no size and sum. The three-byte image sums to 0x1FE, so its packet
        // carries size 03 00 00 and sum FE 01 00.
        if (c.image.empty())
            EXPECT_EQ(packet[1], 0);
        else
            EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 8), (Bytes{0x6A, 6, 3, 0, 0, 0xFE, 0x01, 0}));
    }
}

TEST(Kestrel2Update, DldAppAcknowledgesAtBlockBoundaries)
{
    struct Case { std::size_t size; std::size_t packets; std::size_t acks; };
    // 67 packets carry at most 67 × 62 = 4154 bytes, so at 4096 and 4154 the boundary and the end
    // fall in the same packet and share one acknowledge. One byte more needs packet 68 and a
    // second acknowledge. 116548 bytes cross 28 boundaries, and the end adds the 29th.
    const Case cases[] = {
        {4096, 67, 1},
        {4154, 67, 1},
        {4155, 68, 2},
        {116548, 1880, 29},
    };
    for (const Case &c : cases) {
        Session s;
        ackStream(s, 0x6D, 4096, c.size, {0x6D, 1, 0x55});
        const Bytes img = image(c.size);
        std::vector<std::size_t> progress;
        ASSERT_TRUE(s.update.dldApp(img, [&](std::size_t total, std::size_t sent) {
            EXPECT_EQ(total, c.size);
            progress.push_back(sent);
        }, 5)) << c.size;
        const auto packets = s.sent(0x6D);
        EXPECT_EQ(packets.size(), c.packets);
        Bytes joined;
        for (const Bytes &p : packets)
            joined.insert(joined.end(), p.begin() + 2, p.begin() + 2 + p[1]);
        EXPECT_EQ(joined, img);
        EXPECT_EQ(s.peer->pending.size(), 0u);  // every acknowledge was read
        // Progress is reported once with 0 before the data and then once per packet.
        ASSERT_EQ(progress.size(), c.packets + 1);
        EXPECT_EQ(progress.front(), 0u);
        EXPECT_EQ(progress.back(), c.size);
        // The streamer must have read exactly as many acknowledges as the peer sent.
        std::size_t acks = 0, count = 0;
        for (const Bytes &p : packets) {
            const std::size_t before = count;
            count += p[1];
            acks += (count / 4096 > before / 4096 || count == c.size) ? 1 : 0;
        }
        EXPECT_EQ(acks, c.acks);
    }
}

TEST(Kestrel2Update, DldAppFailsOnRefusedOrMissingAck)
{
    {
        Session s;
        // 5000 bytes would take 81 packets, but the refusal arrives at the first boundary, which
        // packet 67 crosses.
        ackStream(s, 0x6D, 4096, 5000, {0x6D, 1, 0xAA});
        EXPECT_FALSE(s.update.dldApp(image(5000), {}, 5));
        EXPECT_EQ(s.sent(0x6D).size(), 67u);  // nothing after the refused acknowledge
    }
    {
        // No answer hook is set, so the acknowledge due at the end of the 100 bytes never comes.
        Session s;
        EXPECT_FALSE(s.update.dldApp(image(100), {}, 5));
    }
    {
        Session s;
        EXPECT_FALSE(s.update.dldApp(Bytes{}, {}, 5));
    }
}

TEST(AckedStream, StopsBeforeNextPacketAndAcceptsResultCodes)
{
    Session s;
    ackStream(s, 0x41, 512, 2000, {0x41, 1, 0x35});
    std::size_t acks_seen = 0;
    AckedStream stream;
    stream.cmd = 0x41;
    stream.buffer_size = CHIP_TEMP_BUFFER_SIZE;
    stream.timeout_ms = 5;
    stream.ack_ok = [](const HidReport &r) { return Kestrel2CommandPack::checkResultRpt(0x41, r, {0x55, 0x35}); };
    // In this stream the hook runs once per accepted acknowledge, not per packet; otherwise the
    // stop condition would hold after two packets instead of 17.
    stream.progress = [&](std::size_t, std::size_t) { ++acks_seen; };
    stream.stopped = [&] { return acks_seen == 2; };
    EXPECT_EQ(sendAckedStream(s.kestrel, stream, image(2000)), StreamEnd::Stopped);
    EXPECT_EQ(s.sent(0x41).size(), 17u);  // 17 × 62 = 1054 passes 1024
    EXPECT_EQ(acks_seen, 2u);

    // The same stream object runs again with empty stop and progress hooks, which are optional,
    // and with the other accepted result code. All 2000 bytes must then go through.
    Session full;
    ackStream(full, 0x41, 512, 2000, {0x41, 1, 0x55});
    stream.stopped = {};
    stream.progress = {};
    EXPECT_EQ(sendAckedStream(full.kestrel, stream, image(2000)), StreamEnd::Acked);
}

TEST(PackTransfer, FirstAnswerThenFinalReport)
{
    struct Case { std::size_t size; bool fun; std::size_t packets; Bytes first_answer; bool ok; };
    // The third byte of the first answer has to be 3 when the payload fits one packet and 0 when
    // it is split. The fun form has less room per packet: 61 bytes already need two.
    const Case cases[] = {
        {45, false, 1, {0x30, 2, 3, 0x55}, true},
        {73, false, 2, {0x30, 2, 0, 0x55}, true},
        {73, false, 1, {0x30, 2, 3, 0x55}, false},  // wrong mark for a split payload
        {47, true, 1, {0x30, 2, 3, 0x55}, true},
        {61, true, 2, {0x30, 2, 0, 0x55}, true},
        {61, true, 1, {0x30, 2, 0, 0xAA}, false},
    };
    for (const Case &c : cases) {
        Session s;
        // For one-packet rows both replies are queued by the same write. In the failing rows a
        // good final report is therefore already waiting, and the bad first answer alone must end
        // the transfer.
        s.peer->answer = [&, n = 0](FakePeer &p, const Bytes &) mutable {
            if (n++ == 0)
                p.reply(c.first_answer);
            if (n == static_cast<int>(c.packets))
                p.reply({0x30, 2, 4, 0x55});
        };
        const Bytes payload = image(c.size);
        const auto final_report = c.fun ? sendFunPackTransfer(s.kestrel, 0x30, 1, payload, 5)
                                        : sendPlainPackTransfer(s.kestrel, 0x30, payload, 5);
        EXPECT_EQ(final_report.has_value(), c.ok) << c.size;
        if (final_report) {
            EXPECT_TRUE(Kestrel2CommandPack::checkPackCmdRetRpt(0x30, *final_report));
        }
        EXPECT_EQ(s.sent(0x30).size(), c.packets) << c.size;
    }
}
