/*
 * Plays the device end of the HID link in process. write() takes one output report, brings the
 * chip up to date, applies faults and passes the command to a handler, which fills a list of
 * replies. queue() stamps each reply with the time it becomes ready, read() hands it over from
 * then on, and sent() carries out what follows from its leaving, such as a restart. reenumerate()
 * raises the generation, which ends older connections. One mutex guards all of this, and the
 * private helpers expect it to be held.
 */
#include "sim_programmer.h"

#include "checksums.h"
#include "device_time.h"
#include "firmware_image.h"
#include "kestrel/kestrel2_codes.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace sim {

namespace {

constexpr std::uint8_t SELF_TEST_COUNT = 7;  // bits 0-6 report; bit 7 asks for no report
constexpr char APP_PRODUCT_SUFFIX[] = "2 Programmer";
constexpr char BOOT_PRODUCT_SUFFIX[] = "2 Bootloader";

// The data commands that fill a receive buffer and wait for its acknowledge.
bool isStreamData(std::uint8_t code)
{
    return code == DLD_PJ_TO_KST_SEND_CMD || code == DLD_PJ_TO_CHIP_CMD || code == KST_DLD_APP_SEND_CMD;
}

std::chrono::steady_clock::duration scaled(double device_ms, double scale)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(device_ms * scale));
}

} // namespace

std::optional<std::vector<int>> SimState::firmwareVersions() const
{
    return FirmwareImage::versions(installed_app);
}

SimProgrammer::SimProgrammer(SimOptions options)
    : report_delay_ms_(options.report_delay_ms), time_scale_(std::max(options.time_scale, 0.0)),
      serial_(options.serial), usb_ids_(options.usb_ids), chip_model_(options.chip_model)
{
    if (options.chip_cycle_ms)
        chip_cycle_ = std::chrono::milliseconds(std::max(*options.chip_cycle_ms, 0));
    state_.mode = options.start_in_bootloader ? Mode::Bootloader : Mode::Application;
    state_.installed_app = FirmwareImage::buildApp(
        options.firmware_version.empty() ? shippedFirmwareVersions() : options.firmware_version);
    state_.chip = ChipModel(options.chip_model);
    state_.chip_attached = options.chip_attached;
    state_.self_test_failures = options.self_test_failures;
    state_.triads = TriadStore(options.triad_max);
    // Goes through addFault() rather than straight into faults_, so a WeakFlash fault lands in
    // state_ and a DisconnectAfter with count 0 leaves the device unplugged from the start.
    for (const SimFault &f : options.faults)
        addFault(f);
}

// Unplugging clears present_ until plugIn(), while a restart only moves absent_until_, so the
// device then comes back by itself as time passes.
bool SimProgrammer::presentNow() const
{
    return present_ && std::chrono::steady_clock::now() >= absent_until_;
}

std::optional<HidDeviceInfo> SimProgrammer::descriptor() const
{
    std::lock_guard lock(mutex_);
    if (!presentNow())
        return std::nullopt;
    const bool boot = state_.mode == Mode::Bootloader;
    const HidId id = usb_ids_.value_or(KESTREL2_ID_LIST[boot ? BOOTLOADER_DEV_IDX : OBJ_DEV_IDX]);
    HidDeviceInfo info;
    info.vendor_id = id.vendor_id;
    info.product_id = id.product_id;
    info.manufacturer = KESTREL2_manufacturer_str;
    info.product = std::string(KESTREL2_product_str) + (boot ? BOOT_PRODUCT_SUFFIX : APP_PRODUCT_SUFFIX);
    info.serial = serial_;
    return info;
}

std::uint64_t SimProgrammer::generation() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

bool SimProgrammer::present() const
{
    std::lock_guard lock(mutex_);
    return presentNow();
}

