/*
 * Coordinates the slots of one run, which share a chip quota, a reason for the end and an event
 * sink. Each successful claimChip needs one chipDone, and each started slot one slotStopped; the
 * last of these emits the closing event. mutex_ guards the counters and end_, while changed_ wakes
 * threads waiting in claimChip or pause. A stop, a fault or a reached count replaces only Running,
 * so the first of them stays the reason.
 */
#include "station/station.h"

#include "station/station_slot.h"

#include <chrono>

namespace {

qint64 nowMs()
{
    // Steady time suits measuring spans, as setting the system clock does not shift it; it is no
    // time of day.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

QString StationEvent::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Waiting:
        return QStringLiteral("waiting");
    case Kind::ChipPresent:
        return QStringLiteral("chip_present");
    case Kind::Step:
        return QStringLiteral("step");
    case Kind::Progress:
        return QStringLiteral("progress");
    case Kind::Verify:
        return QStringLiteral("verify");
    case Kind::Result:
        return QStringLiteral("result");
    case Kind::Hook:
        return QStringLiteral("hook");
    case Kind::ChipRemoved:
        return QStringLiteral("chip_removed");
    case Kind::ProgrammerLost:
        return QStringLiteral("programmer_lost");
    case Kind::ProgrammerBack:
        return QStringLiteral("programmer_back");
    case Kind::SlotStopped:
        return QStringLiteral("slot_stopped");
    case Kind::StationStopped:
        return QStringLiteral("station_stopped");
    case Kind::Line:
        break;
    }
    return QStringLiteral("line");
}

QString Station::endName(End end)
{
    switch (end) {
    case End::Count:
        return QStringLiteral("count");
    case End::Stopped:
        return QStringLiteral("stopped");
    case End::Fault:
        return QStringLiteral("fault");
    case End::SlotsStopped:
        return QStringLiteral("slots_stopped");
    case End::Running:
        break;
    }
    return QStringLiteral("running");
}

Station::Station(StationContext context, const Project &project, StationIdentities identities,
                 const ProductionLine *line, StationSettings settings, std::vector<Programmer> programmers,
                 EventSink sink)
    : context_(std::move(context)), settings_(std::move(settings)), sink_(std::move(sink))
{
    // Slots are numbered from 1. Each gets a reference to this station.
    for (std::size_t i = 0; i < programmers.size(); ++i)
        slots_.push_back(std::make_unique<StationSlot>(*this, static_cast<int>(i + 1), std::move(programmers[i]),
                                                        project, identities, line));
}

Station::~Station()
{
    // stop comes first: joining alone could last until the whole count is met.
    stop();
    wait();
}

void Station::start()
{
    {
        std::lock_guard lock(mutex_);
        started_ms_ = nowMs();
        // Set in full before any slot starts; counted up one by one, a slot that stopped at once
        // could bring it to 0 and end the station early.
        running_slots_ = slots_.size();
        if (slots_.empty())
            end_ = End::SlotsStopped;
    }
    for (auto &slot : slots_)
        slot->start();
}

void Station::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (end_ == End::Running)
            end_ = End::Stopped;
    }
    changed_.notify_all();
    for (auto &slot : slots_)
        slot->stopRun();
}

void Station::wait()
{
    for (auto &slot : slots_)
        slot->join();
}

bool Station::finished() const
{
    std::lock_guard lock(mutex_);
    // The start time tells a finished station from one not yet started, where no slot is running
    // either.
    return started_ms_ > 0 && running_slots_ == 0;
}

Station::End Station::end() const
{
    std::lock_guard lock(mutex_);
    return end_;
}

QString Station::faultText() const
{
    std::lock_guard lock(mutex_);
    return fault_;
}

std::vector<Station::SlotSummary> Station::summary() const
{
    qint64 elapsed = 0;
    {
        std::lock_guard lock(mutex_);
        // Once the last slot has stopped the span is frozen, so the hourly rate does not sink
        // afterwards.
        elapsed = (running_slots_ == 0 && ended_ms_ > 0 ? ended_ms_ : nowMs()) - started_ms_;
    }
    std::vector<SlotSummary> list;
    for (const auto &slot : slots_) {
        SlotSummary s{slot->programmer(), slot->counts(), 0, slot->stoppedBecause()};
        // 90 chips passed in 1800000 ms (half an hour) give 180 an hour.
        if (elapsed > 0)
            s.chips_per_hour = s.counts.passed * 3600000.0 / static_cast<double>(elapsed);
        list.push_back(s);
    }
    return list;
}

bool Station::ending() const
{
    std::lock_guard lock(mutex_);
    return end_ != End::Running;
}

std::optional<qint64> Station::claimChip()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (end_ != End::Running)
            return std::nullopt;
        // With a count of 10, 8 passed and 2 in progress, a third slot waits. If one of the two
        // fails, 8 + 1 is below 10 and the waiting slot may claim.
        if (!settings_.count || passed_ + in_progress_ < *settings_.count) {
            ++in_progress_;
            // Numbers are not handed back after a failure, so they can run beyond the count.
            return ++last_chip_;
        }
        // Every remaining chip is in progress; one of them may still fail.
        changed_.wait(lock);
    }
}

void Station::chipDone(bool passed)
{
    {
        std::lock_guard lock(mutex_);
        // Both counters change under one lock, so a waiting claimChip never sees a passed chip
        // missing from the sum or counted twice.
        --in_progress_;
        passed_ += passed ? 1 : 0;
        if (settings_.count && passed_ >= *settings_.count && end_ == End::Running)
            end_ = End::Count;
    }
    changed_.notify_all();
}

void Station::fault(const QString &why)
{
    {
        std::lock_guard lock(mutex_);
        if (end_ == End::Running) {
            end_ = End::Fault;
            fault_ = why;
        }
    }
    changed_.notify_all();
}

void Station::slotStopped()
{
    StationEvent last;
    {
        std::lock_guard lock(mutex_);
        // Only the last slot to stop goes on from here; the others leave without an event.
        if (--running_slots_ > 0)
            return;
        if (end_ == End::Running)
            end_ = End::SlotsStopped;
        ended_ms_ = nowMs();
        last.kind = StationEvent::Kind::StationStopped;
        last.verdict = endName(end_);
        switch (end_) {
        case End::Count:
            last.text = QStringLiteral("%1 chips passed").arg(passed_);
            break;
        case End::Stopped:
            last.text = QStringLiteral("stopped");
            break;
        case End::Fault:
            last.text = fault_;
            break;
        default:
            last.text = QStringLiteral("every slot has stopped");
            break;
        }
    }
    changed_.notify_all();
    // Sent after mutex_ is released, so the sink may ask for end() or summary(), which take that
    // lock.
    emitEvent(last);
}

void Station::emitEvent(StationEvent event)
{
    if (!event.time.isValid())
        event.time = QDateTime::currentDateTimeUtc();
    // Events from several threads reach the sink one at a time; a slow sink holds up every thread
    // that emits.
    std::lock_guard lock(sink_mutex_);
    if (sink_)
        sink_(event);
}

void Station::pause(int timeout_ms)
{
    // The predicate is tested under the lock before sleeping, so a stop made just earlier returns
    // at once. A reached count does not cut the pause short.
    std::unique_lock lock(mutex_);
    // Any change wakes it; a stop or a fault is not missed between two looks.
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [this] { return end_ == End::Stopped || end_ == End::Fault; });
}
