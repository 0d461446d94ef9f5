/*
 * Turns a production record into one ordered JSON object. Keys keep the order in which they are
 * assigned, so moving an assignment changes the text that readers get.
 */
#include "record/record_json.h"

#include "fun/hex_text.h"

nlohmann::ordered_json recordJson(const ProductionRecord &r)
{
    using Json = nlohmann::ordered_json;
    // Starts as an explicit array, so a record without programs gives [] and not null.
    Json programs = Json::array();
    for (const ProductionRecord::ProgramEntry &p : r.programs)
        programs.push_back({{"address", p.address}, {"size", p.size}, {"crc32", p.crc32}, {"file", p.file.toStdString()}});
    Json out = Json::object();
    out["time"] = r.time.toString(Qt::ISODateWithMs).toStdString();
    out["station"] = r.station.toStdString();
    out["tool_version"] = r.tool_version.toStdString();
    out["programmer_path"] = r.programmer_path.toStdString();
    out["programmer_serial"] = r.programmer_serial.toStdString();
    out["programmer_firmware"] = r.programmer_firmware.toStdString();
    out["chip"] = r.chip.toStdString();
    out["project"] = r.project.toStdString();
    out["programs"] = programs;
    out["mac"] = spacedHex(r.mac).toStdString();
    out["triad_slots"] = r.triad_slots;
    out["encrypted"] = r.encrypted;
    out["mode"] = r.mode;
    // The result, like the verify and identity states below, goes out in the wording
    // ProductionRecord gives it; a changed word there changes this output too.
    out["result"] = ProductionRecord::resultText(r.result).toStdString();
    out["failed_step"] = r.failed_step.toStdString();
    out["duration_ms"] = r.duration_ms;
    // The key is present even without a valid end time; its value is then an empty string.
    out["end_time"] = r.end_time.isValid() ? r.end_time.toString(Qt::ISODateWithMs).toStdString() : std::string();
    out["verify"] = ProductionRecord::verifyText(r.verify).toStdString();
    out["mac_state"] = ProductionRecord::identityText(r.identity).toStdString();
    out["project_sha256"] = r.project_sha256.toStdString();
    out["operator"] = r.operator_name.toStdString();
    out["lot"] = r.lot.toStdString();
    return out;
}
