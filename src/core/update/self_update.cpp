/*
 * Asks the server for a newer version, downloads its package, unpacks it and hands over to the new
 * copy. The work runs as tasks of check_, query_ and download_, and what the user sees or is asked
 * goes through view_. A check stores the offer in update_package_; a yes leads through startUpdate
 * and versionUpdate to checkUpdateDownloadResult, which stores the new executable for
 * setDelSelfAndRunNew. mutex_ guards these two values and the progress state. Once stopping_ is
 * set, finished tasks report nothing more, and the destructor waits for them.
 */
#include "update/self_update.h"

#include "fun/function.h"
#include "language/language_ctrl.h"
#include "platform/self_install.h"
#include "update/app_package.h"
#include "update/self_replace.h"
#include "version/version.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The label changes with every block; the window is not asked more often than this.
constexpr auto LABEL_INTERVAL = std::chrono::milliseconds(100);

}  // namespace

SelfInstall SelfInstall::running()
{
    return {selfProgramPath(), selfRunMode(),
            [](const QString &executable) { return Function::openAndRun(executable, true); },
            [](const QString &target, bool whole_folder) { return startOldCopyRemoval(target, whole_folder); }};
}

SelfUpdate::SelfUpdate(const Version &version, const LanguageControl &language, UpdateView &view,
                       QString version_address, SelfInstall install, QByteArray public_key,
                       UpdateTimeouts timeouts)
    : version_(version),
      language_(language),
      view_(view),
      version_address_(std::move(version_address)),
      install_(std::move(install)),
      public_key_(std::move(public_key)),
      timeouts_(timeouts)
{
}

SelfUpdate::~SelfUpdate()
{
    // Set before waiting, so running tasks can end early. The wait is needed because they use this
    // object's members.
    stopping_ = true;
    wait();
}

void SelfUpdate::wait()
{
    check_.wait();
    query_.wait();
    download_.wait();
}

QString SelfUpdate::text(const char *key) const
{
    return language_.getStr(QString::fromLatin1(key));
}

MessageRequest SelfUpdate::box(const QString &title, MessageMode mode, MessageIcon icon, const QString &text,
                               const QString &informative) const
{
    MessageRequest request;
    request.title = title;
    request.mode = mode;
    request.icon = icon;
    request.text = text;
    request.informative = informative;
    return request;
}

ServerVersion SelfUpdate::queryServer() const
{
    // Blocks until the answer or a failure is there, so it is called from within tasks.
    // UpdateVersion gets the address of stopping_, through which a closing tool ends the query.
    return UpdateVersion(public_key_, timeouts_, &stopping_).getServerVersion(version_address_);
}

// done is called inside the task once the server has answered, with failed answers too. The result
// says whether the task was started.
bool SelfUpdate::startQuery(std::function<void(const ServerVersion &)> done)
{
    return query_.start([this, done = std::move(done)] { done(queryServer()); });
}

void SelfUpdate::startCheckUpdate()
{
    check_.start([this] { checkUpdate(); });
}

// The first obstacle found is the one reported. An equal version counts as not newer, and a
// package for another run mode is refused because it could not replace this copy.
UpdateError SelfUpdate::installable(const ServerVersion &offer) const
{
    if (!canInstall())
        return UpdateError::cannot_install;
    if (offer.version <= version_.version)
        return UpdateError::not_newer;
    if (offer.manifest.run_mode != install_.mode)
        return UpdateError::wrong_run_mode;
    return UpdateError::none;
}

QString SelfUpdate::problemText(const UpdateProblem &problem) const
{
    return updateProblemText(language_, problem);
}

QString SelfUpdate::failureText(const char *key, const UpdateProblem &problem) const
{
    const QString reason = problemText(problem);
    return reason.isEmpty() ? text(key) : text(key) + QLatin1Char(' ') + reason;
}

