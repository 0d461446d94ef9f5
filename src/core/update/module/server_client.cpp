// The update server's client: the version query and the package download.
#include "update/module/update_module_calls.h"

#include "update/download_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Roughly the longest a set stop flag goes unnoticed while the loop is running.
constexpr int STOP_POLL_MS = 50;

// A request that takes a redirect as the failure it is: only 200 counts.
QNetworkRequest plainRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Qt 6 would otherwise follow some redirects by itself; this way a 302 comes back as a status
    // and is refused as one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Aborting a running reply emits finished. In both users below the event loop is declared after
// the reply and so destroyed before it, which cuts the connections before that signal could reach
// them.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        reply->abort();
        delete reply;
    }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Without an HTTP answer the attribute is invalid and converts to 0, so 0 stands for "no status
// received" in the checks below.
int statusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

UpdateProblem problem(UpdateError error, int status = 0)
{
    return {error, status, {}};
}

// Runs the loop until it quits or the stop flag is set; the flag is polled
// because it is set from another thread.
void runUntil(QEventLoop &loop, const std::atomic<bool> *stop, const std::function<void()> &on_stop)
{
    QTimer poll;
    // Without a flag there is nothing to poll, and the loop ends through its other signals.
    // on_stop has to quit the loop itself.
    if (stop) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stop->load())
                on_stop();
        });
        poll.start(STOP_POLL_MS);
    }
    loop.exec();
}

// One package download: headers checked before the file is made, the body
// streamed into it with its size and digest checked on the way.
class PackageTransfer {
public:
    // reply, manifest and progress are kept as references and must outlive the transfer. The two
    // timers differ: stall_ starts anew with each sign of life, deadline_ runs once over the whole
    // download.
    PackageTransfer(QNetworkReply &reply, const UpdateManifest &manifest, const QString &directory,
                    const QString &file_name, const UpdateVersion::Progress &progress, const UpdateTimeouts &timeouts)
        : reply_(reply), manifest_(manifest), directory_(directory), file_name_(file_name), progress_(progress)
    {
        stall_.setSingleShot(true);
        stall_.setInterval(timeouts.stall_ms);
        deadline_.setSingleShot(true);
        // QTimer takes an int, so a deadline beyond INT_MAX milliseconds, about 24.8 days, is cut
        // to that.
        deadline_.setInterval(int(std::min<qint64>(timeouts.deadlineMs(manifest.file_size), INT_MAX)));
    }

    UpdateProblem run(const std::atomic<bool> *stop)
    {
        // Each connection has loop_ as its context, so the handlers run in this thread while the
        // loop does and are dropped along with it.
        QObject::connect(&reply_, &QNetworkReply::metaDataChanged, &loop_, [this] { onHeaders(); });
        QObject::connect(&reply_, &QNetworkReply::readyRead, &loop_, [this] { onData(); });
        QObject::connect(&reply_, &QNetworkReply::finished, &loop_, [this] { onFinished(); });
        QObject::connect(&stall_, &QTimer::timeout, &loop_, [this] { fail(UpdateError::stalled); });
        QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] { fail(UpdateError::deadline); });
        stall_.start();
        deadline_.start();
        runUntil(loop_, stop, [this] { fail(UpdateError::stopped); });
        return problem_;
    }

    QString path() const { return file_.path(); }

