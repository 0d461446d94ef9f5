#pragma once

#include "chip/fun_control.h"
#include "chip/kestrel_control.h"
#include "chip/log_control.h"
#include "chip/offline_triad.h"
#include "cli_args.h"
#include "gol.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "terminal_view.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sim {
class SimProgrammer;
}

// A programmer found on USB, a link or the simulator.
struct ProgrammerEntry {
    QString path;
    QString mode;  // "application", "bootloader" or "other"
    QString serial;
};

// Everything one run of the command line uses: the application context with
// its device sources, the terminal window, the connection monitor and the
// workers of the chip download window.
class CliSession {
public:
    using Json = nlohmann::ordered_json;

    CliSession(QCoreApplication &app, const GlobalOptions &options, TerminalOptions terminal);
    ~CliSession();
    CliSession(const CliSession &) = delete;
    CliSession &operator=(const CliSession &) = delete;

    // Built-in tables, settings file, language and rate; false with a reason.
    bool init(QString &error);
    // Finds and opens a programmer as the connection monitor does, offering a
    // firmware update where the monitor would. EXIT_OK when a programmer
    // answers, EXIT_NO_PROGRAMMER when none does or none is usable (its
    // firmware outdated, its update failed), the stop status after a stop signal.
    // update_consent answers the update question Yes.
    int connect(bool update_consent = false);
    // Every programmer the device sources find.
    std::vector<ProgrammerEntry> programmers() const;
    // Whether the firmware update question came up while connecting.
    bool updateOffered() const { return update_offered_; }

    // Starts an operation and pumps the terminal until it and every question
    // it asked are done; then reports it by what it showed. data is added to
    // the JSON report. With stop, a stop signal calls it and the command ends
    // stopped once the operation has. error, when given, names the cause of a
    // failure first.
    int runOperation(const QString &command, const std::function<void()> &start,
                     const std::function<bool()> &busy, const std::function<Json()> &data = {},
                     const std::function<void()> &stop = {}, const std::function<QString()> &error = {});
    // As runOperation for an action of one of the window's workers, reported
    // by the outcome the action kept: its success flag and its data.
    // finish, when given, completes a successful action before the report
    // (writes its file, say) and returns why it could not, or nothing; that
    // is the station's fault. An action a stop signal reached is not finished.
    template <typename Control>
    int runAction(const QString &command, Control &control, const std::function<void(Control &)> &start,
                  const std::function<QString()> &finish = {})
    {
        control.clearResult();
        view_.takeRecord();
        view_.showFindings(true);
        start(control);
        // A stop signal ends a long read before its next packet; a single
        // command in flight is answered first.
        view_.waitUntil([&] {
            if (stopRequested())
                gol_->kestrel.setStop(true);
            return !control.isBusy();
        });
        const std::optional<OperationResult> result = control.lastResult();
        if (!result)
            return report(command, std::nullopt);
        const bool ok = result->ok && !stopRequested();
        const QString refused = ok && finish ? finish() : QString();
        return report(command, ok && refused.isEmpty(), result->data, refused,
                      refused.isEmpty() ? EXIT_FAILED : EXIT_STATION);
    }
    // Reports a finished command: the JSON object, or nothing more on a
    // terminal. ok is the command's own result; without one the download
    // result or, failing that, the failure lines and boxes it showed decide.
    // A question answered No fails the command either way.
    // A failed command gets one closing line on standard error that says
    // why: error, else the step that failed or the last message.
    // A stop signal makes it a stopped command (EXIT_STOPPED or
    // EXIT_TERMINATED) unless ok says it passed. A failure exits with
    // failed_status; one the operation does not explain, while the
    // programmer no longer answers, with EXIT_NO_PROGRAMMER. With JSON the
    // object's "kind" names the class.
    int report(const QString &command, std::optional<bool> ok, const Json &data = Json::object(),
               const QString &error = {}, int failed_status = EXIT_FAILED);

    Gol &gol() { return *gol_; }
    TerminalView &view() { return view_; }
    LogControl &log() { return log_; }
    KestrelConnectCtrl &monitor() { return *monitor_; }
    FunControl &fun() { return *fun_; }
    KestrelControl &kestrelControl() { return *kestrel_control_; }
    OfflineTriad &triad() { return *triad_; }
    bool json() const { return options_.json; }
    const GlobalOptions &options() const { return options_; }
    // The command needs a chip on the connector: a failure then says when
    // the programmer saw none.
    void expectChip(bool expect) { expect_chip_ = expect; }
    // Whether a command's report has been printed.
    bool reported() const { return reported_; }
    // The JSON object of a command that ends with an error and no report.
    static void printError(const QString &command, const QString &error, int status);
    // Why a --device name selects nothing.
    static QString unknownProgrammerText(const QString &device);

private:
    // Limits the search to the --device programmer, or refuses to guess
    // among several; EXIT_OK when connecting may go on.
    int pickProgrammer();
    static bool stopRequested();
    // Whether the programmer the command opened still answers a link check.
    bool programmerAnswers();
    // Why no programmer answered, as far as can be told.
    QString noProgrammerReason() const;

    GlobalOptions options_;
    std::unique_ptr<sim::SimProgrammer> simulator_;  // outlives the devices that refer to it
    std::unique_ptr<Gol> gol_;
    TerminalView view_;
    LogControl log_;
    std::unique_ptr<KestrelConnectCtrl> monitor_;
    std::unique_ptr<FunControl> fun_;
    std::unique_ptr<KestrelControl> kestrel_control_;
    std::unique_ptr<OfflineTriad> triad_;
    bool update_offered_ = false;
    bool reported_ = false;
    bool expect_chip_ = false;
    bool connected_ = false;
};
