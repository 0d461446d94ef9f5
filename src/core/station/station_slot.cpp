/*
 * Works one programmer on a thread of its own, taking chip after chip through claim, download run,
 * events, result command and removal. The run reports back in two ways: log lines and progress
 * pass through SlotView, which makes events of them, and the finished record passes through
 * keepRecord(), which leaves it in record_ for runChip(). Events are tagged with the slot and go
 * out through the station. The counts and the stop reason can be asked for from outside the
 * thread, so mutex_ guards them.
 */
#include "station/station_slot.h"

#include "chip/production_line.h"
#include "fun/hex_text.h"
#include "language/language_ctrl.h"
#include "project/project_result.h"
#include "station/result_hook.h"
#include "station/slot_devices.h"
#include "station/station_record.h"
#include "version/version.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

namespace {

// The log's rich text as the terminal shows it: the font, bold and break
// elements the log writes, and its entities.
QString plainLine(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)(font|b|br|p|span)(\\s[^<>]*)?\\s*/?>"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString text = html;
    // Tags go before the entities are decoded, so an escaped "&lt;b&gt;" survives as the text
    // "<b>".
    text.remove(tag);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // The ampersand comes last: "&amp;lt;" ends as "&lt;", where decoding it first would turn it
    // into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.trimmed();
}

}  // namespace

SlotView::SlotView(const LanguageControl &language, Emit sink) : language_(language), emit_(std::move(sink)) {}

void SlotView::beginChip()
{
    std::lock_guard lock(mutex_);
    // No clamped percent equals -1, so the chip's first report is sent even when it is 0.
    percent_ = -1;
}

void SlotView::answerQuestions()
{
    std::deque<std::function<void(bool)>> declined;
    {
        std::lock_guard lock(mutex_);
        // The queue is swapped out so the callbacks run without the lock. One that asks a new
        // question can then enter setToMessageView(), and that question waits for the next call.
        declined.swap(declined_);
    }
    for (const auto &callback : declined)
        callback(false);
}

void SlotView::setToMessageView(MessageRequest request)
{
    StationEvent line;
    line.text = QStringList{plainLine(request.text), plainLine(request.informative)}.join(QLatin1Char(' ')).trimmed();
    if (!line.text.isEmpty())
        emit_(line);
    if (request.callback) {
        std::lock_guard lock(mutex_);
        declined_.push_back(std::move(request.callback));
    }
}

void SlotView::setLogView(const QString &html, bool)
{
    if (html.isEmpty())
        return;
    StationEvent line;
    line.text = plainLine(html);
    emit_(line);
    // Steps are the numbered lines; their details start otherwise.
    static const QRegularExpression step(QStringLiteral("^(\\d+)\\. (.*)$"));
    // "3. Erase" goes out twice: as the whole log line above, then as step 3 with the text
    // "Erase".
    const QRegularExpressionMatch heading = step.match(line.text);
    if (!heading.hasMatch())
        return;
    StationEvent begun;
    begun.kind = StationEvent::Kind::Step;
    begun.step = heading.captured(1).toInt();
    begun.text = heading.captured(2).trimmed();
    {
        std::lock_guard lock(mutex_);
        // A new step forgets the old percent, so a value equal to the previous step's last one is
        // still reported.
        percent_ = -1;
    }
    emit_(begun);
}

void SlotView::setProgressView(int maximum, int value)
{
    // Guards the division below against a zero maximum.
    if (maximum <= 0)
        return;
    // Multiplied as long long so large values don't overflow. 333 of 1000 gives 33, and 334 gives
    // 33 again, which is dropped below as no change.
    const int percent = static_cast<int>(std::clamp<long long>(100LL * value / maximum, 0, 100));
    {
        std::lock_guard lock(mutex_);
        if (percent == percent_)
            return;
        percent_ = percent;
    }
    StationEvent progress;
    progress.kind = StationEvent::Kind::Progress;
    progress.percent = percent;
    emit_(progress);
}

ProjectCheckMessage SlotView::checkProjectResult(int result)
{
    if (result == static_cast<int>(ProjectResult::pj_success))
        return {true, {}};
    return {false, language_.getStr(QString::fromLatin1(projectResultKey(result)))};
}

// Members are initialised in the order the class declares them, and that order matters: kestrel_
// needs programmer_, and run_ is handed the chip link, monitor, log and view built before it. run_
// is also destroyed before them.
StationSlot::StationSlot(Station &station, int number, Station::Programmer programmer, const Project &project,
                         StationIdentities identities, const ProductionLine *line)
    : station_(station),
      number_(number),
      programmer_(std::move(programmer)),
      identities_(std::move(identities)),
      line_(line),
      view_(station.context_.language, [this](StationEvent e) { station_.emitEvent(tagged(std::move(e))); }),
      log_([this](const QString &html, bool clear) { view_.setLogView(html, clear); }, station.context_.language),
      kestrel_(std::make_shared<SlotDevices>(station.context_.devices, programmer_.path.toStdString(),
                                             programmer_.serial.toStdString())),
      monitor_(kestrel_, view_, station.context_.language, station.context_.version, station.context_.config,
               station.context_.firmware_file),
      run_([this]() -> Project & { return project_; },
           [](const Project &, QString &why) {
               // This source of MACs refuses every request, since the values come from the
               // identity pool set in the body.
               why = QStringLiteral("the station gives every chip its MAC");
               return false;
           },
           station.context_.chip, kestrel_, monitor_, log_, station.context_.language, view_)
{
    // The run works on this slot's own copy of the project, which the lambda given to run_ returns
    // by reference.
    project_.copy(project);
    run_.setReadBack(station.settings_.verify);
    run_.setIdentityPool(identities_.take);
    run_.setRecorder([this](ProductionRecord &record, QString &why) { return keepRecord(record, why); });
}

