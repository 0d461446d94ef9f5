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
    text.remove(tag);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.trimmed();
}

}  // namespace

SlotView::SlotView(const LanguageControl &language, Emit sink) : language_(language), emit_(std::move(sink)) {}

void SlotView::beginChip()
{
    std::lock_guard lock(mutex_);
    result_.reset();
    heading_.clear();
    read_back_ = false;
    percent_ = -1;
}

std::optional<int> SlotView::downloadResult() const
{
    std::lock_guard lock(mutex_);
    return result_;
}

QString SlotView::lastHeading() const
{
    std::lock_guard lock(mutex_);
    return heading_;
}

bool SlotView::readBackBegan() const
{
    std::lock_guard lock(mutex_);
    return read_back_;
}

void SlotView::answerQuestions()
{
    std::deque<std::function<void(bool)>> declined;
    {
        std::lock_guard lock(mutex_);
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
    const QRegularExpressionMatch heading = step.match(line.text);
    if (!heading.hasMatch())
        return;
    StationEvent begun;
    begun.kind = StationEvent::Kind::Step;
    begun.step = heading.captured(1).toInt();
    begun.text = heading.captured(2).trimmed();
    {
        std::lock_guard lock(mutex_);
        heading_ = begun.text;
        percent_ = -1;
        read_back_ = read_back_ || begun.text.startsWith(language_.getStr(QStringLiteral("dld_verify_chip")));
    }
    emit_(begun);
}

void SlotView::setProgressView(int maximum, int value)
{
    if (maximum <= 0)
        return;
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

void SlotView::setDownloadOver(int result, int)
{
    std::lock_guard lock(mutex_);
    result_ = result;
}

ProjectCheckMessage SlotView::checkProjectResult(int result)
{
    if (result == static_cast<int>(ProjectResult::pj_success))
        return {true, {}};
    return {false, language_.getStr(QString::fromLatin1(projectResultKey(result)))};
}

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
               why = QStringLiteral("the station gives every chip its MAC");
               return false;
           },
           station.context_.chip, kestrel_, monitor_, log_, station.context_.language, view_)
{
    project_.copy(project);
    run_.setReadBack(station.settings_.verify);
    run_.setIdentityPool([this](const Project &p) { return takeIdentity(p); });
    run_.setRecorder([this](ProductionRecord &record, QString &why) { return keepRecord(record, why); });
}

StationSlot::~StationSlot()
{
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
    linked_ = kestrel_.isConnect();
    if (!linked_)
        send(StationEvent::Kind::ProgrammerLost, QStringLiteral("the programmer does not answer"));
    monitor_.startCheck(station_.settings_.poll_ms / 1000.0);
    while (!stopped()) {
        send(StationEvent::Kind::Waiting);
        bool lost = false;
        if (!waitFor([this] { return kestrel_.isChipConnect(); }, lost, [this] { return stopped(); }))
            break;
        const std::optional<qint64> chip = station_.claimChip();
        if (!chip)
            break;
        chip_ = *chip;
        send(StationEvent::Kind::ChipPresent);
        runChip(*chip);
        // A programmer that was away may come back with anything on its
        // connector: what it has then counts as a new chip.
        // Once the count is reached the last chips are still taken away;
        // only a stop leaves them on their connectors.
        lost = false;
        const bool removed = waitFor([this, &lost] { return lost || !kestrel_.isChipConnect(); }, lost,
                                     [this] { return station_.end() == Station::End::Stopped; });
        if (removed)
            send(StationEvent::Kind::ChipRemoved);
        chip_ = 0;
        if (!removed)
            break;
    }
    monitor_.stopCheck();
    send(StationEvent::Kind::SlotStopped, stoppedBecause());
    station_.slotStopped();
}

bool StationSlot::stopped() const
{
    if (station_.ending())
        return true;
    std::lock_guard lock(mutex_);
    return !stopped_because_.isEmpty();
}

