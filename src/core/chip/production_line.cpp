/*
 * Draws identities from the shared database and files run records there. takeMac() takes a value
 * for the project under this station's name, and keep() fills in the station, tool and programmer
 * fields before the record is added. Both put the database's displayable target in front of an
 * error, so the operator sees which database failed.
 */
#include "chip/production_line.h"

#include "kestrel/hid_backend_registry.h"
#include "project/project.h"

#include <QSysInfo>

ProductionLine::ProductionLine(const QString &database, const QString &station, QString tool_version)
    : database_(database),
      station_(station.isEmpty() ? QSysInfo::machineHostName() : station),
      tool_version_(std::move(tool_version))
{
}

RecordDatabase::Take ProductionLine::takeMac(const Project &project) const
{
    RecordDatabase::Take take = database_.takeIdentity(project.name.getName(), station_);
    if (take.status == RecordDatabase::TakeStatus::Error)
        take.error = QStringLiteral("no MAC from %1: %2").arg(database_.shownTarget(), take.error);
    return take;
}

bool ProductionLine::keep(ProductionRecord &record, const Programmer &programmer, QString &error) const
{
    record.station = station_;
    record.tool_version = tool_version_;
    record.programmer_path = programmer.path;
    record.programmer_serial = programmer.serial;
    record.programmer_firmware = programmer.firmware;
    if (database_.add(record, error))
        return true;
    error = QStringLiteral("%1: %2").arg(database_.shownTarget(), error);
    return false;
}

ProductionLine::Programmer ProductionLine::programmerOf(const std::string &path, HidBackendRegistry &devices,
                                                        const std::vector<int> &version)
{
    Programmer programmer{QString::fromStdString(path), {}, {}};
    // A path that discovery does not list leaves the serial empty, just as a version list of fewer
    // than two entries leaves the firmware empty.
    for (const HidDeviceInfo &device : devices.enumerate())
        if (device.path == path)
            programmer.serial = QString::fromStdString(device.serial);
    if (version.size() > 1)
        programmer.firmware = QString::number(version[1]);
    return programmer;
}
