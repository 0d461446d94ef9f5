/*
 * Hands out MAC values to the slots' threads, under one lock. A value moves from mac_ to out_ when
 * taken, to back_ when given back, and from there to out_ again. stationIdentities() keeps
 * references to line and macs, so both must outlive the functions it returns.
 */
#include "station/station_identities.h"

#include "chip/production_line.h"
#include "chip/read_back.h"
#include "project/json_project.h"

ProjectMacs::ProjectMacs(const Mac &mac, QString project_file) : mac_(mac), project_file_(std::move(project_file)) {}

RecordDatabase::Take ProjectMacs::take()
{
    std::lock_guard lock(mutex_);
    // Returned values go first, smallest first, and need no write to the project file.
    if (!back_.empty()) {
        const Bytes value = *back_.begin();
        back_.erase(back_.begin());
        out_.insert(value);
        return {RecordDatabase::TakeStatus::Taken, value, {}};
    }
    Mac next = mac_;
    // A MAC that does not advance is the same for every chip, as on one programmer.
    if (next.setAddOnceData()) {
        // The file is written before mac_ moves. On failure nothing has changed here, so the next
        // call tries the same value again.
        QString error;
        // Only over the value this station left there: another run on the file sends nothing twice.
        if (!storeMacValue(project_file_, mac_.getData(), next.getData(), error))
            return {RecordDatabase::TakeStatus::Error, {},
                    QStringLiteral("the next MAC cannot be kept in %1 (%2)").arg(project_file_, error)};
    }
    const Bytes value = macValue(mac_);
    mac_ = next;
    out_.insert(value);
    return {RecordDatabase::TakeStatus::Taken, value, {}};
}

void ProjectMacs::giveBack(const Bytes &value)
{
    std::lock_guard lock(mutex_);
    // An unknown value, or one returned twice, is ignored.
    if (out_.erase(value) > 0)
        back_.insert(value);
}

Mac ProjectMacs::next() const
{
    std::lock_guard lock(mutex_);
    return mac_;
}

StationIdentities stationIdentities(const ProductionLine *line, ProjectMacs &macs)
{
    return {[line, &macs](const Project &project) {
                if (line) {
                    RecordDatabase::Take take = line->takeMac(project);
                    // Other outcomes, errors included, are returned as they are; the project's
                    // counter steps in only when there is no pool.
                    if (take.status != RecordDatabase::TakeStatus::NoPool)
                        return take;
                }
                return macs.take();
            },
            [&macs](const Bytes &value) { macs.giveBack(value); }};
}
