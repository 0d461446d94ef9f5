#pragma once

#include "chip/operation_view.h"
#include "chip/worker.h"
#include "update/package_signature.h"
#include "update/update_version.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

class LanguageControl;
class Version;

// What the self-update shows. Every call may come from any thread; the
// window queues each one to its interface thread.
class UpdateView {
public:
    virtual ~UpdateView() = default;
    virtual void setToMessageView(MessageRequest request) = 0;
    // The progress window: opened, then its progress label and bar, then closed.
    virtual void sendUpdateDlgView(const QString &message, const QString &progress_text) = 0;
    virtual void setProgressMegView(const QString &text) = 0;
    virtual void setProgressBarView(int maximum, int value) = 0;
    virtual void setUpdateDlgClose() = 0;
    virtual void explorerViewFile(const QString &path) = 0;
    // The new version runs: the tool closes without writing its settings file.
    virtual void closeForReplacement() = 0;
};

// The running copy as the replacement sees it, and how it starts the new
// copy and removes the old one.
struct SelfInstall {
    QString program_path;
    int mode = 0;
    std::function<bool(const QString &executable)> run;
    std::function<bool(const QString &target, bool whole_folder)> remove_old;

    // The running tool with the platform's start and removal.
    static SelfInstall running();
};

// The update steps of the main window: the start-up check and its question,
// the download on a thread of its own, unpacking and the replacement of the
// running copy. Results reach the operator only through the view.
class SelfUpdate {
public:
    // The download's result function, with the run mode; runs on the
    // download thread.
    using DownloadDone = std::function<void(const DownloadResult &result, int mode)>;

    SelfUpdate(const Version &version, const LanguageControl &language, UpdateView &view,
               QString version_address, SelfInstall install = SelfInstall::running(),
               QByteArray public_key = publisherPublicKey(), UpdateTimeouts timeouts = {});
    // Ends a running query or download and waits for its thread.
    ~SelfUpdate();
    SelfUpdate(const SelfUpdate &) = delete;
    SelfUpdate &operator=(const SelfUpdate &) = delete;

    int runMode() const { return install_.mode; }
    // Whether this copy may replace itself (not a development run or a
    // package manager's copy).
    bool canInstall() const { return install_.mode == 1 || install_.mode == 2; }
    // Why offer cannot replace this copy: it cannot replace itself, the
    // version is not newer, or the package is for the other run mode; none
    // when it can.
    UpdateError installable(const ServerVersion &offer) const;

    // The background check of the start: asks whether to update when the
    // server has a newer version, silent otherwise.
    void startCheckUpdate();
    // The version query, on the calling thread.
    ServerVersion queryServer() const;
    // The version query on a thread of its own, for the manual check; done
    // runs there. False when a manual query is running already.
    bool startQuery(std::function<void(const ServerVersion &)> done);

    // Starts downloading the offered package on the download thread; the
    // installing update ends in checkUpdateDownloadResult unless done is
    // given. Download-only saves under the version's display name
    // (downloadOnlyName) and fetches any verified version; installing saves
    // under the description's file name and only what installable allows.
    // Returns why nothing was started, or none.
    UpdateError startUpdate(bool download_only, const ServerVersion &offer, DownloadDone done = {});
    // The installing completion: unpack, ask, replace. Returns the failure
    // as shown (message and reason), empty when the new version was started.
    QString checkUpdateDownloadResult(const DownloadResult &result, int mode);
    // Starts the new version, removes the old copy when asked to, and closes the tool.
    void setDelSelfAndRunNew(bool delete_old);
    // The progress window's label and bar for (total, received).
    void setUpdateDlgProgressView(qint64 total, qint64 received);

    // The reason of problem in the current language.
    QString problemText(const UpdateProblem &problem) const;
    // The message of key followed by the reason, as one line.
    QString failureText(const char *key, const UpdateProblem &problem) const;

    // "T MB Have downloaded:R MB " with sizes in MiB.
    static QString progressText(qint64 total, qint64 received, const QString &have_downloaded);

    // Blocks until the checks and the download have ended. For tests.
    void wait();

private:
    void checkUpdate();
    void versionUpdate(bool download_only, const ServerVersion &package, const DownloadDone &done);
    MessageRequest box(const QString &title, MessageMode mode, MessageIcon icon, const QString &text,
                       const QString &informative = QString()) const;
    QString text(const char *key) const;

    const Version &version_;
    const LanguageControl &language_;
    UpdateView &view_;
    const QString version_address_;
    const SelfInstall install_;
    const QByteArray public_key_;
    const UpdateTimeouts timeouts_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    ServerVersion update_package_;  // the start-up check's verified offer
    QString new_version_;
    int last_bar_ = -1;
    std::chrono::steady_clock::time_point last_label_{};

    WorkerThread check_;
    WorkerThread query_;
    WorkerThread download_;
};
