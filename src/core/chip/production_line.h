#pragma once

#include "record/production_record.h"
#include "record/record_database.h"

#include <QString>

#include <string>
#include <vector>

class HidBackendRegistry;
class Project;

// One station of a production line: the database it shares with the line's
// other stations and its name there. Nothing is opened until a call needs
// it, and then on the calling thread: a run's worker, never the interface.
class ProductionLine {
public:
    // The fields of a record that only the face knows: who did the run.
    struct Programmer {
        QString path;
        QString serial;
        QString firmware;
    };

    // An empty station name stands for this host's name.
    ProductionLine(const QString &database, const QString &station, QString tool_version);

    const RecordDatabase &database() const { return database_; }
    const QString &station() const { return station_; }

    // The next value of the project's identity pool, issued to this station
    // in one transaction; NoPool when the project has none. An error names
    // the database as it may be shown.
    RecordDatabase::Take takeMac(const Project &project) const;
    // Completes the record with this station, the tool and the programmer,
    // and commits it.
    bool keep(ProductionRecord &record, const Programmer &programmer, QString &error) const;

    // The open programmer as a record names it: its path, the serial number
    // discovery lists for that path, and the firmware version of a link
    // check's version list (hardware, firmware, ...).
    static Programmer programmerOf(const std::string &path, HidBackendRegistry &devices,
                                   const std::vector<int> &version);

private:
    RecordDatabase database_;
    QString station_;
    QString tool_version_;
};
