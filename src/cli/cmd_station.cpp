// The production station: chip after chip on every programmer, until a count
// is reached or the line stops it, with an events stream, a log per
// programmer and a command for the line's systems after every record.
#include "cli_session.h"
#include "cmd_download_all.h"
#include "commands.h"
#include "line_settings.h"
#include "line_start.h"
#include "project_files.h"
#include "stop_signal.h"
#include "text_out.h"

#include "chip/production_line.h"
#include "fun/hex_text.h"
#include "project/project_param.h"
#include "station/station.h"
#include "station/station_event_json.h"
#include "station/station_identities.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <memory>
#include <functional>

namespace {

using Json = nlohmann::ordered_json;
using Kind = StationEvent::Kind;

// How often the command looks for a stop signal and the station's end.
constexpr int WATCH_INTERVAL_MS = 50;

// The line an event gives on the terminal and in its programmer's log,
// without the programmer's tag; empty for none.
QString eventLine(const StationEvent &e)
{
    // Events with a chip number above 0 open with it, so chip 3 gives "chip 3: "; station and slot
    // events without a chip get no prefix.
    const QString chip = e.chip > 0 ? QStringLiteral("chip %1: ").arg(e.chip) : QString();
    switch (e.kind) {
    case Kind::Line:
        return chip + e.text;
    case Kind::Waiting:
        return QStringLiteral("waiting for a chip");
    case Kind::ChipPresent:
        return chip + QStringLiteral("on the connector");
    case Kind::Verify:
        return chip + (e.ok ? QStringLiteral("the read-back matches") : QStringLiteral("the read-back differs"));
    // The verdict always stands; step, MAC and text are added only when filled. A chip 3 with
    // verdict "failed" and step "verify" gives: chip 3: failed at "verify".
    case Kind::Result: {
        QString text = chip + e.verdict;
        if (!e.failed_step.isEmpty())
            text += QStringLiteral(" at \"%1\"").arg(e.failed_step);
        if (!e.mac.isEmpty())
            text += QStringLiteral(", MAC ") + e.mac;
        if (!e.text.isEmpty())
            text += QStringLiteral(": ") + e.text;
        return text;
    }
    case Kind::Hook: {
        // An exit status of 0 or more means the command ran to its end. Below 0 there is no status
        // to show, and the event's text takes its place.
        QString text = chip + (e.exit_status >= 0 ? QStringLiteral("result command exit status %1").arg(e.exit_status)
                                                  : QStringLiteral("result command ") + e.text);
        // The command's output lines are joined with bars so that the event stays a single line in
        // the terminal and in the log.
        if (!e.output.isEmpty())
            text += QStringLiteral(": ") + e.output.join(QStringLiteral(" | "));
        return text;
    }
    case Kind::ChipRemoved:
        return chip + QStringLiteral("taken away");
    case Kind::ProgrammerLost:
        return QStringLiteral("programmer lost") + (e.text.isEmpty() ? QString() : QStringLiteral(": ") + e.text);
    case Kind::ProgrammerBack:
        return QStringLiteral("programmer back");
    case Kind::SlotStopped:
        return QStringLiteral("takes no more chips") + (e.text.isEmpty() ? QString() : QStringLiteral(": ") + e.text);
    case Kind::StationStopped:
        return QStringLiteral("station stopped: ") + e.text;
    // Steps and progress give no line. StationOutput::take() ends on the empty text, so these two
    // kinds reach the events stream but neither the terminal nor a log.
    case Kind::Step:
    case Kind::Progress:
        break;
    }
    return {};
}

// One log file per programmer and day, appended line by line.
class ProgrammerLogs {
public:
    // The folder has to exist by the first write(); station() makes it before it creates this
    // object.
    explicit ProgrammerLogs(QString dir) : dir_(std::move(dir)) {}

