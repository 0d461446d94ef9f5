#pragma once

#include "record/production_record.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// What a station adds to a record for the line's systems.
struct StationRecordFacts {
    int slot = 0;
    qint64 chip = 0;
};

// The record as one JSON object, with the facts beside its own fields.
QByteArray stationRecordJson(const ProductionRecord &record, const StationRecordFacts &facts);
// Its main fields as VKR_* environment variables.
QMap<QString, QString> stationRecordEnvironment(const ProductionRecord &record, const StationRecordFacts &facts);
