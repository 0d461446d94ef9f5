/*
 * Runs one command against a programmer, from opening the device to the exit status. The session
 * is built first, then init loads tables and settings, connect lets the monitor find and open the
 * device and then stops its polling, and an operation runs while the terminal view is pumped. The
 * view collects what is shown in a record; taking it before an operation drops older output, and
 * report takes it again to decide between passed, failed and stopped. Stop signals are polled in
 * the wait loops, so an operation ends at a point of its own choosing.
 */
#include "cli_session.h"

#include "chip/chip_dld_run.h"
#include "commands.h"
#include "stop_signal.h"
#include "kestrel/hid_find.h"
#include "kestrel/hidapi_backend.h"
#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"
#include "text_out.h"

#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "language/language.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long the monitor may look for a programmer before there is none.
// Three polls of the monitor.
constexpr auto CONNECT_WAIT = std::chrono::milliseconds(1200);
// A firmware update writes the whole application report by report and then
// restarts the programmer; at full speed that takes well under a minute.
constexpr auto UPDATE_WAIT = std::chrono::minutes(5);
// The poll in progress ends within a report's answer time.
constexpr auto STOP_WAIT = std::chrono::seconds(10);

std::shared_ptr<HidBackendRegistry> makeDevices(const GlobalOptions &options, sim::SimProgrammer *simulator)
{
    // A null backend leaves the registry with the links and the simulator as its sources. The
    // simulator backend works on the caller's object, which must therefore outlive the registry.
    auto devices = std::make_shared<HidBackendRegistry>(options.no_usb ? nullptr : makeHidapiBackend());
    for (const QString &link : options.links)
        devices->addLinkSocket(link.toStdString());
    if (simulator)
        devices->setSimulator(std::make_shared<sim::SimBackend>(*simulator));
    return devices;
}

// Whether the Unix-domain socket at path turns connections away. The
// connect does not block: a listener that never accepts is not refusing.
bool refusesConnections(const QString &path)
{
    // False means "not known to refuse", so a path that cannot be tested gives false too. The
    // length test uses >= to keep one byte for the closing zero, which the zeroed address
    // supplies. errno is read before close, which could overwrite it.
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
                         && (errno == ECONNREFUSED || errno == ENOTSOCK);
    ::close(fd);
    return refused;
}

} // namespace

namespace {

sim::SimOptions simulatorOptions(const GlobalOptions &options)
{
    sim::SimOptions simulated;
    // Model 0 stands for "none given"; the session's constructor then makes the simulator follow
    // the chosen chip.
    simulated.chip_model = options.sim_chip.value_or(0);
    return simulated;
}

} // namespace

// Member order matters here: the simulator must exist before the device registry made for gol_,
// gol_ before the view that uses its language, and the view before the log's callback can write to
// it. The monitor and then the workers follow in the body, because the workers take a reference to
// the monitor.
CliSession::CliSession(QCoreApplication &app, const GlobalOptions &options, TerminalOptions terminal)
    : options_(options),
      simulator_(options.simulator ? std::make_unique<sim::SimProgrammer>(simulatorOptions(options)) : nullptr),
      gol_(std::make_unique<Gol>(&app, makeDevices(options, simulator_.get()))),
      view_(gol_->language, terminal),
      log_([this](const QString &html, bool clear) { view_.setLogView(html, clear); }, gol_->language)
{
    monitor_ = std::make_unique<KestrelConnectCtrl>(gol_->kestrel, view_, gol_->language, gol_->version,
                                                    gol_->face_cfg,
                                                    [this] { return gol_->res.findFile(QStringLiteral("kst_full_app")); });
    fun_ = std::make_unique<FunControl>(gol_->kestrel, gol_->chip.chip_ctrl, *monitor_, log_, gol_->language, view_);
    kestrel_control_ = std::make_unique<KestrelControl>(gol_->kestrel, *monitor_, log_, gol_->language, view_);
    triad_ = std::make_unique<OfflineTriad>(gol_->kestrel, *monitor_, log_, gol_->language, view_);
    if (simulator_ && !options.sim_chip)
        simulator_->followChipModel([this] { return gol_->chip.getNameOfIndex(); });
}

CliSession::~CliSession()
{
    // Workers first: they use the monitor and the facade.
    triad_.reset();
    kestrel_control_.reset();
    fun_.reset();
    monitor_.reset();
    // The device is closed once the monitor and the workers that share it are gone, and while gol_
    // and the simulator behind it still exist.
    gol_->kestrel.kestrel.close();
}

