#pragma once

#include "kestrel/kestrel_connect_ctrl.h"
#include "project/project.h"
#include "record/record_database.h"
#include "station/station_event.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ChipType;
class FaceConfig;
class HidBackend;
class LanguageControl;
class ProductionLine;
class StationSlot;
class Version;

// What a station is given besides its programmers.
struct StationSettings {
    std::optional<int> count;  // passed chips across every slot; none: until stopped
    bool verify = false;       // each programmed chip is read back
    QString hook;              // shell command run after each committed record; empty: none
    bool hook_required = false;  // a failing hook stops its slot
    int hook_timeout_ms = 60000;
    QString station_name;  // as records name it; empty: this host
    QString operator_name;
    QString lot;
    QString project_sha256;  // of the project file, for the records
    // How often each slot looks at its connector: a link check is two reports,
    // and a chip waits half of this on average before its run starts.
    int poll_ms = 20;
};

// The parts of the application a station shares among its slots.
struct StationContext {
    std::shared_ptr<HidBackend> devices;
    const ChipType &chip;
    const LanguageControl &language;
    const Version &version;
    const FaceConfig &config;
    KestrelConnectCtrl::FirmwareFile firmware_file;
};

// Where each chip's MAC comes from: the line's pool, or the project's next
// value. Called on the slots' threads.
struct StationIdentities {
    std::function<RecordDatabase::Take(const Project &project)> take;
    // A value a run gave back, its chip never having got it. A pool's own
    // values go back with their record.
    std::function<void(const Bytes &value)> give_back;
};

// A production station: chip after chip on every programmer at once. Each
// programmer has its slot with its own session, monitor and download run;
// a slot waits for a chip, runs it, commits its record, runs the result
// command and waits for the chip to be taken away, until the count is
// reached, the station is stopped, or a station fault (identities or records
// not available) ends every slot before its next chip.
class Station {
public:
    struct Programmer {
        QString path;
        QString serial;
    };
    struct Counts {
        int passed = 0;
        int failed = 0;
        int stopped = 0;
    };
    enum class End { Running, Count, Stopped, Fault, SlotsStopped };
    // As the station's last event names it ("count", ...).
    static QString endName(End end);
    struct SlotSummary {
        Programmer programmer;
        Counts counts;
        double chips_per_hour = 0;  // passed chips over the station's time
        QString stopped_because;    // empty when the slot ran to the station's end
    };

    // Every event, from the slots' threads one at a time; it must not call
    // back into the station. The last one, StationStopped, names the end in
    // its verdict; its exit status is left to the face.
    using EventSink = std::function<void(const StationEvent &event)>;

    // project is copied for each slot, checked once already. line, when
    // given, commits every record; it outlives the station.
    Station(StationContext context, const Project &project, StationIdentities identities, const ProductionLine *line,
            StationSettings settings, std::vector<Programmer> programmers, EventSink sink);
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    void start();
    // Chips in progress stop at their next step and are recorded; no slot
    // takes another. Any thread.
    void stop();
    // Blocks until every slot has stopped; the last event has been sent then.
    void wait();
    bool finished() const;

    End end() const;
    // Why the station ended by a fault.
    QString faultText() const;
    std::vector<SlotSummary> summary() const;
    const StationSettings &settings() const { return settings_; }

private:
    friend class StationSlot;
    // Slot side, under the station's lock.
    bool ending() const;
    // Gives the slot the next chip's sequence number unless the station ends
    // or the count is reached by the chips passed and in progress; waits
    // while in-progress chips might still fail.
    std::optional<qint64> claimChip();
    void chipDone(bool passed);
    void fault(const QString &why);
    void slotStopped();
    void emitEvent(StationEvent event);
    // Waits for a change of the station, at most timeout_ms.
    void pause(int timeout_ms);

    StationContext context_;
    StationSettings settings_;
    EventSink sink_;
    std::vector<std::unique_ptr<StationSlot>> slots_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::mutex sink_mutex_;
    End end_ = End::Running;
    QString fault_;
    int passed_ = 0;
    int in_progress_ = 0;
    qint64 last_chip_ = 0;
    std::size_t running_slots_ = 0;
    qint64 started_ms_ = 0;
    qint64 ended_ms_ = 0;
    bool stop_sent_ = false;
};
