/*
 * Simulates the programmer's downloads into the chip and answers the host's commands with reports.
 * A download from the PC is a session spread over many calls of handle(): the start command
 * checks, erases and opens it, data fills the programs in table order, the MAC, encryption and
 * triad commands act on it, and the over command judges and closes it. A download from the store
 * runs the same phases in one call of programStored(), which the automatic download uses without
 * phase reports. Both ways share startVerdicts(), writeMac() and writeTriads(), so a change there
 * affects both. Simulated work time is added up in milliseconds and handed to replyAfter() with
 * the report that ends the work.
 */
#include "chip_download.h"

#include "checksums.h"
#include "device_time.h"
#include "kestrel/kestrel2_codes.h"
#include "store_commands.h"

#include <algorithm>
#include <bit>

namespace sim {

namespace {

constexpr std::uint8_t PC_SOURCE = 1;     // function code of a download from the PC
constexpr std::uint8_t STORE_SOURCE = 0;  // payload of a download from the store
constexpr std::uint8_t IGNORE_ENCRYPTED = 0x08;
// Progress reports of a download from the store come at this interval.
constexpr std::uint32_t PROGRESS_STEP = 4096;

Bytes ok() { return {KST_RPT_RET_SUCCESS}; }
Bytes fail() { return {KST_RPT_RET_FAIL}; }

// A store short of triads is reported as a handled phase with its own outcome;
// only a failed write is a failure result.
Bytes triadReport(std::uint8_t outcome, std::uint16_t selection)
{
    // The selection goes out low byte first: 0x0102 is sent as 02 01.
    return {outcome == ChipDownload::TRIAD_WRITE_FAILED ? KST_RPT_RET_FAIL : KST_RPT_RET_SUCCESS,
            static_cast<std::uint8_t>(selection), static_cast<std::uint8_t>(selection >> 8), outcome};
}

// The count is tested as well because all_of() is true for an empty list.
bool allPassed(const Bytes &verdicts, std::size_t expected)
{
    return verdicts.size() == expected &&
           std::all_of(verdicts.begin(), verdicts.end(), [](std::uint8_t v) { return v == KST_RPT_RET_SUCCESS; });
}

// A program may end exactly at the end of the flash. An empty list passes, so callers deal with
// that case themselves.
bool fitsChip(const std::vector<ProgramEntry> &programs, int chip_index)
{
    return std::all_of(programs.begin(), programs.end(), [&](const ProgramEntry &p) {
        return p.address + p.size <= chipFlashSize(chip_index);
    });
}

// Eight bytes: result, program index, then size and position with three bytes each, low byte
// first. A size of 5000 is sent as 88 13 00.
Bytes progressReport(std::uint8_t result, std::size_t index, std::uint32_t size, std::uint32_t position)
{
    Bytes data{result, static_cast<std::uint8_t>(index)};
    appendLe(data, size, 3);
    appendLe(data, position, 3);
    return data;
}

} // namespace

// False means that the code belongs to no command here, not that a command failed: a refused
// command is answered through out and still returns true.
bool ChipDownload::handle(std::uint8_t code, const Bytes &data, SimState &s, Replies &out)
{
    switch (code) {
    case DLD_PJ_TO_CHIP_START_CMD:
        if (data.size() == 2 && data[0] == FULL_PACK_MARK && data[1] == STORE_SOURCE)
            startFromStore(data, s, out);
        else
            startFromPc(data, s, out);
        return true;
    case DLD_PJ_TO_CHIP_CMD:
        pcData(data, s, out);
        return true;
    case DLD_MAC_TO_CHIP_CMD:
        // The MAC takes two commands: one with a full block, which is checked and kept, and an
        // empty one, which writes the kept block to the chip and needs an open session. An invalid
        // block also drops the one kept before.
        if (data.size() == StoredProject::MAC_BLOCK_SIZE) {
            const bool valid = validMacBlock(data, s.chip.model());
            pc_mac_ = valid ? std::optional<Bytes>(data) : std::nullopt;
            reply(out, code, valid ? ok() : fail());
        } else {
            reply(out, code, data.empty() && pc_.active && pc_mac_ && writeMac(s, *pc_mac_) ? ok() : fail());
        }
        return true;
    case DLD_ENCODE_TO_CHIP_CMD:
        // Kept and applied in two steps like the MAC. The block has to arrive before the start
        // command if its "ignore encrypted chips" bit is to count, since startVerdicts() looks at
        // it there.
        if (data.size() == StoredProject::ENCRYPTION_BLOCK_SIZE) {
            pc_encryption_ = data;
            reply(out, code, ok());
        } else {
            reply(out, code,
                  data.empty() && pc_.active && pc_encryption_ && s.chip.applyEncryption(*pc_encryption_) ? ok()
                                                                                                           : fail());
        }
        return true;
    case DLD_TRIAD_TO_CHIP_CMD: {
        // Bytes 2 and 3 of the configuration are the slot selection, low byte first: 05 00 selects
        // slots 0 and 2. Without a session config may be empty, so it is not read.
        const std::uint16_t selection =
            pc_.active ? static_cast<std::uint16_t>(pc_.config[2] | pc_.config[3] << 8) : 0;
        const std::uint8_t outcome = pc_.active && data.empty() ? writeTriads(s, selection) : TRIAD_WRITE_FAILED;
        // A chip left without its triads does not pass the end check.
        if (outcome != TRIAD_WRITTEN)
            pc_.failed = true;
        reply(out, code, triadReport(outcome, selection));
        return true;
    }
    case DLD_PJ_TO_CHIP_OVER: {
        // Worked out before the session is cleared below. A session without programs passes too,
        // as its program index 0 equals the list size 0.
        const bool done = pc_.active && !pc_.failed && pc_.program == pc_.programs.size();
        // The weak bits are cleared after the data has been accepted, and the answer stays a
        // success, so the damage shows up just when the flash is looked at again.
        if (done)
            for (const auto &[address, bits] : s.weak_flash)
                if (address < s.chip.flashSize())
                    s.chip.writeFlash(address, Bytes{static_cast<std::uint8_t>(s.chip.flash()[address] & ~bits)});
        if (done && (pc_.config[0] & OPT_RESET))
            s.chip.reset();
        // Closes the session whatever the outcome and drops the kept blocks, so the next download
        // has to send its MAC and encryption again.
        pc_ = PcSession{};
        pc_mac_.reset();
        pc_encryption_.reset();
        reply(out, code, done ? ok() : fail());
        return true;
    }
    case SET_AUTO_DLD_CMD:
        automatic(data, s, out);
        return true;
    default:
        return false;
    }
}

// Gives up to three verdicts in a fixed order, project, chip and erase, and stops at the first of
// the first two that fails. The flash is therefore untouched unless the project is good and the
// chip is ready. The erase time is added to work_ms, not stored over it.
Bytes ChipDownload::startVerdicts(SimState &s, bool project_ok, const std::vector<ProgramEntry> &programs,
                                  std::uint8_t option, const std::optional<Bytes> &encryption, double &work_ms)
{
    Bytes verdicts{project_ok ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL};
    if (!project_ok)
        return verdicts;
    // An encrypted chip is left alone when the project says to ignore such chips.
    const bool ignored = s.chip.isEncrypted() && encryption && ((*encryption)[27] & IGNORE_ENCRYPTED);
    const bool ready = s.chip_attached && !ignored;
    verdicts.push_back(ready ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL);
    if (!ready)
        return verdicts;
    bool erased = true;
    if (option & OPT_FULL_ERASE) {
        s.chip.eraseFlash();
        work_ms += device_time::CHIP_FULL_ERASE_MS;
    } else {
        for (const ProgramEntry &p : programs) {
            // eraseSectors() stands before && so that the sectors of each program are erased even
            // after an earlier one failed.
            erased = s.chip.eraseSectors(p.address, p.size) && erased;
            const std::size_t first = p.address / device_time::SECTOR_SIZE;
            // Added in 64 bits so that the end of a program cannot wrap around.
            const std::size_t end = device_time::sectorsOf(std::uint64_t{p.address} + p.size);
            work_ms += static_cast<double>(end - first) * device_time::CHIP_SECTOR_ERASE_MS;
        }
    }
    verdicts.push_back(erased ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL);
    return verdicts;
}

// The block holds the area in the low half of byte 0, the address in bytes 1 to 3, low byte first,
// the length in byte 4 and then the value, so it must have 5 + block[4] bytes. 01 00 10 00 02 AA
// BB writes AA BB at 0x1000 of area 1. Returns area, address and value for the report, or nothing
// when the write failed.
std::optional<Bytes> ChipDownload::writeMac(SimState &s, const Bytes &block)
{
    const int area = block[0] & 0x0F;
    const std::uint32_t address = readLe(&block[1], 3);
    const Bytes value(block.begin() + 5, block.begin() + 5 + block[4]);
    if (!s.chip_attached || !s.chip.write(area, address, value))
        return std::nullopt;
    Bytes written{static_cast<std::uint8_t>(area)};
    appendLe(written, address, 3);
    written.insert(written.end(), value.begin(), value.end());
    return written;
}

std::uint8_t ChipDownload::writeTriads(SimState &s, std::uint16_t selection)
{
    // Bits above the last slot are dropped, so the number of records taken below equals the number
    // of slots the loop writes.
    selection &= (1u << TRIAD_MAX_NUM) - 1;
    if (!s.chip_attached)
        return TRIAD_WRITE_FAILED;
    // All records are asked for at once, and a lack ends the phase before a slot is written. The
    // chip is tested first so that no record is used up without one.
    const auto records = s.triads.take(static_cast<std::size_t>(std::popcount(selection)));
    if (!records)
        return TRIAD_LACK;
    // Records go to the selected slots in rising order: for selection 5 the first goes to slot 0
    // and the second to slot 2.
    std::size_t next = 0;
    for (int slot = 0; slot < TRIAD_MAX_NUM; ++slot)
        if (selection & (1u << slot))
            s.chip.writeInfo(TRIAD_ADDR + static_cast<std::uint32_t>(slot * TriadStore::RECORD_SIZE),
                             (*records)[next++]);
    return TRIAD_WRITTEN;
}

// Runs a whole download of a stored project and returns true when each phase the options ask for
// has succeeded. After a failed phase its report is the last one, with no over report; a lack of
// triads is the exception. With reports null nothing is sent and the full time stays in
// unreported_ms for the caller.
bool ChipDownload::programStored(SimState &s, StoredProject &p, Replies *reports, double &unreported_ms)
{
    // Each report goes out when the work before it is done.
    const auto emit = [&](std::uint8_t code, Bytes data) {
        if (!reports)
            return;
        replyAfter(*reports, unreported_ms, code, std::move(data));
        unreported_ms = 0;
    };
    const std::uint8_t option = p.optionWord();
    bool project_ok = !p.image.programs.empty() && fitsChip(p.image.programs, s.chip.model());
    for (std::size_t i = 0; project_ok && i < p.image.programs.size(); ++i)
        project_ok = verifyProgram(p.image.programs[i], p.data[i]);
    const Bytes verdicts = startVerdicts(s, project_ok, p.image.programs, option, p.encryption, unreported_ms);
    const bool started = allPassed(verdicts, 3);
    // The overall result comes first, then the single verdicts: with no chip attached that is
    // fail, success, fail.
    Bytes start{started ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL};
    start.insert(start.end(), verdicts.begin(), verdicts.end());
    emit(DLD_PJ_TO_CHIP_START_CMD, start);
    if (!started)
        return false;

    const auto &programs = p.image.programs;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        // The program is written in one go; the loop below just spreads its time and progress
        // reports.
        s.chip.writeFlash(programs[i].address, p.data[i]);
        std::uint32_t reported = 0;
        // The end is tested after the report, so even a program of size 0 gets one. A size of
        // 10000 gives reports at 4096, 8192 and 10000, timed for 4096, 4096 and 1808 bytes.
        for (std::uint32_t pos = std::min(PROGRESS_STEP, programs[i].size);;
             pos = std::min(pos + PROGRESS_STEP, programs[i].size)) {
            // Just the final report of the last program carries the all-success code.
            const bool last = i + 1 == programs.size() && pos == programs[i].size;
            unreported_ms += device_time::chipWrite(pos - reported);
            reported = pos;
            emit(DLD_PJ_TO_CHIP_CMD,
                 progressReport(last ? KST_RPT_RET_ALL_SUCCESS : KST_RPT_RET_SUCCESS, i, programs[i].size, pos));
            if (pos == programs[i].size)
                break;
        }
    }
    if (option & OPT_MAC) {
        // The option set without a stored MAC block fails the download like a failed write.
        const auto written = p.mac ? writeMac(s, *p.mac) : std::nullopt;
        if (!written) {
            emit(DLD_MAC_TO_CHIP_CMD, fail());
            return false;
        }
        Bytes report = ok();
        report.insert(report.end(), written->begin(), written->end());
        emit(DLD_MAC_TO_CHIP_CMD, report);
        // Every chip programmed from the store takes the next value.
        advanceMacBlock(*p.mac);
    }
    // Short of triads, the programmer goes on to the end but its end check fails.
    bool complete = true;
    if (option & OPT_TRIAD) {
        const std::uint16_t selection = p.triadSelection();
        const std::uint8_t outcome = writeTriads(s, selection);
        emit(DLD_TRIAD_TO_CHIP_CMD, triadReport(outcome, selection));
        if (outcome == TRIAD_WRITE_FAILED)
            return false;
        complete = outcome == TRIAD_WRITTEN;
    }
    if (option & OPT_ENCRYPT) {
        const bool applied = p.encryption && s.chip.applyEncryption(*p.encryption);
        emit(DLD_ENCODE_TO_CHIP_CMD, applied ? ok() : fail());
        if (!applied)
            return false;
    }
    if (complete && (option & OPT_RESET))
        s.chip.reset();
    emit(DLD_PJ_TO_CHIP_OVER, complete ? ok() : fail());
    return complete;
}

