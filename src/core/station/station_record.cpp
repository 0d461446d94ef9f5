/*
 * Gives a production record the two forms the result command receives: a JSON line and a set of
 * environment variables. StationSlot::afterRecord() builds both from the same record and facts, so
 * they agree on slot and chip number.
 */
#include "station/station_record.h"

#include "fun/hex_text.h"
#include "record/record_json.h"

#include <nlohmann/json.hpp>

QByteArray stationRecordJson(const ProductionRecord &r, const StationRecordFacts &facts)
{
    // The ordered type keeps insertion order, so the two facts come after the record's own fields.
    nlohmann::ordered_json out = recordJson(r);
    out["slot"] = facts.slot;
    out["chip_number"] = facts.chip;
    return QByteArray::fromStdString(out.dump()) + '\n';
}

QMap<QString, QString> stationRecordEnvironment(const ProductionRecord &r, const StationRecordFacts &facts)
{
    // VKR_RESULT uses the same wording as the Result event's verdict. VKR_MAC is the record's MAC
    // whatever its identity state, while that event names only a used one.
    return {
        {QStringLiteral("VKR_RESULT"), ProductionRecord::resultText(r.result)},
        {QStringLiteral("VKR_MAC"), spacedHex(r.mac)},
        {QStringLiteral("VKR_FAILED_STEP"), r.failed_step},
        {QStringLiteral("VKR_CHIP_NUMBER"), QString::number(facts.chip)},
        {QStringLiteral("VKR_SLOT"), QString::number(facts.slot)},
        {QStringLiteral("VKR_PROGRAMMER_PATH"), r.programmer_path},
        {QStringLiteral("VKR_PROGRAMMER_SERIAL"), r.programmer_serial},
        {QStringLiteral("VKR_STATION"), r.station},
        {QStringLiteral("VKR_PROJECT"), r.project},
        {QStringLiteral("VKR_OPERATOR"), r.operator_name},
        {QStringLiteral("VKR_LOT"), r.lot},
        {QStringLiteral("VKR_VERIFY"), ProductionRecord::verifyText(r.verify)},
        {QStringLiteral("VKR_TIME"), r.time.toString(Qt::ISODateWithMs)},
    };
}
