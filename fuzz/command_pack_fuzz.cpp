// Packet builders and report checkers: no report crashes a checker, the
// checkers agree with each other, a payload split into packs joins back whole,
// and the CRC-32 taken in steps equals the one taken at once.
#include "fuzz_check.h"
#include "kestrel/kestrel2_command_pack.h"

#include <cstddef>
#include <cstdint>

namespace {

using Pack = Kestrel2CommandPack;
using View = Pack::View;

// Splits the payload as the streaming commands do and joins what each pack carries.
Bytes splitAndJoin(std::uint8_t cmd, std::uint8_t fun, View payload, bool with_fun)
{
    Bytes joined;
    std::size_t at = 0;
    bool first = true;
    // The body runs once even for an empty payload, because a command without data still needs one
    // pack.
    do {
        const View rest = payload.subspan(at);
        const Bytes pack = with_fun ? Pack::getFunPackDataCmd(cmd, fun, rest, first) : Pack::getPackDataCmd(cmd, rest, first);
        FUZZ_CHECK(pack.size() <= PACK_DATA_IDX + PACK_DATA_MAX_LEN && pack[CMD_IDX] == cmd);
        const std::size_t n = with_fun ? Pack::calcFunPackCmdDataLen(pack) : Pack::calcPackCmdDataLen(pack);
        // A pack must take at least one byte while any are left; with n at 0 the loop would never
        // advance.
        FUZZ_CHECK(n <= rest.size() && (n > 0 || rest.empty()));
        // The data is taken from the end of the pack, so this works whatever length of header the
        // two forms put before it.
        joined.insert(joined.end(), pack.end() - static_cast<std::ptrdiff_t>(n), pack.end());
        at += n;
        first = false;
    } while (at < payload.size());
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // These two bytes also choose the CRC cut points further down.
    const std::uint8_t cmd = data[0], fun = data[1];
    const View rest(data + 2, size - 2);

    // The rest as a report from the programmer.
    const View report = rest.first(std::min(rest.size(), HidConnection::INPUT_REPORT_SIZE));
    // The view and the copying form must accept the same reports and return the same bytes.
    const std::optional<View> view = Pack::reportDataView(cmd, report);
    const std::optional<Bytes> datas = Pack::checkAndGetReportDatas(cmd, report);
    FUZZ_CHECK(view.has_value() == datas.has_value());
    if (view)
        FUZZ_CHECK(Bytes(view->begin(), view->end()) == *datas);
    const ResultDatas result = Pack::checkAndGetResultDatas(cmd, report);
    FUZZ_CHECK(result.ok == Pack::checkResultRpt(cmd, report));
    // A valid result uses up one byte of the data, so the rest is one shorter than the view.
    FUZZ_CHECK(!result.valid || (view && result.rest.size() + 1 == view->size()));
    for (const std::uint8_t mark : {HEAD_PACK_MARK, MID_PACK_MARK, TAIL_PACK_MARK, FULL_PACK_MARK, RPT_RET_PACK_MARK})
        FUZZ_CHECK(Pack::checkPackCmdRpt(cmd, mark, report) == Pack::checkCmdRpt(report, cmd, {mark, KST_RPT_RET_SUCCESS}));
    // The results of these four calls are not compared; they only have to survive any report.
    Pack::checkPackCmdFullRpt(cmd, report);
    Pack::checkPackCmdHeadRpt(cmd, report);
    Pack::checkPackCmdTailRpt(cmd, report);
    Pack::checkPackCmdRetRpt(cmd, report);
    if (view)
        FUZZ_CHECK(Pack::checkCmdRpt(report, cmd, *view) && Pack::checkCmdRpt(report, cmd, View{}, false));

    // The rest as data sent to the programmer.
    const Bytes packet = Pack::buildPackCmd(cmd, rest);
    // One packet carries at most PACK_DATA_MAX_LEN bytes, and buildPackCmd() drops the excess.
    const std::size_t n = std::min(rest.size(), PACK_DATA_MAX_LEN);
    // Without data the packet is only a header, and the calculated length is then not required to
    // be 0.
    FUZZ_CHECK(Pack::calcPackDataLen(packet) == n || (n == 0 && packet.size() == PACK_DATA_IDX));
    // The packet we built is read back as if it were a reply, which ties the builder and the
    // checker to the same layout.
    FUZZ_CHECK(Pack::checkAndGetReportDatas(cmd, packet) == Bytes(rest.begin(), rest.begin() + std::ptrdiff_t(n)));
    HidReport into{};
    FUZZ_CHECK(Pack::buildPackCmdInto(into, cmd, rest) == packet.size());
    FUZZ_CHECK(std::equal(packet.begin(), packet.end(), into.begin()));
    // Here the raw input stands in for a pack, so its length fields can claim anything.
    Pack::calcPackDataLen(rest);
    Pack::calcPackCmdDataLen(rest);
    Pack::calcFunPackCmdDataLen(rest);

    FUZZ_CHECK(splitAndJoin(cmd, fun, rest, false) == Bytes(rest.begin(), rest.end()));
    FUZZ_CHECK(splitAndJoin(cmd, fun, rest, true) == Bytes(rest.begin(), rest.end()));

    // The + 1 avoids a modulo by zero and allows empty pieces. With 10 bytes, fun = 25 and cmd =
    // 20, cut1 is 25 % 11 = 3 and cut2 is 3 + 20 % 8 = 7, giving pieces of 3, 4 and 3 bytes.
    const std::size_t cut1 = fun % (rest.size() + 1);
    const std::size_t cut2 = cut1 + (cmd % (rest.size() - cut1 + 1));
    // Each step continues from the value the previous one returned, so the order head, middle, end
    // must be kept, even when a piece is empty.
    std::uint32_t crc = Pack::calcCrc32(0, rest.first(cut1), CRC32_STEP_HEAD);
    crc = Pack::calcCrc32(crc, rest.subspan(cut1, cut2 - cut1), CRC32_STEP_MID);
    crc = Pack::calcCrc32(crc, rest.subspan(cut2), CRC32_STEP_END);
    FUZZ_CHECK(crc == Pack::calcCrc32(0, rest));
    FUZZ_CHECK(Pack::calcTranDatasCrc(rest) >= rest.size());
    Pack::calcProgramCrc(rest);
    return 0;
}
