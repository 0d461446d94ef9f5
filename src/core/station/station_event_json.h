#pragma once

#include "station/station_event.h"

#include <QByteArray>

// The event as one line of the events stream (share/schema/station-events.schema.json),
// newline included; empty for a log line, which the stream leaves out.
QByteArray stationEventJson(const StationEvent &event);