void ChipDownload::startFromStore(const Bytes &, SimState &s, Replies &out)
{
    // The first reply accepts the command; the second, here or from programStored(), tells how the
    // start went.
    reply(out, DLD_PJ_TO_CHIP_START_CMD, {FULL_PACK_MARK, KST_RPT_RET_SUCCESS});
    StoredProject *p = s.store.find(0);
    if (!p) {
        reply(out, DLD_PJ_TO_CHIP_START_CMD, {KST_RPT_RET_FAIL, KST_RPT_RET_FAIL});
        return;
    }
    double unreported_ms = 0;
    // The result can be dropped because the reports have told the host. The offline count is not
    // touched on this way.
    programStored(s, *p, &out, unreported_ms);
}

// The start payload comes in one full pack or in a head, any middles and a tail. Full and head
// packs carry the source in byte 1, the others have payload from there on. Middle and tail packs
// get no reply of their own and are ignored without an open head.
void ChipDownload::startFromPc(const Bytes &data, SimState &s, Replies &out)
{
    if (data.empty())
        return;
    const std::uint8_t mark = data[0];
    if (mark == FULL_PACK_MARK || mark == HEAD_PACK_MARK) {
        const bool valid = data.size() >= 2 && data[1] == PC_SOURCE;
        reply(out, DLD_PJ_TO_CHIP_START_CMD, {mark, valid ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL});
        start_open_ = valid && mark == HEAD_PACK_MARK;
        // The minimum matters for a pack of one byte, where begin() + 2 would lie beyond the end.
        start_payload_.assign(data.begin() + std::min<std::size_t>(2, data.size()), data.end());
        if (valid && mark == FULL_PACK_MARK)
            beginPcSession(s, out);
    } else if ((mark == MID_PACK_MARK || mark == TAIL_PACK_MARK) && start_open_) {
        start_payload_.insert(start_payload_.end(), data.begin() + 1, data.end());
        if (mark == TAIL_PACK_MARK) {
            start_open_ = false;
            beginPcSession(s, out);
        }
    }
}