void SelfUpdate::checkUpdate()
{
    const ServerVersion server = queryServer();
    // A check ends silently when it fails or finds nothing newer, so the user is not bothered
    // without an update to offer.
    if (stopping_ || !server.ok || server.version <= version_.version)
        return;
    const QString found = text("find_new_v") + QStringLiteral(": ") + server.manifest.version_name;
    const UpdateError refused = installable(server);
    // A newer version that cannot be installed here is still announced, with the reason in place
    // of the question.
    if (refused != UpdateError::none) {
        view_.setToMessageView(box(text("v_update"), MessageMode::Ok, MessageIcon::Information, found,
                                   problemText({refused, 0, {}})));
        return;
    }
    {
        // Stored because the answer arrives later, when server no longer exists.
        std::lock_guard lock(mutex_);
        update_package_ = server;
    }
    MessageRequest ask = box(text("v_update"), MessageMode::YesNo, MessageIcon::Question, found, text("v_update_ask"));
    ask.callback = [this](bool yes) {
        if (!yes)
            return;
        // Copied under the lock and released at once, so mutex_ is not held while the download is
        // started or a message shown.
        std::unique_lock lock(mutex_);
        const ServerVersion package = update_package_;
        lock.unlock();
        if (const UpdateError refused = startUpdate(false, package); refused != UpdateError::none)
            view_.setToMessageView(box(text("dld_update"), MessageMode::Ok, MessageIcon::Critical, text("dld_fail"),
                                       problemText({refused, 0, {}})));
    };
    view_.setToMessageView(std::move(ask));
}

UpdateError SelfUpdate::startUpdate(bool download_only, const ServerVersion &offer, DownloadDone done)
{
    // An offer that is not ok but names no problem, such as a default one, is reported as
    // no_signature, so the caller does not read none as a start.
    if (!offer.ok)
        return offer.problem.error == UpdateError::none ? UpdateError::no_signature : offer.problem.error;
    // A download without installing skips these checks, so an older version or a package for
    // another run mode can be fetched.
    if (!download_only) {
        if (const UpdateError refused = installable(offer); refused != UpdateError::none)
            return refused;
    }
    if (!done)
        done = [this](const DownloadResult &result, int mode) { checkUpdateDownloadResult(result, mode); };
    // offer and done are captured by value, since the task outlives this call and the caller's
    // objects.
    const bool started = download_.start([this, download_only, offer, done = std::move(done)] {
        versionUpdate(download_only, offer, done);
    });
    return started ? UpdateError::none : UpdateError::busy;
}

void SelfUpdate::versionUpdate(bool download_only, const ServerVersion &package, const DownloadDone &done)
{
    {
        // Makes the first progress report go out in full: -1 differs from every percentage, and a
        // zero time lies longer ago than the label interval.
        std::lock_guard lock(mutex_);
        last_bar_ = -1;
        last_label_ = {};
    }
    view_.sendUpdateDlgView(text(download_only ? "download" : "dld_update"), QString());
    const int mode = install_.mode;
    const QString directory = updateDownloadDir(mode, install_.program_path);
    const QString file_name =
        download_only ? downloadOnlyName(package.manifest.version_name, mode) : package.manifest.file_name;
    const DownloadResult result = UpdateVersion(public_key_, timeouts_, &stopping_)
                                      .downloadServerVersion(package, directory, file_name,
                                                             [this](qint64 total, qint64 received) {
                                                                 setUpdateDlgProgressView(total, received);
                                                             });
    // A tool that is closing shows nothing more.
    if (!stopping_)
        done(result, mode);
}

