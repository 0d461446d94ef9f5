/*
 * Simulates the programmer's bootloader, which replaces the application image held in SimState. A
 * download runs as erase, start, data packets and jump: start is refused without an erase, and
 * data is refused without a start. Each reply carries the simulated duration of its work, while
 * the state itself changes at once.
 */
#include "bootloader.h"

#include "checksums.h"
#include "device_time.h"
#include "firmware_image.h"
#include "kestrel/kestrel2_codes.h"

namespace sim {

namespace {

constexpr std::size_t SIZE_AND_SUM = 6;

bool wellFormed(const Bytes &data) { return data.empty() || data.size() == SIZE_AND_SUM; }

} // namespace

// size_and_sum must be empty or six bytes long, which callers check with wellFormed. The bytes 00
// 40 01 10 27 00 ask for a size of 0x014000 (81920) and a sum of 0x002710 (10000).
bool Bootloader::appMatches(const SimState &s, const Bytes &size_and_sum)
{
    if (!FirmwareImage::versions(s.installed_app))
        return false;
    if (size_and_sum.empty())
        return true;
    return readLe(size_and_sum.data(), 3) == s.installed_app.size() &&
           readLe(size_and_sum.data() + 3, 3) == applicationSum(s.installed_app);
}

void Bootloader::announce(const Bytes &data)
{
    // An empty or malformed payload keeps the size announced earlier, so a start command without
    // data can rely on the size given with the erase.
    if (data.size() == SIZE_AND_SUM)
        announced_size_ = readLe(data.data(), 3);
}

bool Bootloader::handle(std::uint8_t code, const Bytes &data, SimState &s, Replies &out)
{
    if (code == KST_CHECK_APP_CMD || code == KST_ERASE_APP_CMD || code == KST_DLD_APP_START_CMD)
        announce(data);
    switch (code) {
    case KST_CHECK_APP_CMD:
        if (!wellFormed(data)) {
            reply(out, code, {KST_RPT_RET_FAIL});
            return true;
        }
        reply(out, code, {KST_RPT_RET_SUCCESS, appMatches(s, data) ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL});
        return true;
    case KST_ERASE_APP_CMD:
        if (!wellFormed(data)) {
            reply(out, code, {KST_RPT_RET_FAIL, KST_RPT_RET_FAIL});
            return true;
        }
        s.installed_app.clear();
        erased_ = true;
        // Erasing in the middle of a download ends it; a new start command is then needed before
        // more data.
        receiving_ = false;
        replyAfter(out, device_time::APP_AREA_ERASE_MS, code, {KST_RPT_RET_SUCCESS, KST_RPT_RET_SUCCESS});
        return true;
    case KST_DLD_APP_START_CMD:
        receiving_ = erased_ && wellFormed(data);
        acked_ = 0;
        reply(out, code, {receiving_ ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL});
        return true;
    case KST_DLD_APP_SEND_CMD:
        receive(data, s, out);
        return true;
    case KST_JUMP_APP_CMD: {
        const bool valid = wellFormed(data) && appMatches(s, data);
        Reply r{code, {KST_RPT_RET_SUCCESS, valid ? KST_RPT_RET_SUCCESS : KST_RPT_RET_FAIL}, std::nullopt};
        // The change of mode is attached to the reply rather than made here. Clearing both flags
        // means that the next download needs a new erase.
        if (valid) {
            r.then_mode = Mode::Application;
            erased_ = receiving_ = false;
        }
        out.push_back(std::move(r));
        return true;
    }
    default:
        return false;
    }
}

void Bootloader::overrun(Replies &out)
{
    if (!receiving_)
        return;
    receiving_ = false;
    reply(out, KST_DLD_APP_SEND_CMD, {KST_RPT_RET_FAIL});
}

void Bootloader::receive(const Bytes &data, SimState &s, Replies &out)
{
    if (!receiving_) {
        reply(out, KST_DLD_APP_SEND_CMD, {KST_RPT_RET_FAIL});
        return;
    }
    const std::size_t before = s.installed_app.size();
    s.installed_app.insert(s.installed_app.end(), data.begin(), data.end());
    const std::size_t count = s.installed_app.size();
    // Only the announced size tells where the image ends; without one the
    // buffer is acknowledged each time it fills, and never the end.
    const bool complete = announced_size_ != 0 && count >= announced_size_;
    // Packets are answered only when the total passes a multiple of the buffer size. If that size
    // were 1000, going from 900 to 1100 bytes would answer (0 to 1), and going on to 1300 would
    // not.
    if (!complete && count / KST_APP_TBUFF_SIZE == before / KST_APP_TBUFF_SIZE)
        return;
    // The time covers the bytes since the last answer, not just this packet.
    const double write_ms = device_time::appWrite(count - acked_);
    acked_ = count;
    if (complete)
        receiving_ = false;
    // Data beyond the announced size still ends the download, but with the failure result.
    replyAfter(out, write_ms, KST_DLD_APP_SEND_CMD,
               {complete && count > announced_size_ ? KST_RPT_RET_FAIL : KST_RPT_RET_SUCCESS});
}

} // namespace sim