// The joined payload is the program table followed by four configuration bytes, so exactly four
// bytes mean an empty table.
void ChipDownload::beginPcSession(SimState &s, Replies &out)
{
    // The old session goes first, so a refused start leaves none open. The kept MAC and encryption
    // blocks stay, as they may have been sent ahead.
    pc_ = PcSession{};
    if (start_payload_.size() < 4) {
        reply(out, DLD_PJ_TO_CHIP_START_CMD, fail());
        return;
    }
    const Bytes config(start_payload_.end() - 4, start_payload_.end());
    const std::size_t table_size = start_payload_.size() - 4;
    if (table_size == 0) {
        // Nothing to program: only the MAC, triad or encryption phases follow.
        const bool ready = s.chip_attached;
        if (ready)
            pc_ = PcSession{true, {}, config, 0, {}, false, 0};
        reply(out, DLD_PJ_TO_CHIP_START_CMD, ready ? ok() : fail());
        return;
    }
    const auto programs = parseProgramTable(start_payload_.data(), table_size);
    const bool project_ok = programs && fitsChip(*programs, s.chip.model());
    const std::vector<ProgramEntry> list = programs ? *programs : std::vector<ProgramEntry>{};
    double erase_ms = 0;
    const Bytes verdicts = startVerdicts(s, project_ok, list, config[0], pc_encryption_, erase_ms);
    const bool started = allPassed(verdicts, 3);
    if (started)
        pc_ = PcSession{true, list, config, 0, {}, false, 0};
    // Unlike the report for the store, this one has the number of programs between the result and
    // the verdicts; it is 0 when the table could not be read.
    Bytes report{started ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL, static_cast<std::uint8_t>(list.size())};
    report.insert(report.end(), verdicts.begin(), verdicts.end());
    replyAfter(out, erase_ms, DLD_PJ_TO_CHIP_START_CMD, report);
}