int SimProgrammer::write(std::uint64_t generation, const std::uint8_t *report, std::size_t size)
{
    if (size != HidConnection::OUTPUT_REPORT_SIZE || report[0] != 0)
        return -1;
    std::optional<std::chrono::steady_clock::time_point> arrival;
    {
        std::lock_guard lock(mutex_);
        if (!present_ || generation != generation_)
            return -1;
        if (report_delay_ms_ > 0) {
            // Reports arrive on a fixed schedule, one per slot: a report sent
            // while the previous one is still on the wire takes the next slot,
            // so oversleeping never adds up over a long transfer.
            const auto now = std::chrono::steady_clock::now();
            const auto slot = std::chrono::milliseconds(report_delay_ms_);
            // With a 1 ms delay on an idle link, writes at 0 and 0.4 ms arrive at 1 and 2 ms, and
            // one at 5 ms arrives at 6 ms.
            arrival = now < last_arrival_ + slot ? last_arrival_ + slot : now + slot;
            last_arrival_ = *arrival;
        }
    }
    // Sleeps with the mutex released so other threads can read meanwhile. The device may restart
    // or be unplugged during the wait, so the generation is checked again below.
    if (arrival)
        std::this_thread::sleep_until(*arrival);

    std::lock_guard lock(mutex_);
    if (!present_ || generation != generation_)
        return -1;
    if (trace_)
        trace_(report, size);
    const std::uint8_t code = report[1];
    const std::size_t length = report[2];
    if (chosen_chip_model_) {
        if (const int model = chosen_chip_model_(); model != state_.chip.model()) {
            ChipModel placed(model);
            // Compares the model the new chip reports, not the index asked for: if that index ends
            // up as the model already attached, the old chip and its contents stay.
            if (placed.model() != state_.chip.model())
                state_.chip = std::move(placed);
        }
    }
    // Chip swaps have no timer of their own; those that have come due are applied here, before the
    // command sees the chip.
    cycleChip(std::chrono::steady_clock::now());
    if (command_hook_)
        command_hook_(code, Bytes(report + 3, report + 3 + std::min<std::size_t>(length, PACK_DATA_MAX_LEN)), state_);
    // Must run before unread_acks_ is tested: an acknowledge lost here still frees its receive
    // buffer through sent().
    settle(std::chrono::steady_clock::now());
    Replies replies;
    const bool stream = isStreamData(code);
    if (length > PACK_DATA_MAX_LEN || faults_.failCommand(code))
        reply(replies, code, {KST_RPT_RET_FAIL});
    else if (stream && unread_acks_ > 0)
        overrun(code, replies);  // the buffer is still full: this data is lost
    else
        dispatch(code, Bytes(report + 3, report + 3 + length), replies);
    for (const Reply &r : replies) {
        // Only a reply with the stream command's own code holds the receive buffer; other reports
        // it causes do not.
        queue(r, stream && r.code == code);
        if (!present_)
            break;  // unplugged by a fault: nothing more goes out
    }
    return static_cast<int>(size);
}

// Tells the handler of the stream that its data was lost. A stream code that does not belong to
// the current mode gets no answer.
void SimProgrammer::overrun(std::uint8_t code, Replies &out)
{
    if (state_.mode == Mode::Bootloader) {
        if (code == KST_DLD_APP_SEND_CMD)
            boot_.overrun(out);
    } else if (code == DLD_PJ_TO_KST_SEND_CMD) {
        store_.overrun(out);
    } else if (code == DLD_PJ_TO_CHIP_CMD) {
        download_.overrun(out);
    }
}

void SimProgrammer::dispatch(std::uint8_t code, const Bytes &data, Replies &out)
{
    if (state_.mode == Mode::Bootloader) {
        // The bootloader ignores everything but its own commands.
        boot_.handle(code, data, state_, out);
        return;
    }
    if (code == CHECK_KESTREL_CMD || code == SELF_TEST_CMD || code == KST_JUMP_BOOT_CMD) {
        general(code, data, out);
        return;
    }
    // Each handler returns true when it has taken the code, so the first one to do so ends the
    // search and a code nobody takes is answered with a failure.
    if (tunnels_.handle(code, data, state_, out) || store_.handle(code, data, state_, out) ||
        download_.handle(code, data, state_, out))
        return;
    reply(out, code, {KST_RPT_RET_FAIL});
}