bool StationSlot::waitFor(const std::function<bool()> &ready, bool &lost_meanwhile,
                          const std::function<bool()> &given_up)
{
    for (;;) {
        view_.answerQuestions();
        const bool linked = kestrel_.isConnect();
        if (linked != linked_) {
            linked_ = linked;
            lost_meanwhile = lost_meanwhile || !linked;
            send(linked ? StationEvent::Kind::ProgrammerBack : StationEvent::Kind::ProgrammerLost);
        }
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
    record_.reset();
    if (run_.start())
        run_.wait();
    StationEvent result;
    result.kind = StationEvent::Kind::Result;
    result.chip = chip;
    if (record_) {
        result.verdict = ProductionRecord::resultText(record_->result);
        result.failed_step = record_->failed_step;
        result.mac = record_->mac.empty() ? QString() : spacedHex(record_->mac);
    } else if (run_.isStop()) {
        result.verdict = QStringLiteral("stopped");
        result.failed_step = view_.lastHeading();
    } else {
        const bool passed = view_.downloadResult() == DOWNLOAD_PASSED;
        result.verdict = passed ? QStringLiteral("passed") : QStringLiteral("failed");
        if (!passed)
            result.failed_step = view_.lastHeading();
    }
    if (station_.settings_.verify && view_.readBackBegan()) {
        StationEvent verify;
        verify.kind = StationEvent::Kind::Verify;
        verify.ok = result.verdict == QLatin1String("passed");
        station_.emitEvent(tagged(verify));
    }
    {
        std::lock_guard lock(mutex_);
        int &count = result.verdict == QLatin1String("passed")    ? counts_.passed
                     : result.verdict == QLatin1String("stopped") ? counts_.stopped
                                                                  : counts_.failed;
        ++count;
    }
    station_.emitEvent(tagged(result));
    if (record_)
        afterRecord(*record_, chip);
    station_.chipDone(result.verdict == QLatin1String("passed"));
}

void StationSlot::afterRecord(const ProductionRecord &record, qint64 chip)
{
    const StationSettings &settings = station_.settings_;
    if (settings.hook.isEmpty())
        return;
    const StationRecordFacts facts{number_, chip, settings.operator_name, settings.lot};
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
    if (outcome.ok() || !settings.hook_required)
        return;
    stopSlot(outcome.exit_status >= 0
                 ? QStringLiteral("the result command failed with exit status %1").arg(outcome.exit_status)
                 : QStringLiteral("the result command ") + outcome.error);
}

void StationSlot::stopSlot(const QString &why)
{
    std::lock_guard lock(mutex_);
    if (stopped_because_.isEmpty())
        stopped_because_ = why;
}

bool StationSlot::keepRecord(ProductionRecord &record, QString &why)
{
    const std::vector<int> version = monitor_.lastView().version;
    const ProductionLine::Programmer programmer{programmer_.path, programmer_.serial,
                                                version.size() > 1 ? QString::number(version[1]) : QString()};
    if (line_) {
        if (!line_->keep(record, programmer, why)) {
            station_.fault(QStringLiteral("the production record was not written to ") + why);
            return false;
        }
    } else {
        const QString &name = station_.settings_.station_name;
        record.station = name.isEmpty() ? QSysInfo::machineHostName() : name;
        record.tool_version = station_.context_.version.calcVersionStr();
        record.programmer_path = programmer.path;
        record.programmer_serial = programmer.serial;
        record.programmer_firmware = programmer.firmware;
    }
    record_ = record;
    return true;
}

RecordDatabase::Take StationSlot::takeIdentity(const Project &project)
{
    RecordDatabase::Take take = identities_(project);
    if (take.status == RecordDatabase::TakeStatus::Exhausted)
        station_.fault(QStringLiteral("the MAC range of the pool \"%1\" is used up").arg(project.name.getName()));
    else if (take.status == RecordDatabase::TakeStatus::Error)
        station_.fault(QStringLiteral("no MAC: ") + take.error);
    return take;
}