void ChipDownload::pcData(const Bytes &data, SimState &s, Replies &out)
{
    // A failed session has had its failure answer, so the data still on its way is dropped in
    // silence.
    if (pc_.failed)
        return;
    if (!pc_.active || pc_.program >= pc_.programs.size()) {
        pc_.failed = true;
        reply(out, DLD_PJ_TO_CHIP_CMD, fail());
        return;
    }
    const ProgramEntry &entry = pc_.programs[pc_.program];
    const std::size_t before = pc_.received.size();
    // A pack may not run past its program: with size 1000 and 900 bytes received, a pack of 200 is
    // refused before it is written.
    if (before + data.size() > entry.size ||
        !s.chip.writeFlash(entry.address + static_cast<std::uint32_t>(before), data)) {
        pc_.failed = true;
        reply(out, DLD_PJ_TO_CHIP_CMD, fail());
        return;
    }
    pc_.received.insert(pc_.received.end(), data.begin(), data.end());
    const std::size_t position = pc_.received.size();
    // A full buffer is programmed into the chip before it is acknowledged.
    const double write_ms = device_time::chipWrite(position - pc_.acked);
    // The end of a program is answered even when the buffer is not full.
    if (position == entry.size) {
        if (!verifyProgram(entry, pc_.received)) {
            pc_.failed = true;
            reply(out, DLD_PJ_TO_CHIP_CMD, fail());
            return;
        }
        pc_.received.clear();
        pc_.acked = 0;
        ++pc_.program;
        replyAfter(out, write_ms, DLD_PJ_TO_CHIP_CMD,
                   {pc_.program == pc_.programs.size() ? KST_RPT_RET_ALL_SUCCESS : KST_RPT_RET_SUCCESS});
    } else if (position / CHIP_TEMP_BUFFER_SIZE > before / CHIP_TEMP_BUFFER_SIZE) {
        // Reached when the pack passed a multiple of the buffer size. With a buffer of 1024, going
        // from 900 to 1100 is answered once, and acked becomes 1100, so the next write time starts
        // from there.
        pc_.acked = position;
        replyAfter(out, write_ms, DLD_PJ_TO_CHIP_CMD, ok());
    }
}