void SimProgrammer::general(std::uint8_t code, const Bytes &data, Replies &out)
{
    switch (code) {
    case CHECK_KESTREL_CMD: {
        state_.link_request = data.empty() ? 0 : data[0];
        // Without readable versions the report shows 0, 0 and no chip codes. Versions [1, 259, 5]
        // give the bytes 1, then 3 1, then the count 1, then 5 0, followed by the chip flags and
        // the load current.
        const auto versions = state_.firmwareVersions().value_or(std::vector<int>{0, 0});
        Bytes report{static_cast<std::uint8_t>(versions[0])};
        appendLe(report, static_cast<std::uint32_t>(versions[1]), 2);
        report.push_back(static_cast<std::uint8_t>(versions.size() - 2));
        for (std::size_t i = 2; i < versions.size(); ++i)
            appendLe(report, static_cast<std::uint32_t>(versions[i]), 2);
        report.push_back(state_.chip_attached ? 1 : 0);
        report.push_back(state_.chip_check ? 1 : 0);
        appendLe(report, state_.chip_attached ? state_.load_current : 0, 2);
        reply(out, code, report);
        return;
    }
    case SELF_TEST_CMD: {
        if (data.size() != 1) {
            reply(out, code, {KST_RPT_RET_FAIL});
            return;
        }
        reply(out, code, {KST_RPT_RET_SUCCESS});
        // One report follows the acknowledge for each bit asked: data 0x05 with failures 0x04
        // gives success for test 0 and failure for test 2.
        for (std::uint8_t i = 0; i < SELF_TEST_COUNT; ++i)
            if (data[0] & (1u << i))
                reply(out, code,
                      {i, (state_.self_test_failures & (1u << i)) ? KST_RPT_RET_FAIL : KST_RPT_RET_SUCCESS});
        return;
    }
    case KST_JUMP_BOOT_CMD:
        // The mode is not changed here. It travels with the reply and takes effect when that
        // report is read or lost, so the host can still get its answer.
        out.push_back(Reply{code, {KST_RPT_RET_SUCCESS}, Mode::Bootloader, 0});
        return;
    default:
        return;
    }
}

void SimProgrammer::queue(const Reply &r, bool acknowledge)
{
    Queued q{};
    q.report[CMD_IDX] = r.code;
    const std::size_t n = std::min(r.data.size(), PACK_DATA_MAX_LEN);
    q.report[PACK_LEN_IDX] = static_cast<std::uint8_t>(n);
    std::copy_n(r.data.begin(), n, q.report.begin() + PACK_DATA_IDX);
    const FaultPlan::ReportEffect effect = faults_.onReport(q.report.data());
    if (effect.disconnect_now) {
        // Reports still waiting unread go too, since reenumerate() empties the queue.
        present_ = false;
        reenumerate(std::nullopt);
        return;
    }
    if (effect.drop) {
        // A restart still happens when its last report is lost.
        if (r.then_mode)
            reenumerate(r.then_mode);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Work starts only after the previous report is ready, which keeps the queue in time order.
    // With the last report ready at 10 ms, now at 4, a delay of 1 and 5 ms of work at scale 1,
    // this one is ready at 16.
    q.ready_at = std::max(now, last_ready_) + std::chrono::milliseconds(report_delay_ms_ + effect.delay_ms) +
                 scaled(r.work_ms, time_scale_);
    last_ready_ = q.ready_at;
    q.then_mode = r.then_mode;
    q.disconnect_after = effect.disconnect_after;
    q.acknowledge = acknowledge;
    if (acknowledge)
        ++unread_acks_;
    queue_.push_back(q);
    settle(now);
    ready_.notify_all();
}

void SimProgrammer::settle(std::chrono::steady_clock::time_point now)
{
    // Answering at once, a programmer that reports by itself would outrun any
    // host that polls; the limit holds only where work takes time.
    if (time_scale_ == 0)
        return;
    // Ready reports form the front of the queue; those past the limit found it full.
    std::size_t ready = 0;
    while (ready < queue_.size() && queue_[ready].ready_at <= now)
        ++ready;
    while (ready > UNREAD_REPORT_LIMIT) {
        // With 66 reports ready, the one at index 64 is removed twice and the oldest 64 stay. It
        // is copied first because the erase destroys it and sent() still needs it.
        const Queued lost = queue_[UNREAD_REPORT_LIMIT];
        queue_.erase(queue_.begin() + UNREAD_REPORT_LIMIT);
        --ready;
        const std::uint64_t before = generation_;
        sent(lost);
        if (generation_ != before)
            return;  // restarted: the queue is gone
    }
}

void SimProgrammer::cycleChip(std::chrono::steady_clock::time_point now)
{
    // Both steps can happen in one call: a chip due away at 1000 ms and first looked at at 1500
    // was due back at 1300, so the new one is put on at once.
    if (chip_away_at_ && now >= *chip_away_at_) {
        state_.chip_attached = false;
        chip_back_at_ = *chip_away_at_ + std::chrono::milliseconds(CHIP_SWAP_MS);
        chip_away_at_.reset();
    }
    if (chip_back_at_ && now >= *chip_back_at_) {
        state_.chip = ChipModel(chosen_chip_model_ ? chosen_chip_model_() : chip_model_);
        state_.chip_attached = true;
        chip_back_at_.reset();
    }
}

// q must not refer into queue_: reenumerate() clears the queue, and q is read again after that.
void SimProgrammer::sent(const Queued &q)
{
    if (q.acknowledge && unread_acks_ > 0)
        --unread_acks_;
    // Passed or failed, the chip's download is over once its end report has gone.
    if (chip_cycle_ && q.report[CMD_IDX] == DLD_PJ_TO_CHIP_OVER && !chip_away_at_ && !chip_back_at_)
        chip_away_at_ = std::chrono::steady_clock::now() + *chip_cycle_;
    if (q.then_mode)
        reenumerate(q.then_mode);
    if (q.disconnect_after) {
        present_ = false;
        reenumerate(std::nullopt);
    }
}

int SimProgrammer::read(std::uint64_t generation, std::uint8_t *buf, std::size_t size, int timeout_ms)
{
    if (size < HidConnection::INPUT_REPORT_SIZE)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!present_ || generation != generation_)
            return -1;
        const auto now = std::chrono::steady_clock::now();
        settle(now);
        if (generation != generation_)
            return -1;
        // Tested before the deadline, so a timeout of 0 still returns a report that is ready.
        if (!queue_.empty() && queue_.front().ready_at <= now) {
            const Queued q = queue_.front();
            queue_.pop_front();
            std::copy(q.report.begin(), q.report.end(), buf);
            sent(q);
            return static_cast<int>(HidConnection::INPUT_REPORT_SIZE);
        }
        if (now >= deadline)
            return 0;
        // Sleeps until the front report is due or time runs out; a new report or a restart wakes
        // it sooner, and the loop then checks everything afresh.
        const auto wake = queue_.empty() ? deadline : std::min(deadline, queue_.front().ready_at);
        ready_.wait_until(lock, wake);
    }
}

