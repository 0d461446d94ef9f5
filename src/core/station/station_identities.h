#pragma once

#include "project/mac.h"
#include "station/station.h"

#include <QString>

#include <mutex>
#include <set>

class ProductionLine;

// The project's own MAC counter shared by every slot: each chip takes the
// value, and the next one is kept in the project file before the chip gets
// it, so no two chips ever take one value, even after a crash. A value given
// back goes to the next chip; one given back and then lost with the process
// is skipped, never sent twice.
class ProjectMacs {
public:
    ProjectMacs(const Mac &mac, QString project_file);

    RecordDatabase::Take take();
    // Only values this counter gave out and not yet had back are taken.
    void giveBack(const Bytes &value);
    // The value the project file holds for the next chip.
    Mac next() const;

private:
    mutable std::mutex mutex_;
    Mac mac_;
    const QString project_file_;
    std::set<Bytes> out_;
    std::set<Bytes> back_;
};

// The line's pool for the project when the line has one, else macs.
StationIdentities stationIdentities(const ProductionLine *line, ProjectMacs &macs);