StationSlot::~StationSlot()
{
    // stopRun() ends only a run in progress. The loop itself leaves when the station ends, the
    // slot has a stop reason or no chip can be claimed, and join() blocks until then.
    stopRun();
    join();
}

void StationSlot::start()
{
    thread_ = std::thread([this] { loop(); });
}

void StationSlot::stopRun()
{
    run_.stop();
}

void StationSlot::join()
{
    // False when start() was not called or the thread was already joined, so the destructor can
    // call this in either case.
    if (thread_.joinable())
        thread_.join();
}

Station::Counts StationSlot::counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

QString StationSlot::stoppedBecause() const
{
    std::lock_guard lock(mutex_);
    return stopped_because_;
}

StationEvent StationSlot::tagged(StationEvent e) const
{
    e.slot = number_;
    e.serial = programmer_.serial;
    e.path = programmer_.path;
    // Events from the view and from send() name no chip and get the current one; between chips
    // that is 0.
    if (e.chip == 0)
        e.chip = chip_;
    return e;
}

void StationSlot::send(StationEvent::Kind kind, const QString &text)
{
    StationEvent e;
    e.kind = kind;
    e.text = text;
    station_.emitEvent(tagged(std::move(e)));
}

void StationSlot::loop()
{
    // The first look at the programmer, before the monitor takes over.
    if (kestrel_.kestrel.findAndOpen() == OPEN_SUCCESS)
        monitor_.checkKestrelConnnectAndView();
    // The starting state, against which waitFor() reports changes. A programmer missing from the
    // beginning is no change, so it is reported here.
    linked_ = kestrel_.isConnect();
    if (!linked_)
        send(StationEvent::Kind::ProgrammerLost, QStringLiteral("the programmer does not answer"));
    // Milliseconds to seconds: 20 becomes 0.02.
    monitor_.startCheck(station_.settings_.poll_ms / 1000.0);
    while (!stopped()) {
        send(StationEvent::Kind::Waiting);
        bool lost = false;
        if (!waitFor([this] { return kestrel_.isChipConnect(); }, lost, [this] { return stopped(); }))
            break;
        // This can wait for other slots' chips and may give nothing, in which case the slot ends
        // without a ChipPresent. A number that is given must be matched by the chipDone() at the
        // end of runChip().
        const std::optional<qint64> chip = station_.claimChip();
        if (!chip)
            break;
        chip_ = *chip;
        send(StationEvent::Kind::ChipPresent);
        runChip(*chip);
        // A programmer that was away may come back with anything on its
        // connector: what it has then counts as a new chip. Once the count
        // is reached the last chips are still seen taken away; a stop or a
        // station fault leaves them on their connectors.
        lost = false;
        // waitFor() sets lost through the reference and the condition reads the same variable. As
        // the condition is tested only while linked, a programmer that went away counts as emptied
        // once it answers again.
        const bool removed = waitFor([this, &lost] { return lost || !kestrel_.isChipConnect(); }, lost, [this] {
            const Station::End end = station_.end();
            return end == Station::End::Stopped || end == Station::End::Fault;
        });
        if (removed)
            send(StationEvent::Kind::ChipRemoved);
        // Cleared only after ChipRemoved, which still has to carry the chip's number; the
        // following Waiting or SlotStopped carries none.
        chip_ = 0;
        if (!removed)
            break;
    }
    monitor_.stopCheck();
    send(StationEvent::Kind::SlotStopped, stoppedBecause());
    // Follows SlotStopped because the station's closing event has to be the last one of all.
    station_.slotStopped();
}

bool StationSlot::stopped() const
{
    // The station is asked before mutex_ is taken, so the slot's lock is not held during the call.
    if (station_.ending())
        return true;
    std::lock_guard lock(mutex_);
    return !stopped_because_.isEmpty();
}

bool StationSlot::waitFor(const std::function<bool()> &ready, bool &lost_meanwhile,
                          const std::function<bool()> &given_up)
{
    for (;;) {
        // Declined questions are answered on each pass, so one left over from a run gets its
        // callback while the slot waits.
        view_.answerQuestions();
        const bool linked = kestrel_.isConnect();
        if (linked != linked_) {
            linked_ = linked;
            // Only ever set here, never cleared; the caller resets it before a new wait.
            lost_meanwhile = lost_meanwhile || !linked;
            send(linked ? StationEvent::Kind::ProgrammerBack : StationEvent::Kind::ProgrammerLost);
        }
        // Tested before given_up, so a condition that already holds wins over a stop.
        if (linked && ready())
            return true;
        if (given_up())
            return false;
        station_.pause(station_.settings_.poll_ms);
    }
}

