#include "kestrel/kestrel2_download_chip.h"

#include <chrono>

#include "kestrel/kestrel2_control.h"
#include "kestrel/kestrel2_le.h"
#include "kestrel/kestrel2_transfer.h"

namespace {

constexpr std::uint8_t SOURCE_STORE = 0;
constexpr std::uint8_t SOURCE_PC = 1;
constexpr int AUTO_DONE_PROGRESS = 100;

}  // namespace

Kestrel2DownloadChip::Kestrel2DownloadChip(Kestrel2 &kestrel, Kestrel2CommandPack &pack, Kestrel2Control &ctrl)
    : kestrel_(kestrel), pack_(pack), ctrl_(ctrl)
{
}

std::vector<bool> Kestrel2DownloadChip::readVerdicts(std::span<const std::uint8_t> data)
{
    std::vector<bool> verdicts;
    for (const std::uint8_t v : data) {
        // Stops at the first other byte: 55 AA 00 55 in hex gives passed, failed and nothing for
        // the last byte. Callers must check the size before they index the list.
        if (v != KST_RPT_RET_SUCCESS && v != KST_RPT_RET_FAIL)
            break;
        verdicts.push_back(v == KST_RPT_RET_SUCCESS);
    }
    return verdicts;
}

bool Kestrel2DownloadChip::sendExpecting(std::uint8_t cmd, const Bytes &data, const Bytes &expected)
{
    const auto rpt = kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(cmd, data), KST_DLD_CHIP_WAIT_MS);
    return rpt && pack_.checkCmdRpt(*rpt, cmd, expected);
}

bool Kestrel2DownloadChip::readExpecting(std::uint8_t cmd, const Bytes &expected)
{
    const auto rpt = kestrel_.readRpt(KST_DLD_CHIP_WAIT_MS);
    return rpt && pack_.checkCmdRpt(*rpt, cmd, expected);
}

ChipTriadResult Kestrel2DownloadChip::parseTriadReport(const std::optional<HidReport> &rpt)
{
    ChipTriadResult out;
    if (!rpt)
        return out;
    const auto r = pack_.checkAndGetResultDatas(DLD_TRIAD_TO_CHIP_CMD, *rpt);
    // valid and ok differ: a report with a failed result is still parsed, so the outcome can tell
    // a store with too few triads from a failed write.
    if (!r.valid)
        return out;
    out.ok = r.ok;
    // One byte leaves both fields empty, two give the selection alone, three give both.
    if (r.rest.size() >= 2)
        out.selection = static_cast<int>(readLe(r.rest, 0, 2));
    if (r.rest.size() >= 3)
        out.outcome = r.rest[2];
    return out;
}

// --- from the programmer's store -----------------------------------------------------

ChipDownloadStart Kestrel2DownloadChip::startProjectToChipFromKestrel()
{
    if (!sendExpecting(DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, SOURCE_STORE},
                       {FULL_PACK_MARK, KST_RPT_RET_SUCCESS}))
        return {};
    // The first report only accepts the command; the verdicts come in a second one, read without a
    // new request.
    const auto rpt = kestrel_.readRpt(KST_DLD_CHIP_WAIT_MS);
    if (!rpt)
        return {};
    const auto r = pack_.checkAndGetResultDatas(DLD_PJ_TO_CHIP_START_CMD, *rpt);
    if (!r.valid)
        return {};
    return {r.ok, readVerdicts(r.rest)};
}

std::optional<ChipDownloadProgress> Kestrel2DownloadChip::dldProjectToChipFromKestrel(int timeout)
{
    const auto rpt = kestrel_.readRpt(timeout);
    if (!rpt)
        return std::nullopt;
    const auto r =
        pack_.checkAndGetResultDatas(DLD_PJ_TO_CHIP_CMD, *rpt, {KST_RPT_RET_SUCCESS, KST_RPT_RET_ALL_SUCCESS});
    // Index takes 1 byte, size 3 and position 3. Both success codes are accepted, so the caller
    // compares position with size to see that a program is complete.
    constexpr std::size_t fields_len = 7;
    if (!r.ok || r.rest.size() < fields_len)
        return std::nullopt;
    return ChipDownloadProgress{r.rest[0], readLe(r.rest, 1, 3), readLe(r.rest, 4, 3)};
}

std::optional<ChipMacWritten> Kestrel2DownloadChip::dldMacToChipFromKestrel()
{
    const auto rpt = kestrel_.readRpt(KST_DLD_CHIP_WAIT_MS);
    if (!rpt)
        return std::nullopt;
    const auto r = pack_.checkAndGetResultDatas(DLD_MAC_TO_CHIP_CMD, *rpt);
    // One area byte and a 3-byte address; the rest is the MAC, so 10 bytes carry 6 of it and
    // exactly 4 leave data empty.
    constexpr std::size_t head_len = 4;
    if (!r.ok || r.rest.size() < head_len)
        return std::nullopt;
    return ChipMacWritten{r.rest[0], readLe(r.rest, 1, 3), Bytes(r.rest.begin() + head_len, r.rest.end())};
}

ChipTriadResult Kestrel2DownloadChip::dldTriadConfigToChipFromKestrel()
{
    return parseTriadReport(kestrel_.readRpt(KST_DLD_CHIP_WAIT_MS));
}

bool Kestrel2DownloadChip::dldEncryptToChipFromKestrel()
{
    const auto rpt = kestrel_.readRpt(KST_DLD_CHIP_WAIT_MS);
    return rpt && pack_.checkResultRpt(DLD_ENCODE_TO_CHIP_CMD, *rpt);
}