void SimProgrammer::reenumerate(std::optional<Mode> mode)
{
    if (mode) {
        state_.mode = *mode;
        absent_until_ = std::chrono::steady_clock::now() + scaled(device_time::REENUMERATION_MS, time_scale_);
    }
    ++generation_;
    queue_.clear();
    unread_acks_ = 0;
    // Fresh handlers drop any transfer in progress. state_ is kept, so the chip and the stored
    // projects survive a restart.
    tunnels_ = Tunnels{};
    store_ = StoreCommands{};
    download_ = ChipDownload{};
    boot_ = Bootloader{};
    // Wakes blocked readers so they see the new generation and return -1 without waiting for their
    // timeout.
    ready_.notify_all();
}

void SimProgrammer::edit(const std::function<void(SimState &)> &change)
{
    std::lock_guard lock(mutex_);
    change(state_);
}

void SimProgrammer::inspect(const std::function<void(const SimState &)> &look) const
{
    std::lock_guard lock(mutex_);
    look(state_);
}

SimState SimProgrammer::snapshot() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

void SimProgrammer::addFault(const SimFault &fault)
{
    std::lock_guard lock(mutex_);
    // The sent reports are compared with count only after one has gone out, so a count of 0 would
    // never match; the unplugging is done at once.
    if (fault.kind == SimFault::Kind::DisconnectAfter && fault.count <= 0) {
        present_ = false;
        reenumerate(std::nullopt);
        return;
    }
    if (fault.kind == SimFault::Kind::WeakFlash) {
        state_.weak_flash.emplace_back(fault.address, fault.mask);
        return;
    }
    faults_.add(fault);
}

void SimProgrammer::clearFaults()
{
    std::lock_guard lock(mutex_);
    // Weak flash entries live in state_ and are not removed here.
    faults_.clear();
}

void SimProgrammer::setReportDelay(int ms)
{
    std::lock_guard lock(mutex_);
    // Reports already queued keep the ready time they were given.
    report_delay_ms_ = std::max(ms, 0);
}

void SimProgrammer::unplug()
{
    std::lock_guard lock(mutex_);
    present_ = false;
    reenumerate(std::nullopt);
}

void SimProgrammer::plugIn()
{
    std::lock_guard lock(mutex_);
    // Plugging in a device that is present must not end its connections. One that was unplugged
    // returns in the mode it had.
    if (!present_) {
        present_ = true;
        reenumerate(std::nullopt);
    }
}

void SimProgrammer::setTrace(std::function<void(const std::uint8_t *, std::size_t)> trace)
{
    std::lock_guard lock(mutex_);
    trace_ = std::move(trace);
}

void SimProgrammer::setCommandHook(std::function<void(std::uint8_t, const Bytes &, SimState &)> hook)
{
    std::lock_guard lock(mutex_);
    command_hook_ = std::move(hook);
}

void SimProgrammer::followChipModel(std::function<int()> model)
{
    std::lock_guard lock(mutex_);
    // An empty function ends the following; the chip attached then stays until a chip cycle or an
    // edit replaces it.
    chosen_chip_model_ = std::move(model);
}

} // namespace sim