void StationSlot::runChip(qint64 chip)
{
    view_.beginChip();
    // Without this, a run that commits no record would send the previous chip's record to the
    // result command.
    record_.reset();
    // When the run does not start, its verdict is read all the same, so the claimed chip still
    // gets a Result and a place in the counts.
    if (run_.start())
        run_.wait();
    const RunVerdict &verdict = run_.verdict();
    if (verdict.verify != ProductionRecord::Verify::NotDone) {
        StationEvent verify;
        verify.kind = StationEvent::Kind::Verify;
        verify.chip = chip;
        verify.ok = verdict.verify == ProductionRecord::Verify::Matches;
        verify.text = ProductionRecord::verifyText(verdict.verify);
        station_.emitEvent(tagged(verify));
    }
    StationEvent result;
    result.kind = StationEvent::Kind::Result;
    result.chip = chip;
    result.verdict = ProductionRecord::resultText(verdict.result);
    result.failed_step = verdict.failed_step;
    result.text = verdict.cause;
    // A MAC given back never reached the chip.
    if (verdict.identity == ProductionRecord::Identity::Used)
        result.mac = spacedHex(verdict.mac);
    {
        std::lock_guard lock(mutex_);
        // Whatever neither passed nor was stopped counts as failed.
        int &count = verdict.passed() ? counts_.passed
                     : verdict.result == ProductionRecord::Result::Stopped ? counts_.stopped
                                                                           : counts_.failed;
        ++count;
    }
    // Raised before chipDone(), so the station already has its fault when this chip stops being in
    // progress and other slots may claim again.
    if (verdict.station_fault)
        station_.fault(verdict.cause);
    station_.emitEvent(tagged(result));
    if (record_)
        afterRecord(*record_, chip);
    // Comes after the result command, so the chip counts as in progress until that has ended. A
    // passed chip stays passed even when a required command fails; the failure stops only the
    // slot.
    station_.chipDone(verdict.passed());
}

void StationSlot::afterRecord(const ProductionRecord &record, qint64 chip)
{
    const StationSettings &settings = station_.settings_;
    if (settings.hook.isEmpty())
        return;
    const StationRecordFacts facts{number_, chip};
    const HookOutcome outcome = runResultHook(settings.hook, stationRecordJson(record, facts),
                                              stationRecordEnvironment(record, facts), settings.hook_timeout_ms);
    StationEvent hook;
    hook.kind = StationEvent::Kind::Hook;
    hook.chip = chip;
    hook.ok = outcome.ok();
    hook.exit_status = outcome.exit_status;
    hook.output = outcome.first_lines;
    hook.text = outcome.error;
    station_.emitEvent(tagged(hook));
    // Unless the command is required, its failure is only reported by the event above.
    if (outcome.ok() || !settings.hook_required)
        return;
    // A negative status is not shown as an exit status; the outcome's error text completes the
    // sentence instead.
    stopSlot(outcome.exit_status >= 0
                 ? QStringLiteral("the result command failed with exit status %1").arg(outcome.exit_status)
                 : QStringLiteral("the result command ") + outcome.error);
}

void StationSlot::stopSlot(const QString &why)
{
    std::lock_guard lock(mutex_);
    // The first reason is kept; later ones are dropped.
    if (stopped_because_.isEmpty())
        stopped_because_ = why;
}

// Called by the run as its recorder. It completes the record, has the line commit it if there is
// one, and returns false with the cause in why when that fails.
bool StationSlot::keepRecord(ProductionRecord &record, QString &why)
{
    const StationSettings &settings = station_.settings_;
    const std::vector<int> version = monitor_.lastView().version;
    // The firmware is the second version number: {2, 35} gives "35", and a shorter list gives an
    // empty text.
    const ProductionLine::Programmer programmer{programmer_.path, programmer_.serial,
                                                version.size() > 1 ? QString::number(version[1]) : QString()};
    // Set before the line commits the record, so the committed one includes them.
    record.operator_name = settings.operator_name;
    record.lot = settings.lot;
    record.project_sha256 = settings.project_sha256;
    if (line_) {
        // On failure record_ stays empty, so no result command runs, and the MAC is not given back
        // here.
        if (!line_->keep(record, programmer, why))
            return false;
    } else {
        // Without a line nothing is stored here; the fields are filled in for the result command.
        record.station = settings.station_name.isEmpty() ? QSysInfo::machineHostName() : settings.station_name;
        record.tool_version = station_.context_.version.calcVersionStr();
        record.programmer_path = programmer.path;
        record.programmer_serial = programmer.serial;
        record.programmer_firmware = programmer.firmware;
    }
    // Done only once the record is kept. A pool's value may come through here too, and ProjectMacs
    // ignores it unless it gave that value out itself.
    if (record.identity == ProductionRecord::Identity::GivenBack && !record.mac.empty())
        identities_.give_back(record.mac);
    // Set last, as runChip() takes a filled record_ to mean the record was kept.
    record_ = record;
    return true;
}