bool Kestrel2DownloadChip::dldToChipOverFromKestrel()
{
    return readExpecting(DLD_PJ_TO_CHIP_OVER, {KST_RPT_RET_SUCCESS});
}

// --- from the PC ---------------------------------------------------------------------------

bool Kestrel2DownloadChip::dldMacToChipFromPc(const Bytes &mac_info)
{
    if (!mac_info.empty() && mac_info.size() != KST_MAC_INFO_LEN)
        return false;
    return sendExpecting(DLD_MAC_TO_CHIP_CMD, mac_info, {KST_RPT_RET_SUCCESS});
}

bool Kestrel2DownloadChip::dldEncryptToChipFromPc(const Bytes &encrypt_info)
{
    if (!encrypt_info.empty() && encrypt_info.size() != KST_ENCRYPT_INFO_LEN)
        return false;
    return sendExpecting(DLD_ENCODE_TO_CHIP_CMD, encrypt_info, {KST_RPT_RET_SUCCESS});
}

ChipDownloadStart Kestrel2DownloadChip::startProjectToChip(const std::vector<std::uint32_t> &table,
                                                           const Bytes &option_cfg)
{
    Bytes payload;
    // The option block follows the entries: one program gives 1 + 14 + 4 = 19 bytes, eight give
    // 117. Bad arguments return before anything is sent.
    if (option_cfg.size() != KST_OPTION_CFG_LEN || !appendProgramTable(payload, table))
        return {};
    payload.insert(payload.end(), option_cfg.begin(), option_cfg.end());
    const auto rpt = sendFunPackTransfer(kestrel_, DLD_PJ_TO_CHIP_START_CMD, SOURCE_PC, payload, KST_DLD_CHIP_WAIT_MS);
    if (!rpt)
        return {};
    const auto r = pack_.checkAndGetResultDatas(DLD_PJ_TO_CHIP_START_CMD, *rpt);
    if (!r.valid)
        return {};
    // The byte after the result is not evaluated; the verdicts follow it.
    const std::span<const std::uint8_t> rest(r.rest);
    // The emptiness test is needed because subspan(1) on an empty span is undefined.
    return {r.ok, rest.empty() ? std::vector<bool>{} : readVerdicts(rest.subspan(1))};
}

bool Kestrel2DownloadChip::startProgramToChipNoPg(const Bytes &option_cfg)
{
    if (option_cfg.size() != KST_OPTION_CFG_LEN)
        return false;
    // With no program table the data is just 6 bytes, so this packet is built here with mark and
    // source, and the answer again comes as two reports.
    Bytes data{FULL_PACK_MARK, SOURCE_PC};
    data.insert(data.end(), option_cfg.begin(), option_cfg.end());
    if (!sendExpecting(DLD_PJ_TO_CHIP_START_CMD, data, {FULL_PACK_MARK, KST_RPT_RET_SUCCESS}))
        return false;
    const auto rpt = kestrel_.readRpt(KST_DLD_CHIP_WAIT_MS);
    return rpt && pack_.checkResultRpt(DLD_PJ_TO_CHIP_START_CMD, *rpt);
}

bool Kestrel2DownloadChip::dldProjectToChipFronPc(const std::vector<Bytes> &datas, const ProgramProgress &progress)
{
    return streamProgramDatas(kestrel_, ctrl_, DLD_PJ_TO_CHIP_CMD, CHIP_TEMP_BUFFER_SIZE, datas, progress);
}

ChipTriadResult Kestrel2DownloadChip::dldTriadConfigToChipFromPc()
{
    return parseTriadReport(
        kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(DLD_TRIAD_TO_CHIP_CMD), KST_DLD_CHIP_WAIT_MS));
}

bool Kestrel2DownloadChip::dldToChipOverFromPc()
{
    return sendExpecting(DLD_PJ_TO_CHIP_OVER, {}, {KST_RPT_RET_SUCCESS});
}

// --- automatic offline programming ---------------------------------------------------

bool Kestrel2DownloadChip::setAutoDownload(int mode)
{
    if (mode < 0 || mode > 0xFF)
        return false;
    return sendExpecting(SET_AUTO_DLD_CMD, {static_cast<std::uint8_t>(mode)}, {KST_RPT_RET_SUCCESS});
}

AutoDownloadResult Kestrel2DownloadChip::checkAutoDownloadResult(const AutoProgress &progress, double timeout_s)
{
    using Clock = std::chrono::steady_clock;
    const auto report = [&progress](int maximum, int value) {
        if (!progress)
            return;
        try {
            progress(maximum, value);
        } catch (...) {
            // Progress display only; the wait goes on.
        }
    };
    const int timeout_ms = static_cast<int>(timeout_s * 1000);
    const auto start = Clock::now();
    while (true) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (elapsed > timeout_ms)
            return AutoDownloadResult::TimedOut;
        if (ctrl_.isStop())
            return AutoDownloadResult::Stopped;
        report(timeout_ms, static_cast<int>(elapsed));
        const HidReadResult rpt = kestrel_.dev().read_once_package(CMD_RPT_WAIT_MS);
        if (rpt.code == HID_READ_TIMEOUT)
            continue;
        // A vanished device answers at once; waiting on would only spin until the timeout.
        if (rpt.code != HID_READ_OK)
            return AutoDownloadResult::Failed;
        if (pack_.checkCmdRpt(rpt.data, SET_AUTO_DLD_CMD, {KST_RPT_RET_ALL_SUCCESS})) {
            report(AUTO_DONE_PROGRESS, AUTO_DONE_PROGRESS);
            return AutoDownloadResult::Done;
        }
        return AutoDownloadResult::Failed;
    }
}