void ChipDownload::overrun(Replies &out)
{
    // One failure answer per session, as in pcData().
    if (pc_.failed)
        return;
    pc_.failed = true;
    reply(out, DLD_PJ_TO_CHIP_CMD, fail());
}

void ChipDownload::automatic(const Bytes &data, SimState &s, Replies &out)
{
    StoredProject *p = s.store.find(0);
    // Data of any other length gives -1, which no mode matches, so it is refused.
    const int mode = data.size() == 1 ? data[0] : -1;
    // Mode 1 needs offline count left; mode 2 any stored project.
    const bool allowed = p && ((mode == 1 && p->offlineLeft() > 0) || mode == 2);
    reply(out, SET_AUTO_DLD_CMD, allowed ? ok() : fail());
    if (!allowed)
        return;
    double work_ms = 0;
    // Without reports the whole time collects in work_ms and delays the final answer, the second
    // one to this command.
    const bool done = programStored(s, *p, nullptr, work_ms);
    if (done) {
        // Counted after success, so a failed try uses up none of the offline count, and neither
        // does mode 2.
        if (mode == 1)
            ++p->offline_used;
        ++s.auto_downloads;
    }
    replyAfter(out, work_ms, SET_AUTO_DLD_CMD, {done ? KST_RPT_RET_ALL_SUCCESS : KST_RPT_RET_FAIL});
}

} // namespace sim