private:
    void onHeaders()
    {
        // Headers can be announced more than once, and onData calls this too; started_ makes sure
        // that the file is created a single time.
        if (started_ || done_)
            return;
        stall_.start();
        const int status = statusOf(reply_);
        if (status != 200)
            return fail(UpdateError::status, status);
        // Without a length, as in a chunked reply, the size could not be compared before data is
        // saved.
        const QVariant length = reply_.header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return fail(UpdateError::no_length);
        if (length.toLongLong() != manifest_.file_size)
            return fail(UpdateError::size_mismatch);
        if (!file_.create(directory_, file_name_))
            return fail(UpdateError::file);
        started_ = true;
    }

    void onData()
    {
        // Data may be handled before a header signal was, so the header checks are run here first;
        // once they have passed, the call returns at once.
        onHeaders();
        if (done_)
            return;
        stall_.start();
        while (reply_.bytesAvailable() > 0) {
            const QByteArray block = reply_.read(UpdateVersion::BLOCK_SIZE);
            received_ += block.size();
            // Counted before writing, so bytes beyond the manifest's size do not reach the file.
            if (received_ > manifest_.file_size)
                return fail(UpdateError::size_mismatch);
            if (!file_.write(block))
                return fail(UpdateError::file);
            // The digest takes in exactly the blocks that were written, in the same order, so the
            // file need not be read again.
            digest_.addData(block);
            if (progress_)
                progress_(manifest_.file_size, received_);
        }
    }

    void onFinished()
    {
        if (done_)
            return;
        const int status = statusOf(reply_);
        // With status 200 the remaining bytes are taken even after an error, so a connection cut
        // at 600 of 1000 bytes is reported as truncated and not as a general transport failure.
        if (reply_.error() == QNetworkReply::NoError || status == 200)
            onData();
        if (done_)
            return;
        // The headers were not accepted: a 404 is reported with its status, while 0 means that no
        // HTTP answer came.
        if (!started_)
            return status != 0 ? fail(UpdateError::status, status) : fail(UpdateError::transport);
        if (received_ < manifest_.file_size)
            return fail(UpdateError::truncated);
        if (reply_.error() != QNetworkReply::NoError)
            return fail(UpdateError::transport);
        // Compared before the commit, because an uncommitted download leaves no file: a package
        // with the wrong digest does not appear under its name.
        if (digest_.result() != manifest_.sha256)
            return fail(UpdateError::hash_mismatch);
        if (!file_.commit())
            return fail(UpdateError::file);
        finish({});
    }

    void fail(UpdateError error, int status = 0)
    {
        // The first outcome stands. A timer or signal that fires after it cannot replace it.
        if (!done_)
            finish(problem(error, status));
    }

    void finish(UpdateProblem result)
    {
        // Set before the loop quits, so handlers still called after this return without doing
        // anything.
        done_ = true;
        problem_ = std::move(result);
        stall_.stop();
        deadline_.stop();
        loop_.quit();
    }

    QNetworkReply &reply_;
    const UpdateManifest &manifest_;
    const QString directory_;
    const QString file_name_;
    const UpdateVersion::Progress &progress_;
    QEventLoop loop_;
    QTimer stall_;
    QTimer deadline_;
    NewDownloadFile file_;
    QCryptographicHash digest_{QCryptographicHash::Sha256};
    qint64 received_ = 0;
    bool started_ = false;
    bool done_ = false;
    UpdateProblem problem_;
};

}  // namespace

// The loop ends when the reply finishes, grows too long, times out or is stopped. The flags and
// isFinished tell these apart afterwards, with a stop taking precedence over the others.
ServerVersion update_module::getServerVersion(const UpdateModuleTable::Client &client, const QUrl &url)
{
    QNetworkAccessManager manager;
    const Reply reply(manager.get(plainRequest(url)));
    QEventLoop loop;
    bool too_long = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > UpdateVersion::MAX_REPLY_SIZE) {
            too_long = true;
            loop.quit();
        }
    });
    // Covers the query as a whole; arriving data does not extend it. Its context is the loop, so
    // it cannot fire after the loop is gone.
    QTimer::singleShot(client.timeouts.query_ms, &loop, &QEventLoop::quit);
    bool stopped = false;
    runUntil(loop, client.stop, [&] {
        stopped = true;
        loop.quit();
    });
    if (stopped)
        return ServerVersion::refused(UpdateError::stopped);
    if (too_long)
        return ServerVersion::refused(UpdateError::reply_incomplete);
    if (!reply->isFinished())
        return ServerVersion::refused(UpdateError::timed_out);
    const int status = statusOf(*reply);
    // Checked before the reply's error, since Qt reports a 404 as an error too and the status
    // would be lost in a plain transport problem.
    if (status != 0 && status != 200)
        return ServerVersion::refused(UpdateError::status, status);
    if (reply->error() != QNetworkReply::NoError || status != 200)
        return ServerVersion::refused(UpdateError::transport);
    return UpdateVersion::readServerReply(QString::fromUtf8(reply->readAll()), client.public_key);
}

DownloadResult update_module::downloadPackage(const UpdateModuleTable::Client &client, const UpdateManifest &manifest,
                                              const QUrl &url, const QString &directory, const QString &file_name,
                                              const UpdateVersion::Progress &progress)
{
    QNetworkRequest request = plainRequest(url);
    // The announced length must be the length of the bytes that arrive: no
    // compression undone on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkAccessManager manager;
    const Reply reply(manager.get(request));
    PackageTransfer transfer(*reply, manifest, QDir(directory).absolutePath(), file_name, progress, client.timeouts);
    const UpdateProblem failed = transfer.run(client.stop);
    if (failed.error != UpdateError::none)
        return {false, {}, failed};
    return {true, transfer.path(), {}};
}
