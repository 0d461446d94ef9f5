/*
 * Answers the commands that manage stored projects, appending reports to the caller's list in the
 * order they go out. A transfer is a sequence held in the object: the image check decides whether
 * an identical project is stored or a new one must be sent, the erase opens the data stream,
 * program data fills one program after another, and the finish step puts the project in the store.
 * The remaining commands work on projects or triads already held in SimState. Deleting a project,
 * or selecting another one successfully, abandons a transfer in progress.
 */
#include "store_commands.h"

#include "checksums.h"
#include "chip_model.h"
#include "device_time.h"
#include "kestrel/kestrel2_codes.h"
#include "vkr386x/chip_type.h"

namespace sim {

namespace {

Bytes ok() { return {KST_RPT_RET_SUCCESS}; }
Bytes fail() { return {KST_RPT_RET_FAIL}; }

Bytes result(bool success) { return success ? ok() : fail(); }

} // namespace

std::uint32_t chipFlashSize(int chip_index)
{
    const auto &types = vkr386x_types();
    // The size is cast to int so that a negative index compares as negative and falls back to
    // entry 0. The catalogue must therefore hold at least one type.
    const std::size_t i = chip_index >= 0 && chip_index < static_cast<int>(types.size()) ? chip_index : 0;
    return (*types[i].flash)[MemParamIndex::size_index];
}

// Reads the area from the low four bits of byte 0, the address from bytes 1 to 3 and the length
// from byte 4. The area picks the limit: the fixed info area size, or the flash size of the given
// chip.
bool validMacBlock(const Bytes &block, int chip_index)
{
    // The size is checked first because the fields below are read by fixed index.
    if (block.size() != StoredProject::MAC_BLOCK_SIZE)
        return false;
    const int area = block[0] & 0x0F;
    const std::uint32_t address = readLe(&block[1], 3);
    const std::uint32_t length = block[4];
    if (area > ChipModel::INFO || length < 1 || length > 32)
        return false;
    const std::uint32_t limit = area == ChipModel::INFO ? ChipModel::INFO_SIZE : chipFlashSize(chip_index);
    // A field may end exactly at the limit. In a flash of 0x40000 bytes, 6 bytes at 0x3FFFA pass
    // and at 0x3FFFB they do not. A three-byte address plus at most 32 cannot wrap 32 bits.
    return address + length <= limit;
}

// The return value tells whether the code belongs to this class, not whether the command
// succeeded: refused commands return true as well, and some packets are taken without a report.
bool StoreCommands::handle(std::uint8_t code, const Bytes &data, SimState &s, Replies &out)
{
    switch (code) {
    case DLD_PJ_TO_KST_CHECK_CMD:
        checkImage(data, s, out);
        return true;
    case DLD_PJ_TO_KST_ERASE_CMD:
        erase(out);
        return true;
    case DLD_PJ_TO_KST_SEND_CMD:
        programData(data, out);
        return true;
    case DLD_PJ_TO_KST_OVER_CMD:
        finish(data, s, out);
        return true;
    case KST_PJ_OFFL_CTRL_CMD:
        offline(data, s, out);
        return true;
    case KESTREL_PJ_CTRL_CMD:
        if (data.size() != 1) {
            reply(out, code, fail());
        } else {
            // The pending number or the identical match was worked out from the store before this
            // removal, so the transfer must start again from its image check.
            pending_ = Pending::None;
            // The report is a success even when nothing was removed; the second byte carries that
            // difference as 1 or 0.
            reply(out, code, {KST_RPT_RET_SUCCESS, static_cast<std::uint8_t>(s.store.remove(data[0]) ? 1 : 0)});
        }
        return true;
    case KST_PJ_MAC_CMD:
        mac(data, s, out);
        return true;
    case KST_TRIAD_CTRL_CMD:
        triad(data, s, out);
        return true;
    case KESTREL_PJ_ENCODE_CMD:
        encryption(data, s, out);
        return true;
    case SET_TO_PJ_PG_CMD:
        select(data, s, out);
        return true;
    default:
        return false;
    }
}

// Collects a project image that comes in one full packet or as head, middle and tail packets. Byte
// 0 is the mark and the rest is image data. Middle packets get no report; the verdict from
// finishImage() follows the full or tail packet.
void StoreCommands::checkImage(const Bytes &data, SimState &s, Replies &out)
{
    if (data.empty())
        return;
    const std::uint8_t mark = data[0];
    const Bytes payload(data.begin() + 1, data.end());
    switch (mark) {
    case FULL_PACK_MARK:
    case HEAD_PACK_MARK:
        pending_ = Pending::None;
        image_ = payload;
        // A full packet leaves the image closed, so a stray middle or tail packet after it cannot
        // add to it. The receipt goes out before the verdict.
        image_open_ = mark == HEAD_PACK_MARK;
        reply(out, DLD_PJ_TO_KST_CHECK_CMD, {mark, KST_RPT_RET_SUCCESS});
        if (mark == FULL_PACK_MARK)
            finishImage(s, out);
        return;
    case MID_PACK_MARK:
    case TAIL_PACK_MARK:
        // Without an open head there is nothing to append to, and the packet is dropped without a
        // report.
        if (!image_open_)
            return;
        image_.insert(image_.end(), payload.begin(), payload.end());
        if (mark == TAIL_PACK_MARK) {
            image_open_ = false;
            finishImage(s, out);
        }
        return;
    default:
        reply(out, DLD_PJ_TO_KST_CHECK_CMD, {mark, KST_RPT_RET_FAIL});
    }
}

// Decides what the sender must do next. The failure answer stands for an unreadable image, a
// project without a usable number and a project that has to be sent; just the last leaves pending_
// at New, and without it erase() refuses.
void StoreCommands::finishImage(SimState &s, Replies &out)
{
    auto image = ProjectImage::parse(image_);
    // [4, 0x55]: an identical project is stored; anything else: it must be sent.
    if (!image) {
        reply(out, DLD_PJ_TO_KST_CHECK_CMD, {RPT_RET_PACK_MARK, KST_RPT_RET_FAIL});
        return;
    }
    if (const int same = s.store.findIdentical(image->raw)) {
        // finish() reaches the matching project through find(0), so it has to be the selected one
        // by then.
        s.store.select(same);
        pending_ = Pending::Identical;
        reply(out, DLD_PJ_TO_KST_CHECK_CMD, {RPT_RET_PACK_MARK, KST_RPT_RET_SUCCESS});
        return;
    }
    pending_number_ = s.store.numberFor(image->name);
    if (pending_number_ != 0) {
        pending_ = Pending::New;
        incoming_ = StoredProject{};
        // The program count is read here because the next line moves the image away.
        incoming_.data.resize(image->programs.size());
        incoming_.image = std::move(*image);
        erased_ = false;
    }
    reply(out, DLD_PJ_TO_KST_CHECK_CMD, {RPT_RET_PACK_MARK, KST_RPT_RET_FAIL});
}

// Empties the buffers and restarts the stream at program 0. As it also clears stream_failed_, a
// failed data phase can be repeated from here without another image check.
void StoreCommands::erase(Replies &out)
{
    if (pending_ != Pending::New) {
        reply(out, DLD_PJ_TO_KST_ERASE_CMD, fail());
        return;
    }
    for (Bytes &d : incoming_.data)
        d.clear();
    erased_ = true;
    program_ = 0;
    acked_ = 0;
    stream_failed_ = false;
    // Summed in 64 bits so that several large program sizes do not wrap.
    std::uint64_t total = 0;
    for (const ProgramEntry &p : incoming_.image.programs)
        total += p.size;
    // One report when the erase starts, one when the sectors the project needs are erased.
    reply(out, DLD_PJ_TO_KST_ERASE_CMD, ok());
    replyAfter(out, device_time::storeErase(total), DLD_PJ_TO_KST_ERASE_CMD, ok());
}

// Shares stream_failed_ with programData(), so a broken stream is reported once, whichever of the
// two notices it first.
void StoreCommands::overrun(Replies &out)
{
    if (stream_failed_)
        return;
    stream_failed_ = true;
    reply(out, DLD_PJ_TO_KST_SEND_CMD, fail());
}

// Appends a packet to the current program and reports when a buffer boundary is crossed or the
// program is complete; packets in between get no report. If the buffer held 1000 bytes, a packet
// taking the count from 990 to 1052 would move the quotient from 0 to 1 and be acknowledged.
void StoreCommands::programData(const Bytes &data, Replies &out)
{
    // Packets still on their way after a failure are dropped silently until the next erase.
    if (stream_failed_)
        return;
    const auto &programs = incoming_.image.programs;
    // The range test protects the indexing below and also refuses data sent after the last
    // program.
    if (pending_ != Pending::New || !erased_ || program_ >= programs.size()) {
        stream_failed_ = true;
        reply(out, DLD_PJ_TO_KST_SEND_CMD, fail());
        return;
    }
    Bytes &received = incoming_.data[program_];
    const ProgramEntry &entry = programs[program_];
    const std::size_t before = received.size();
    // A packet must end within its program; bytes of the next program cannot share it.
    if (before + data.size() > entry.size) {
        stream_failed_ = true;
        reply(out, DLD_PJ_TO_KST_SEND_CMD, fail());
        return;
    }
    received.insert(received.end(), data.begin(), data.end());
    const std::size_t position = received.size();
    // A full buffer is written to the store before it is acknowledged.
    const double write_ms = device_time::storeWrite(position - acked_);
    if (position == entry.size) {
        // The check needs the whole program. On a mismatch program_ does not advance, so finish()
        // refuses the transfer.
        if (!verifyProgram(entry, received)) {
            stream_failed_ = true;
            reply(out, DLD_PJ_TO_KST_SEND_CMD, fail());
            return;
        }
        // Advanced before the report is built, so that the comparison there sees the number of
        // finished programs: with two programs the first gives 1 and plain success, the second 2
        // and the all-success code.
        ++program_;
        acked_ = 0;
        replyAfter(out, write_ms, DLD_PJ_TO_KST_SEND_CMD,
                   {program_ == programs.size() ? KST_RPT_RET_ALL_SUCCESS : KST_RPT_RET_SUCCESS});
    } else if (position / KESTREL_TEMP_BUFFER_SIZE > before / KESTREL_TEMP_BUFFER_SIZE) {
        // The next write time counts from here. This is the real position, which can lie past the
        // buffer boundary.
        acked_ = position;
        replyAfter(out, write_ms, DLD_PJ_TO_KST_SEND_CMD, ok());
    }
}

// Takes the four option bytes that close a transfer. For an identical project they replace the
// stored options; a new project is put in the store with them.
void StoreCommands::finish(const Bytes &data, SimState &s, Replies &out)
{
    bool success = false;
    if (data.size() == 4 && pending_ == Pending::Identical) {
        if (StoredProject *p = s.store.find(0)) {
            p->option_config = data;
            success = true;
        }
    } else if (data.size() == 4 && pending_ == Pending::New && program_ == incoming_.image.programs.size()) {
        success = true;
        // Byte 1 of the options is the chip index. One program reaching past that chip's flash
        // refuses the project.
        for (const ProgramEntry &p : incoming_.image.programs)
            success = success && p.address + p.size <= chipFlashSize(data[1]);
        if (success) {
            incoming_.option_config = data;
            s.store.put(pending_number_, std::move(incoming_));
        }
    }
    // Done on success and failure alike, so a refused finish has to begin again with the image
    // check.
    pending_ = Pending::None;
    incoming_ = StoredProject{};
    reply(out, DLD_PJ_TO_KST_OVER_CMD, result(success));
}

void StoreCommands::offline(const Bytes &data, SimState &s, Replies &out)
{
    // Set command: byte 1 is the project number, bytes 2 to 9 the password and bytes 10 to 13 the
    // permitted count. The last byte counts towards the length but is not read.
    if (data.size() == 15 && data[0] == 0) {
        StoredProject *p = s.store.find(data[1]);
        // Every set replaces count and password: the tool sends them again
        // after each project transfer, also when the operator chose a new password.
        if (p) {
            p->offline_password.assign(data.begin() + 2, data.begin() + 10);
            p->offline_total = readLe(&data[10], 4);
            p->offline_used = 0;
        }
        reply(out, KST_PJ_OFFL_CTRL_CMD, result(p != nullptr));
        return;
    }
    // Query command: returns the permitted and used counts, four bytes each, and leaves the
    // password out.
    if (data.size() == 2 && data[0] == 1) {
        if (const StoredProject *p = s.store.find(data[1])) {
            Bytes answer = ok();
            appendLe(answer, p->offline_total, 4);
            appendLe(answer, p->offline_used, 4);
            reply(out, KST_PJ_OFFL_CTRL_CMD, answer);
            return;
        }
    }
    reply(out, KST_PJ_OFFL_CTRL_CMD, fail());
}

// Byte 0 picks the action: 0 reads the block of a project given by number, 1 replaces the block of
// the current project and 2 advances it. A missing project, a missing block or a wrong length ends
// in the failure report at the bottom.
void StoreCommands::mac(const Bytes &data, SimState &s, Replies &out)
{
    StoredProject *current = s.store.find(0);
    if (data.size() == 2 && data[0] == 0) {
        const StoredProject *p = s.store.find(data[1]);
        if (p && p->mac) {
            Bytes answer = ok();
            answer.insert(answer.end(), p->mac->begin(), p->mac->end());
            reply(out, KST_PJ_MAC_CMD, answer);
            return;
        }
    } else if (data.size() == 1 + StoredProject::MAC_BLOCK_SIZE && data[0] == 1 && current) {
        const Bytes block(data.begin() + 1, data.end());
        // Checked against the chip the stored project was made for, since the flash limit depends
        // on it.
        if (validMacBlock(block, current->chipIndex())) {
            current->mac = block;
            reply(out, KST_PJ_MAC_CMD, ok());
            return;
        }
    } else if (data.size() == 1 && data[0] == 2 && current && current->mac) {
        // A block without an increment rule stays as it is.
        advanceMacBlock(*current->mac);
        reply(out, KST_PJ_MAC_CMD, ok());
        return;
    }
    reply(out, KST_PJ_MAC_CMD, fail());
}

void StoreCommands::triad(const Bytes &data, SimState &s, Replies &out)
{
    TriadStore &t = s.triads;
    bool success = false;
    Bytes answer;
    // An empty command is handled as 0, which avoids reading data[0].
    switch (data.empty() ? 0 : data[0]) {
    case GET_TRIAD_INFO:
        success = data.size() == 1;
        // Filled in even when the length is wrong; the last line drops it unless success is set.
        answer = ok();
        appendLe(answer, t.have(), 4);
        appendLe(answer, t.max(), 4);
        break;
    case GET_CUR_TRIAD_DATA:
        if (const auto record = t.current(); record && data.size() == 1) {
            success = true;
            answer = ok();
            answer.insert(answer.end(), record->begin(), record->end());
        }
        break;
    case INIT_TRIAD_SAVE:
        success = data.size() == 1;
        if (success)
            t.prepare();
        break;
    case SAVE_TRIAD_DATA:
        success = t.stage(Bytes(data.begin() + 1, data.end()));
        break;
    case SAVE_TRIAD_IMAGE:
        success = data.size() == 1 && t.commit();
        break;
    case SET_TRIAD_USED_ONCE:
        success = data.size() == 1 && t.useOnce();
        break;
    case CLEAR_TRIAD:
        success = data.size() == 1;
        if (success)
            t.clear();
        break;
    case ERASE_TRIAD_DATA:
        success = data.size() == 1;
        if (success)
            t.eraseArea();
        break;
    default:
        break;
    }
    // Subcommands that return no data leave the answer empty and get the plain success report.
    reply(out, KST_TRIAD_CTRL_CMD, success ? (answer.empty() ? ok() : answer) : fail());
}

// Reads (0) or replaces (1) the encryption block of the current project. A new block is checked
// for its length, not its content.
void StoreCommands::encryption(const Bytes &data, SimState &s, Replies &out)
{
    StoredProject *current = s.store.find(0);
    if (data.size() == 1 && data[0] == 0 && current && current->encryption) {
        Bytes answer = ok();
        answer.insert(answer.end(), current->encryption->begin(), current->encryption->end());
        reply(out, KESTREL_PJ_ENCODE_CMD, answer);
        return;
    }
    if (data.size() == 1 + StoredProject::ENCRYPTION_BLOCK_SIZE && data[0] == 1 && current) {
        current->encryption = Bytes(data.begin() + 1, data.end());
        reply(out, KESTREL_PJ_ENCODE_CMD, ok());
        return;
    }
    reply(out, KESTREL_PJ_ENCODE_CMD, fail());
}

// Selects by a two-byte number (0) or by a name field of full length (1).
void StoreCommands::select(const Bytes &data, SimState &s, Replies &out)
{
    bool success = false;
    if (data.size() == 3 && data[0] == 0)
        success = s.store.select(static_cast<int>(readLe(&data[1], 2)));
    else if (data.size() == 1 + PROJECT_NAME_LEN && data[0] == 1)
        success = s.store.select(s.store.findByName(Bytes(data.begin() + 1, data.end())));
    // finish() writes the options of an identical project to the selected one; keeping the
    // transfer would send them to the newly selected project. A failed selection changes nothing
    // and leaves the transfer alive.
    if (success)
        pending_ = Pending::None;
    reply(out, SET_TO_PJ_PG_CMD, result(success));
}

} // namespace sim