    // Opens, appends and closes the file for each line. The name comes from the event's own local
    // date, so a run that passes midnight goes on in a new file without any switch here.
    void write(const StationEvent &e, const QString &line)
    {
        // Characters outside letters, digits, dot, underscore and hyphen could break a file name
        // or lead out of the folder, so each becomes an underscore: serial AB/12 gives AB_12,
        // followed by the date.
        const QString name = QString(e.serial).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")),
                                                       QStringLiteral("_"))
                             + e.time.toLocalTime().date().toString(QStringLiteral("-yyyy-MM-dd")) + QStringLiteral(".log");
        QFile file(QDir(dir_).filePath(name));
        // Append mode keeps what an earlier run wrote on the same day.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            // One message per file name: the first failure is told on the terminal, later ones for
            // the same file are only recorded.
            if (!failed_.contains(name))
                TerminalView::error(QStringLiteral("error: the log %1 cannot be written: %2").arg(file.fileName(), file.errorString()));
            failed_ << name;
            return;
        }
        // Events without a chip get "#-", so the field after the time is present in each line and
        // the logs stay easy to filter by chip.
        const QString chip = e.chip > 0 ? QStringLiteral("#%1").arg(e.chip) : QStringLiteral("#-");
        const QByteArray text = (e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz ")) + chip
                                 + QLatin1Char(' ') + line + QLatin1Char('\n'))
                                    .toUtf8();
        // The flush brings a write error out here, where it can be counted. Without it a full disk
        // might show only when the file closes at the end of the scope, and nobody would look.
        if (file.write(text) != text.size() || !file.flush()) {
            if (!failed_.contains(name))
                TerminalView::error(QStringLiteral("error: the log %1 cannot be written: %2").arg(file.fileName(), file.errorString()));
            failed_ << name;
        }
    }
    // A log line was lost: the station did not keep what it was asked to.
    bool lostLines() const { return !failed_.isEmpty(); }

private:
    QString dir_;
    // File names with at least one lost line, repeats included. It is never cleared, so one lost
    // line marks the whole run even if later writes succeed.
    QStringList failed_;
};

// Turns the verdict of a StationStopped event back into the enum by comparing it with
// Station::endName(). A name that matches none of the four ends gives Running, so a new end has to
// be added to this list too.
Station::End endOf(const QString &name)
{
    for (Station::End end : {Station::End::Count, Station::End::Stopped, Station::End::Fault, Station::End::SlotsStopped})
        if (Station::endName(end) == name)
            return end;
    return Station::End::Running;
}

// What the station's end and its chips and slots make of the exit status: a
// slot stopped by its result command is the line's fault, not a chip's.
struct StationOutcome {
    // Stays Running until take() sees the StationStopped event; station() then sets it once more
    // from the station itself.
    Station::End end = Station::End::Running;
    bool chip_failed = false;
    bool slot_stopped = false;
    bool output_lost = false;  // an event or a log line could not be written
};

// Ranks what happened into one exit status. The end is judged first, then a stopped slot or lost
// output, then failed chips: a run that reached its count with a failed chip and a lost log line
// gives EXIT_STATION, not EXIT_FAILED.
int exitStatusOf(const StationOutcome &outcome)
{
    switch (outcome.end) {
    // A stop outranks the flags: failed chips and lost output do not change the status of a run
    // ended by a signal.
    case Station::End::Stopped:
        return stop_signal::exitStatus();
    case Station::End::Fault:
    case Station::End::SlotsStopped:
        return EXIT_STATION;
    // Reached for Count, the normal end, and for Running, where no end is known yet.
    default:
        return outcome.slot_stopped || outcome.output_lost ? EXIT_STATION : outcome.chip_failed ? EXIT_FAILED : EXIT_OK;
    }
}

// What the command makes of the station's events: terminal lines, the
// events stream, the programmers' logs.
class StationOutput {
public:
    // The exit status of the station's last event, from the outcome so far.
    using ExitStatus = std::function<int(const StationOutcome &outcome)>;

    // The events file is borrowed and must outlive this object; null means no stream. The logs are
    // owned, and null means no log folder was asked for.
    StationOutput(bool terminal, bool quiet, QFile *events, std::unique_ptr<ProgrammerLogs> logs, ExitStatus exit_status)
        : terminal_(terminal), quiet_(quiet), events_(events), logs_(std::move(logs)), exit_status_(std::move(exit_status))
    {
    }