bool CliSession::init(QString &error)
{
    if (!gol_->init_load()) {
        error = QStringLiteral("the built-in tables do not load");
        return false;
    }
    // The window's settings give the defaults; the command line never writes them.
    const QString settings = gol_->settingsPath();
    // A missing or unreadable settings file is no error: the defaults below apply. The language
    // comes from the command line first, then from the settings, then English.
    const bool have_settings = QFileInfo::exists(settings) && gol_->face_cfg.loadFromFile(settings);
    const int language =
        options_.language.value_or(have_settings ? gol_->face_cfg.value<int>("language", LANGUAGE_ENGLISH) : LANGUAGE_ENGLISH);
    gol_->face_cfg.setConfig("language", language);
    gol_->language.setMode(language);
    // The rate from the command line must be set after the file is loaded, or the stored one could
    // replace it.
    if (options_.rate)
        gol_->face_cfg.setConfig("rate", *options_.rate);
    gol_->chip.setNameOfChip(QString::fromStdString(gol_->face_cfg.value<std::string>("cur_chip", "")));
    return true;
}

int CliSession::connect(bool update_consent)
{
    // Settles which programmer is meant before the monitor starts, since the monitor opens what
    // the registry offers. From here the method waits for the monitor, stops it, and then tests
    // the possible outcomes from the most specific to the most general.
    if (const int picked = pickProgrammer(); picked != EXIT_OK)
        return picked;
    // Both limits count from now: without an update the wait ends after 1.2 seconds, with one
    // running after 5 minutes and 1.2 seconds.
    const auto deadline = Clock::now() + CONNECT_WAIT;
    const auto update_deadline = deadline + UPDATE_WAIT;
    const std::vector<int> &expected = gol_->version.kestrel_version;
    Kestrel2Control &kestrel = gol_->kestrel;
    view_.setAcceptUpdate(update_consent || options_.update_firmware);
    monitor_->startCheck();
    bool stop_noted = false;
    // The condition returns true to end the wait. While an update runs, the short limit and the
    // stop signal are both passed over; stop_noted keeps the note about the signal from being
    // printed at each check.
    view_.waitUntil([&] {
        if (view_.updateRunning()) {
            // A firmware half written leaves the programmer in its bootloader: the update goes on.
            if (stop_signal::requested() && !stop_noted) {
                stop_noted = true;
                TerminalView::error(QStringLiteral("note: %1: stopping once the programmer firmware update is done")
                                        .arg(stop_signal::name()));
            }
            return Clock::now() > update_deadline;
        }
        if (stop_signal::requested() || view_.updateDeclined() || view_.updateDone())
            return true;
        // A programmer whose version raises no question ends the wait at once. With an outdated
        // one the wait goes on up to the short limit, so that the monitor can ask and the answer
        // or the update shows up in the tests above.
        if (kestrel.isConnect())
            return KestrelConnectCtrl::versionQuestionKey(expected, monitor_->lastView().version) == nullptr
                   || Clock::now() > deadline;
        return Clock::now() > deadline;
    });
    // The condition gives up on a running update only past update_deadline, so one still running
    // here has run out of time.
    if (view_.updateRunning()) {
        return failure(QStringLiteral("the programmer firmware update did not finish within %1 minutes")
                           .arg(std::chrono::duration_cast<std::chrono::minutes>(UPDATE_WAIT).count()),
                       EXIT_NO_PROGRAMMER);
    }
    monitor_->stopCheck();
    const auto stop_deadline = Clock::now() + STOP_WAIT;
    // A poll may still be under way after stopCheck. The command must not start beside it, as both
    // would use the same device.
    while (monitor_->isBusy()) {
        if (Clock::now() > stop_deadline)
            return failure(QStringLiteral("the programmer stopped answering while it was being opened"),
                           EXIT_NO_PROGRAMMER);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    update_offered_ = view_.updateOffered();
    // What connecting showed is on the terminal already; the command's report starts afresh.
    view_.takeRecord();
    // Nothing polls the programmer from here on. The suspend discards what
    // the last poll left waiting from the programmer, so that the command's
    // first answer is its own; continuing only lifts the suspend again.
    monitor_->setSuspend();
    monitor_->setContinue();
    if (stop_signal::requested())
        return stoppedError(QStringLiteral("stopped by %1 before the command began; nothing was sent to the chip")
                                .arg(stop_signal::name()));
    // A failed or declined update is tested before the plain connection test, which would
    // otherwise report such a programmer as not found.
    if (view_.updateDone() && !monitor_->updateResult())
        return failure(QStringLiteral("the programmer firmware update failed; the programmer is not usable until one "
                                      "passes (\"vkr38xx-cli programmer update-firmware\")"),
                       EXIT_NO_PROGRAMMER);
    if (view_.updateDeclined())
        return failure(QStringLiteral("the programmer's firmware must be updated before it is used (%1); run "
                                      "\"vkr38xx-cli programmer update-firmware\" or add --update-firmware")
                           .arg(view_.updateQuestion().simplified()),
                       EXIT_NO_PROGRAMMER);
    if (!kestrel.isConnect())
        return failure(noProgrammerReason(), EXIT_NO_PROGRAMMER);
    // From now on report may ask the device whether it still answers when a failure has no
    // explanation.
    connected_ = true;
    if (options_.verbose)
        TerminalView::error(QStringLiteral("using the programmer %1").arg(QString::fromStdString(kestrel.kestrel.dev().path())));
    return EXIT_OK;
}

std::vector<ProgrammerEntry> CliSession::programmers() const
{
    std::vector<ProgrammerEntry> list;
    // The search gives path and kind but the serial number comes from this list, matched by path.
    // It stays empty when no entry has the same path.
    const std::vector<HidDeviceInfo> devices = gol_->devices->enumerate();
    HidFind find(gol_->devices);
    for (const FoundDevice &found :
         find.findListIdAndManuProductDevicePath(KESTREL2_ID_LIST, KESTREL2_manufacturer_str, KESTREL2_product_str)) {
        ProgrammerEntry entry;
        entry.path = QString::fromStdString(found.path);
        entry.mode = found.idx == OBJ_DEV_IDX          ? QStringLiteral("application")
                     : found.idx == BOOTLOADER_DEV_IDX ? QStringLiteral("bootloader")
                                                       : QStringLiteral("other");
        for (const HidDeviceInfo &d : devices)
            if (d.path == found.path)
                entry.serial = QString::fromStdString(d.serial);
        list.push_back(entry);
    }
    return list;
}

int CliSession::pickProgrammer()
{
    const std::vector<ProgrammerEntry> found = programmers();
    // A named programmer must be present already, by exact path or serial number. Just the first
    // name counts here, although the option can hold several.
    if (!options_.devices.isEmpty()) {
        const QString &device = options_.devices.front();
        const bool known = std::any_of(found.begin(), found.end(), [&](const ProgrammerEntry &p) {
            return p.path == device || p.serial == device;
        });
        if (!known)
            return failure(unknownProgrammerText(device), EXIT_NO_PROGRAMMER);
        gol_->devices->keepOnly(device.toStdString());
        return EXIT_OK;
    }
    // Finding none is not refused here: the monitor still has its 1.2 seconds to see one appear.
    if (found.size() > 1) {
        QStringList names;
        for (const ProgrammerEntry &p : found)
            names << p.path;
        return usageError(QStringLiteral("%1 programmers found (%2); pick one with --device PATH|SERIAL")
                              .arg(found.size())
                              .arg(names.join(QStringLiteral(", "))));
    }
    return EXIT_OK;
}

QString CliSession::unknownProgrammerText(const QString &device)
{
    return QStringLiteral("no programmer has the path or serial number \"%1\"; see vkr38xx-cli programmer list").arg(device);
}

QString CliSession::noProgrammerReason() const
{
    // The first link with a visible fault gives the reason, in the order of the options; a link
    // that exists and does not refuse is passed over.
    for (const QString &link : options_.links) {
        if (!QFileInfo::exists(link))
            return QStringLiteral("no programmer found: the link socket %1 does not exist").arg(link);
        if (refusesConnections(link))
            return QStringLiteral("no programmer found: the link socket %1 refuses connections").arg(link);
    }
    return QStringLiteral("no programmer found");
}

int CliSession::runOperation(const QString &command, const std::function<void()> &start,
                             const std::function<bool()> &busy, const std::function<Json()> &data,
                             const std::function<void()> &stop, const std::function<QString()> &error)
{
    // Drops what was shown earlier, so that an old failure line or message cannot decide this
    // operation's result.
    view_.takeRecord();
    start();
    bool stopping = false;
    // The stop callback is called once, and the wait still lasts until busy turns false: stopping
    // is a request, not an end. data and error are read after that, when the operation has
    // finished.
    view_.waitUntil([&] {
        if (stop && stop_signal::requested() && !stopping) {
            stopping = true;
            stop();
        }
        return !busy();
    });
    // No result is passed on, so the record decides.
    return report(command, std::nullopt, data ? data() : Json::object(), error ? error() : QString());
}

bool CliSession::stopRequested()
{
    return stop_signal::requested();
}

bool CliSession::programmerAnswers()
{
    // A closed device is answered without any traffic. Otherwise the pause lasts until the return
    // and so covers the whole check.
    if (!gol_->kestrel.kestrel.isOpen())
        return false;
    MonitorPause pause(*monitor_);
    return monitor_->checkKestrelConnnectAndView();
}

int CliSession::report(const QString &command, std::optional<bool> ok, const Json &data, const QString &error,
                       int failed_status)
{
    // Taking the record empties it, so everything below works on this one copy.
    const TerminalView::Record record = view_.takeRecord();
    if (!ok && record.download_result)
        ok = *record.download_result == DOWNLOAD_PASSED;
    // An operation a stop signal cut short has no result of its own; one that
    // passed before it noticed the signal has passed.
    const bool stopped = stop_signal::requested() && !ok.value_or(false);
    // Examples: a download that passed just as a signal came has ok true, so it counts as passed
    // with EXIT_OK. An operation without a result counts as stopped after a signal, even if
    // nothing failed. A declined question fails the command even when ok is true.
    const bool passed = !stopped && ok.value_or(!record.failed) && !record.declined;
    int status = EXIT_OK;
    QString reason;
    if (stopped) {
        status = stop_signal::exitStatus();
        reason = QStringLiteral("%1 stopped by %2 at its next step; the programmer is left usable")
                     .arg(command, stop_signal::name());
        stoppedError(reason);
    } else if (!passed) {
        // Only EXIT_FAILED can turn into EXIT_NO_PROGRAMMER below; a caller's EXIT_STATION stays.
        // The programmer is asked last in that condition, because this talks to the device and is
        // needless when the cause is known.
        status = failed_status;
        const QString step = record.failed_step.isEmpty() ? QString()
                                                          : QStringLiteral(" during the step \"%1\"").arg(record.failed_step);
        // A failure the operation did not explain may be the programmer's going away.
        if (connected_ && error.isEmpty() && !record.declined && status == EXIT_FAILED && !programmerAnswers()) {
            status = EXIT_NO_PROGRAMMER;
            reason = QStringLiteral("the programmer stopped answering") + step;
        } else {
            // The first cause present wins: the caller's error, a declined question, the failed
            // step, the last message, then a general text.
            reason = !error.isEmpty()                ? error
                     : record.declined               ? QStringLiteral("the question was answered No (--yes answers Yes)")
                     : !record.failed_step.isEmpty() ? QStringLiteral("the step \"%1\" failed").arg(record.failed_step)
                     : !record.messages.isEmpty()    ? record.messages.last()
                                                     : QStringLiteral("the programmer did not do it");
            // The hint needs a live link in the monitor's last view, since without one a missing
            // chip says nothing about the connector.
            if (expect_chip_ && monitor_->lastView().linked && !monitor_->lastView().chip)
                reason += QStringLiteral("; the programmer sees no chip on its connector");
        }
        failure(QStringLiteral("%1 not done: %2").arg(command, reason), status);
    }
    if (options_.json) {
        // Set in JSON mode alone; after a plain text report reported() is still false.
        reported_ = true;
        // The object keeps its keys in the order they are added, so this order is the order of the
        // output. "kind" and "error" appear on failure, "result" only after a download.
        Json out = Json::object();
        out["command"] = command.toStdString();
        out["ok"] = passed;
        if (!passed) {
            out["kind"] = exitKind(status).toStdString();
            out["error"] = reason.toStdString();
        }
        if (record.download_result)
            out["result"] = *record.download_result;
        Json log = Json::array();
        for (const QString &line : record.log)
            log.push_back(line.toStdString());
        out["log"] = log;
        Json messages = Json::array();
        for (const QString &message : record.messages)
            messages.push_back(message.toStdString());
        out["messages"] = messages;
        out["data"] = data;
        // An indent of -1 puts the object on one line, and the replace handler substitutes invalid
        // UTF-8, where the default would throw and lose the report.
        writeText(stdout, QString::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace)), true);
    }
    return status;
}

void CliSession::printError(const QString &command, const QString &error, int status)
{
    // A shorter object than report writes, without "log", "messages" or "data". Being static, it
    // needs no session and leaves reported() unchanged.
    Json out = Json::object();
    out["command"] = command.toStdString();
    out["ok"] = false;
    out["kind"] = exitKind(status).toStdString();
    out["error"] = (error.isEmpty() ? QStringLiteral("the command failed") : error).toStdString();
    writeText(stdout, QString::fromStdString(out.dump(-1, ' ', false, Json::error_handler_t::replace)), true);
}
