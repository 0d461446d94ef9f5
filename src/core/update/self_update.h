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
    // The download's result function: (ok, saved package, run mode); runs on
    // the download thread.
    using DownloadDone = std::function<void(bool ok, const QString &path, int mode)>;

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

    // The background check of the start: asks whether to update when the
    // server has a newer version, silent otherwise.
    void startCheckUpdate();
    // The version query, on the calling thread.
    ServerVersion queryServer() const;
    // The version query on a thread of its own, for the manual check; done
    // runs there. False when a manual query is running already.
    bool startQuery(std::function<void(const ServerVersion &)> done);

    // Starts downloading package on the download thread; the installing
    // update ends in checkUpdateDownloadResult. False when an update is
    // already running or this copy cannot be replaced.
    bool startUpdate(bool download_only, const ServerVersion &package, DownloadDone done = {});
    // The installing completion: unpack, ask, replace.
    void checkUpdateDownloadResult(bool ok, const QString &path, int mode);
    // Starts the new version, removes the old copy when asked to, and closes the tool.
    void setDelSelfAndRunNew(bool delete_old);
    // The progress window's label and bar for (total, received).
    void setUpdateDlgProgressView(qint64 total, qint64 received);
    // A download-only package's final path: renamed to the server version's
    // display name unless it has it already; never over another file.
    QString finishDownloadOnly(const QString &path, const QString &server_name) const;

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
    ServerVersion update_package_;  // the start-up check's package, with its signature
    QString new_version_;
    int last_bar_ = -1;
    std::chrono::steady_clock::time_point last_label_{};

    WorkerThread check_;
    WorkerThread query_;
    WorkerThread download_;
};