    // Handles one event in a fixed order: outcome first, then the JSON stream, then the log, then
    // the terminal. The event is taken by value because the last one gets its exit status filled
    // in here before it is written.
    void take(StationEvent e)
    {
        // Other verdicts leave the flag alone, so a chip whose work was stopped does not count as
        // failed.
        if (e.kind == Kind::Result && e.verdict == QLatin1String("failed"))
            outcome_.chip_failed = true;
        // A slot that stops with a reason in its text counts against the station. A slot that
        // stops without one has simply come to its end.
        if (e.kind == Kind::SlotStopped && !e.text.isEmpty())
            outcome_.slot_stopped = true;
        // The exit status must be set before stationEventJson() runs, so that the last object in
        // the stream carries it. It rests on the events taken so far.
        if (e.kind == Kind::StationStopped) {
            outcome_.end = endOf(e.verdict);
            e.exit_status = exit_status_(outcome_);
        }
        if (events_) {
            const QByteArray json = stationEventJson(e);
            // The flush hands each event to the reader at once instead of leaving it in a buffer.
            // The write comes first in the condition, so later events are still tried after a
            // failure; events_lost_ just keeps the message from repeating.
            if ((events_->write(json) != json.size() || !events_->flush()) && !events_lost_) {
                events_lost_ = true;
                // A QFile opened on stdout has no name, hence the substitute in the message.
                const QString file = events_->fileName();
                TerminalView::error(QStringLiteral("error: the events cannot be written to %1: %2")
                                        .arg(file.isEmpty() ? QStringLiteral("standard output") : file, events_->errorString()));
            }
            outcome_.output_lost = outcome_.output_lost || events_lost_;
        }
        const QString line = eventLine(e);
        // Returns for steps and progress, after the stream has had them.
        if (line.isEmpty())
            return;
        // Slots count from 1. Events of the station as a whole have no slot and so belong in no
        // programmer's log.
        if (logs_ && e.slot > 0) {
            logs_->write(e, line);
            outcome_.output_lost = outcome_.output_lost || logs_->lostLines();
        }
        // With --quiet the terminal still gets results, the station's end, slots stopped with a
        // reason, and result commands that have a text or did not succeed. A result command that
        // went well is left out.
        const bool shown = !quiet_ || e.kind == Kind::Result || e.kind == Kind::StationStopped
                           || ((e.kind == Kind::SlotStopped || e.kind == Kind::Hook) && !e.text.isEmpty())
                           || (e.kind == Kind::Hook && !e.ok);
        // Slot events are tagged with the programmer's path, since several programmers share the
        // terminal.
        if (terminal_ && shown)
            printLine(e.slot > 0 ? QStringLiteral("[%1] %2").arg(e.path, line) : line);
    }

    // The chips' and slots' part of the outcome.
    StationOutcome outcome() const { return outcome_; }

private:
    // False when standard output carries JSON, either the report or the events stream.
    const bool terminal_;
    const bool quiet_;
    QFile *events_;
    std::unique_ptr<ProgrammerLogs> logs_;
    ExitStatus exit_status_;
    StationOutcome outcome_;
    // Set at the first failed write and never reset, so output_lost stays set as well.
    bool events_lost_ = false;
};

// One row per programmer, columns as wide as their longest entry.
void printSummary(const std::vector<Station::SlotSummary> &slot_list)
{
    const QStringList head{QStringLiteral("slot"), QStringLiteral("programmer"), QStringLiteral("serial"),
                           QStringLiteral("passed"), QStringLiteral("failed"), QStringLiteral("stopped"),
                           QStringLiteral("chips/h")};
    std::vector<QStringList> rows;
    // Slots are numbered by their place in the list, from 1.
    for (std::size_t i = 0; i < slot_list.size(); ++i) {
        const Station::SlotSummary &s = slot_list[i];
        rows.push_back({QString::number(i + 1), s.programmer.path, s.programmer.serial, QString::number(s.counts.passed),
                        QString::number(s.counts.failed), QString::number(s.counts.stopped),
                        QString::number(s.chips_per_hour, 'f', 0)});
    }
    // The notes begin with their own heading, so the note of row i is entry i + 1.
    QStringList notes{QStringLiteral("note")};
    for (const Station::SlotSummary &s : slot_list)
        notes << s.stopped_because;
    // The table goes to standard error, which leaves standard output to the events stream under
    // "--events -".
    for (const QString &line : tableLines(head, rows, notes))
        writeText(stderr, line, true);
}

// The same rows as printSummary() for the report, with the rate unrounded and the slots again
// counted from 1.
Json summaryJson(const std::vector<Station::SlotSummary> &slot_list)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < slot_list.size(); ++i) {
        const Station::SlotSummary &s = slot_list[i];
        list.push_back({{"slot", i + 1},
                        {"programmer", s.programmer.path.toStdString()},
                        {"serial", s.programmer.serial.toStdString()},
                        {"passed", s.counts.passed},
                        {"failed", s.counts.failed},
                        {"stopped", s.counts.stopped},
                        {"chips_per_hour", s.chips_per_hour},
                        {"note", s.stopped_because.toStdString()}});
    }
    return list;
}

