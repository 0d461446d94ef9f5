#pragma once

#include "project/mac.h"
#include "station/station.h"

#include <QString>

#include <mutex>

class ProductionLine;

// The project's own MAC counter shared by every slot: each chip takes the
// value, and the next one is kept in the project file before the chip gets
// it, so no two chips ever take one value, even after a crash.
class ProjectMacs {
public:
    ProjectMacs(const Mac &mac, QString project_file);

    RecordDatabase::Take take();
    // The value the next chip takes.
    Mac next() const;

private:
    mutable std::mutex mutex_;
    Mac mac_;
    const QString project_file_;
};

// The line's pool for the project when the line has one, else macs.
StationIdentities stationIdentities(const ProductionLine *line, ProjectMacs &macs);