// Returns an empty text when the package was unpacked and the failure's text otherwise; the
// failure is also shown in a message box, so a caller need not display it again.
QString SelfUpdate::checkUpdateDownloadResult(const DownloadResult &result, int mode)
{
    const QString title = text("dld_update");
    if (!result.ok) {
        view_.setUpdateDlgClose();
        view_.setToMessageView(
            box(title, MessageMode::Ok, MessageIcon::Critical, text("dld_fail"), problemText(result.problem)));
        return failureText("dld_fail", result.problem);
    }
    const QString &path = result.path;
    // Unpacks into the folder the package was saved in. The running program's file name goes along
    // so that the new executable can be recognised.
    const UnzipResult unzipped =
        unzipAppFile(path, QFileInfo(path).absolutePath(), QFileInfo(install_.program_path).fileName());
    view_.setUpdateDlgClose();
    if (!unzipped.ok) {
        view_.setToMessageView(
            box(title, MessageMode::Ok, MessageIcon::Critical, text("unzip_fail"), problemText(unzipped.problem)));
        // The package is kept after a failed unpacking and shown to the user, who can then unpack
        // it by hand.
        view_.explorerViewFile(path);
        return failureText("unzip_fail", unzipped.problem);
    }
    // The package is deleted once its contents are in place, not earlier.
    QFile::remove(path);
    {
        // Has to be stored before either way on, since setDelSelfAndRunNew reads the path from
        // here.
        std::lock_guard lock(mutex_);
        new_version_ = unzipped.executable;
    }
    // Nothing to ask when the new copy took the old one's place.
    if (oldCopyTarget(mode, install_.program_path, unzipped.executable).isEmpty()) {
        setDelSelfAndRunNew(false);
        return {};
    }
    MessageRequest ask = box(title, MessageMode::YesNo, MessageIcon::Question, text("dld_success"), text("del_old_ask"));
    ask.callback = [this](bool yes) { setDelSelfAndRunNew(yes); };
    view_.setToMessageView(std::move(ask));
    return {};
}

// The new copy is started first, then the removal of the old one, and closing comes last because
// both steps are launched from this process.
void SelfUpdate::setDelSelfAndRunNew(bool delete_old)
{
    std::unique_lock lock(mutex_);
    const QString executable = new_version_;
    lock.unlock();
    install_.run(executable);
    if (delete_old) {
        // Worked out again from the same inputs as before the question; an empty target means that
        // nothing may be removed. Mode 2 removes the whole folder, mode 1 the program file.
        const QString target = oldCopyTarget(install_.mode, install_.program_path, executable);
        if (!target.isEmpty())
            install_.remove_old(target, install_.mode == 2);
    }
    view_.closeForReplacement();
}

QString SelfUpdate::progressText(qint64 total, qint64 received, const QString &have_downloaded)
{
    // Counts in units of 1024 * 1024 bytes: a total of 10485760 with 5242880 received gives
    // "10.000 MB ", the label, ":" and "5.000 MB ".
    const auto mib = [](qint64 bytes) { return QString::asprintf("%.3f MB ", double(bytes) / 1024 / 1024); };
    return mib(total) + have_downloaded + QLatin1Char(':') + mib(received);
}

void SelfUpdate::setUpdateDlgProgressView(qint64 total, qint64 received)
{
    // Rounded down, so 1500 of 4000 bytes give 37, and 100 appears when everything has arrived. An
    // unknown total gives -1, which sends no bar.
    const int bar = total <= 0 ? -1 : received >= total ? 100 : int(received * 100 / total);
    const auto now = std::chrono::steady_clock::now();
    bool send_label = false;
    bool send_bar = false;
    {
        std::lock_guard lock(mutex_);
        send_bar = bar >= 0 && bar != last_bar_;
        // The label goes along with each new percentage and with the last block; in between, at
        // most once per interval, so a large package still shows movement within one percent.
        send_label = send_bar || received >= total || now - last_label_ >= LABEL_INTERVAL;
        if (send_bar)
            last_bar_ = bar;
        if (send_label)
            last_label_ = now;
    }
    // Sent after the lock is released, so mutex_ is not held during calls into the view.
    if (send_label)
        view_.setProgressMegView(progressText(total, received, text("have_dld")));
    if (send_bar)
        view_.setProgressBarView(100, bar);
}