// Runs the station from arguments to report. All that can be refused, such as arguments, project,
// programmers, password, log folder and events file, is settled before start(), so such an error
// costs no chip. Each early return hands back the exit status of the step that failed.
int station(CliSession &session, const CommandArgs &args)
{
    // A dry run leaves here, before a log folder is made, an events file is opened or a station is
    // built.
    if (args.has(QStringLiteral("dry-run")))
        return planOnly(session, args, QStringLiteral("station"), true);
    if (args.has(QStringLiteral("hook-required")) && !args.has(QStringLiteral("on-result")))
        return usageError(QStringLiteral("--hook-required needs a command from --on-result"));
    Gol &gol = session.gol();
    Project project;
    LineStart start;
    // Fills project and start together; a status other than EXIT_OK ends the command as it is.
    if (const int prepared = prepareLineStart(session, args, project, start); prepared != EXIT_OK)
        return prepared;
    const LineSettings *line = &start.line;
    const QString &project_file = start.project_file;
    int status = EXIT_OK;
    // An empty list means none could be bound, and status then holds what the command returns.
    const std::vector<Station::Programmer> programmers = bindProgrammers(session, args, status, true);
    if (programmers.empty())
        return status;

    if (const int taken = takeOfflinePassword(project, args); taken != EXIT_OK)
        return taken;

    // Without a record database this stays empty. The station then gets a null pointer for it and
    // its identities come from the project's own MAC settings.
    std::optional<ProductionLine> production;
    if (!line->database.isEmpty())
        production.emplace(line->database, line->station, gol.version.calcVersionStr());
    std::unique_ptr<ProgrammerLogs> logs;
    if (args.has(QStringLiteral("log-dir"))) {
        const QString dir = args.value(QStringLiteral("log-dir"));
        // mkpath() also makes missing parent folders and succeeds when the folder is already
        // there.
        if (!QDir().mkpath(dir))
            return usageError(QStringLiteral("the log folder %1 cannot be made").arg(dir));
        logs = std::make_unique<ProgrammerLogs>(dir);
    }
    // Declared before the output that keeps a pointer to it, so it is destroyed after it.
    QFile events;
    const QString events_name = args.value(QStringLiteral("events"));
    const bool events_out = events_name == QLatin1String("-");
    if (args.has(QStringLiteral("events"))) {
        // The comma expression sets the name before it opens. Append mode keeps the events of
        // earlier runs in the file; "-" writes to the process's standard output, which the QFile
        // does not close.
        const bool opened = events_out ? events.open(stdout, QIODevice::WriteOnly)
                                       : (events.setFileName(events_name),
                                          events.open(QIODevice::WriteOnly | QIODevice::Append));
        if (!opened)
            return usageError(QStringLiteral("the events file %1 cannot be written: %2").arg(events_name, events.errorString()));
    }

    ProjectMacs macs(project.mac, project_file);

    StationSettings settings;
    // Without --count the default of StationSettings stays. The option's check keeps the number
    // between 1 and 100000000, which fits an int.
    if (args.has(QStringLiteral("count")))
        settings.count = static_cast<int>(args.number(QStringLiteral("count")));
    settings.verify = start.verify;
    settings.hook = args.value(QStringLiteral("on-result"));
    settings.hook_required = args.has(QStringLiteral("hook-required"));
    // With a database the name held by the ProductionLine is used, otherwise the one from the line
    // settings.
    settings.station_name = production ? production->station() : line->station;
    settings.operator_name = line->operator_name;
    settings.lot = line->lot;
    settings.project_sha256 = fileSha256(project_file);

    // Terminal lines are switched off under --json and under "--events -", since either would mix
    // plain text into JSON on standard output. logs is moved away here and is empty afterwards.
    StationOutput output(!session.json() && !events_out, session.options().quiet, events.isOpen() ? &events : nullptr,
                         std::move(logs), exitStatusOf);
    StationContext context{gol.devices, gol.chip, gol.language, gol.version, gol.face_cfg,
                           [&gol] { return gol.res.findFile(QStringLiteral("kst_full_app")); }};
    // The event callback holds output by reference, and macs and production are handed over as
    // well. All three are declared above, so they outlive the station; keep that order.
    Station line_station(context, project, stationIdentities(production ? &*production : nullptr, macs),
                         production ? &*production : nullptr, settings, programmers,
                         [&output](const StationEvent &e) { output.take(e); });
    line_station.start();
    // The station works on its own while this loop looks for a signal every 50 ms. Once one is
    // seen, stop() is called again on each turn until the station has finished, so it has to bear
    // repeated calls.
    while (!line_station.finished()) {
        if (stop_signal::requested())
            line_station.stop();
        QThread::msleep(WATCH_INTERVAL_MS);
    }
    // The summary, the outcome and the end are read after this, when no more events change them.
    line_station.wait();

    const std::vector<Station::SlotSummary> summary = line_station.summary();
    if (!session.json())
        printSummary(summary);
    StationOutcome outcome = output.outcome();
    // The end is taken from the station itself rather than from the event's text. The status is
    // then worked out afresh, so a failure to write the very last event still counts.
    outcome.end = line_station.end();
    const int exit_status = exitStatusOf(outcome);
    Json data = Json::object();
    data["end"] = Station::endName(line_station.end()).toStdString();
    data["slots"] = summaryJson(summary);
    // Reported only when the MACs come from the project itself: the selected mode is on, and no
    // record database is in use.
    if (project.mac.isSelect() && project.mac.isEnable() && !production)
        data["next_mac"] = spacedHex(macValue(macs.next())).toStdString();
    // The first reason that applies is given, so lost output hides failed chips. A plain stop
    // matches none of them and leaves the text empty.
    const QString why = line_station.end() == Station::End::Fault ? line_station.faultText()
                        : outcome.output_lost                     ? QStringLiteral("its events or logs were not all written")
                        : exit_status == EXIT_FAILED              ? QStringLiteral("some chips failed")
                        : exit_status == EXIT_STATION             ? QStringLiteral("a slot stopped on its own")
                                                                  : QString();
    // A stop makes the report a stopped one; the other ends exit by their class.
    return session.report(QStringLiteral("station"), exit_status == EXIT_OK, data, why, exit_status);
}

} // namespace

