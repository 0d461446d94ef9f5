/*
 * Turns one station event into one JSON line. The fields common to the stream's kinds come first,
 * then the switch adds those of the kind at hand. A kind without a case, such as Waiting or
 * ChipPresent, goes out with the common fields alone.
 */
#include "station/station_event_json.h"

#include <nlohmann/json.hpp>

QByteArray stationEventJson(const StationEvent &e)
{
    using Json = nlohmann::ordered_json;
    using Kind = StationEvent::Kind;
    if (e.kind == Kind::Line)
        return {};
    Json out = Json::object();
    out["time"] = e.time.toUTC().toString(Qt::ISODateWithMs).toStdString();
    out["event"] = StationEvent::kindName(e.kind).toStdString();
    out["slot"] = e.slot;
    out["serial"] = e.serial.toStdString();
    out["path"] = e.path.toStdString();
    // The key stays in either case: chip 7 gives 7, and 0 gives null.
    out["chip"] = e.chip > 0 ? Json(e.chip) : Json(nullptr);
    switch (e.kind) {
    case Kind::Step:
        out["step"] = e.step;
        out["text"] = e.text.toStdString();
        break;
    case Kind::Progress:
        out["percent"] = e.percent;
        break;
    case Kind::Verify:
        out["ok"] = e.ok;
        out["outcome"] = e.text.toStdString();
        break;
    case Kind::Result:
        out["verdict"] = e.verdict.toStdString();
        out["failed_step"] = e.failed_step.toStdString();
        out["mac"] = e.mac.toStdString();
        out["cause"] = e.text.toStdString();
        break;
    case Kind::Hook: {
        out["ok"] = e.ok;
        // A negative status goes out as null, so readers don't take it for an exit code.
        out["exit_status"] = e.exit_status >= 0 ? Json(e.exit_status) : Json(nullptr);
        Json lines = Json::array();
        for (const QString &line : e.output)
            lines.push_back(line.toStdString());
        out["output"] = lines;
        out["error"] = e.text.toStdString();
        break;
    }
    case Kind::ProgrammerLost:
    case Kind::ProgrammerBack:
    case Kind::SlotStopped:
        out["reason"] = e.text.toStdString();
        break;
    case Kind::StationStopped:
        out["reason"] = e.text.toStdString();
        out["end"] = e.verdict.toStdString();
        out["exit_status"] = e.exit_status;
        break;
    default:
        break;
    }
    // Indent -1 keeps the object on one line, and line breaks inside strings are escaped. With
    // replace, bytes that are not valid UTF-8 are substituted instead of making dump() throw.
    return QByteArray::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n';
}