// Registers the command with its syntax and help. station() looks the options up by name without
// the dashes, so a rename here needs one there too.
void addStationCommands(std::vector<Command> &commands)
{
    // The check of --password-file lets "-" through before existingFile() sees it, because
    // standard input is not a file on disk; an empty text means the value is accepted.
    commands.push_back(
        {QStringLiteral("station"),
         QStringLiteral("Runs a production station: chip after chip on every programmer until the count is reached "
                        "or it is stopped."),
         {positional(QStringLiteral("PROJECT"), QStringLiteral("the project file, loaded and checked once")),
          flag(QStringLiteral("--all"), QStringLiteral("takes every programmer found (else those named by --device, "
                                                       "by path or serial, or the only one)")),
          option(QStringLiteral("--count"), QStringLiteral("N"),
                 QStringLiteral("ends once N chips have passed across all programmers (else runs until stopped)"),
                 numberIn(1, 100000000)),
          flag(QStringLiteral("--verify"), QStringLiteral("reads each programmed chip back and compares it")),
          recordOption(), stationOption(),
          operatorOption(), lotOption(),
          option(QStringLiteral("--events"), QStringLiteral("FILE"),
                 QStringLiteral("appends one JSON object per event to FILE, or writes them to standard output for "
                                "\"-\" (see share/schema/station-events.schema.json)")),
          option(QStringLiteral("--log-dir"), QStringLiteral("DIR"),
                 QStringLiteral("keeps one log per programmer and day in DIR, each line tagged with its chip")),
          option(QStringLiteral("--on-result"), QStringLiteral("CMD"),
                 QStringLiteral("runs CMD with the shell after each record: the record as JSON on its standard "
                                "input, its main fields in VKR_* environment variables")),
          flag(QStringLiteral("--hook-required"),
               QStringLiteral("a result command that fails stops its programmer's slot")),
          option(QStringLiteral("--password-file"), QStringLiteral("F"),
                 QStringLiteral("the offline password of an offline project without one: the first line of F, or "
                                "standard input for \"-\""),
                 [](const QString &text) { return text == QLatin1String("-") ? QString() : existingFile()(text); }),
          dryRunOption()},
         false, false, station, true});
}
