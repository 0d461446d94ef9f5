/*
 * Asks an update server for its newest version and fetches the package it names, using Qt's
 * asynchronous network classes behind blocking calls. Each call builds its own network manager and
 * reply, then sits in a local event loop that ends on completion, on a timer or on the caller's
 * stop flag. A download passes from headers to blocks in a temporary file, then to the signature
 * check, and takes its final name at the very end. The fields of a ServerVersion supply the
 * package address and signature that the download takes as arguments.
 */
#include "update/update_version.h"

#include "update/package_signature.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <memory>

namespace {

// Upper bound, roughly, on how long a set stop flag goes unnoticed.
constexpr int STOP_POLL_MS = 50;

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A request that takes a redirect as the failure it is: only 200 counts.
QNetworkRequest plainRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        // Ends a transfer that is still running, as after a timeout or a stop. The callers declare
        // their loop or transfer after the reply, so those die first and the finished signal sent
        // by abort finds no receiver.
        reply->abort();
        delete reply;
    }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

int statusOf(const QNetworkReply &reply)
{
    // Gives 0 as long as no HTTP answer has arrived, because an invalid QVariant converts to 0;
    // onFinished relies on that.
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    // The wide form keeps characters that the narrow code page could not hold.
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Runs the loop until done() or the stop flag; the flag is polled because it
// is set from another thread.
void runUntil(QEventLoop &loop, const std::atomic<bool> *stop, const std::function<void()> &on_stop)
{
    QTimer poll;
    // Without a flag the timer never starts and the loop ends through the caller's own connections
    // alone.
    if (stop) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stop->load())
                on_stop();
        });
        poll.start(STOP_POLL_MS);
    }
    loop.exec();
}

// One package download: headers checked before anything is written, the body
// streamed into a temporary file beside the package's place.
class PackageTransfer {
public:
    // The reply and the progress callback are kept by reference, so both must outlive this object.
    PackageTransfer(QNetworkReply &reply, const QString &target, const UpdateVersion::Progress &progress,
                    int stall_ms)
        : reply_(reply), target_(target), progress_(progress)
    {
        stall_.setSingleShot(true);
        stall_.setInterval(stall_ms);
    }

    DownloadError run(const std::atomic<bool> *stop)
    {
        // The loop is the context object of these connections, so they vanish together with the
        // transfer. Every way out goes through finish, which sets the result before it quits the
        // loop.
        QObject::connect(&reply_, &QNetworkReply::metaDataChanged, &loop_, [this] { onHeaders(); });
        QObject::connect(&reply_, &QNetworkReply::readyRead, &loop_, [this] { onData(); });
        QObject::connect(&reply_, &QNetworkReply::finished, &loop_, [this] { onFinished(); });
        QObject::connect(&stall_, &QTimer::timeout, &loop_, [this] { fail(DownloadError::stalled); });
        stall_.start();
        runUntil(loop_, stop, [this] { fail(DownloadError::stopped); });
        return error_;
    }

    QTemporaryFile &file() { return file_; }

private:
    void onHeaders()
    {
        // Runs its checks once, although both metaDataChanged and onData lead here; after a
        // failure it does nothing.
        if (started_ || done_)
            return;
        stall_.start();
        // A redirect such as 302 ends here as well, since plainRequest has Qt not follow it.
        if (statusOf(reply_) != 200)
            return fail(DownloadError::status);
        const QVariant length = reply_.header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return fail(DownloadError::no_length);
        total_ = length.toLongLong();
        // A length of exactly 512 MiB, 536870912 bytes, is still accepted.
        if (total_ < 0 || total_ > UpdateVersion::MAX_PACKAGE_SIZE)
            return fail(DownloadError::too_large);
        // For a target "p.bin" this gives a name like "p.bin.Ab12Cd.part" in the same directory,
        // so the later rename stays within one file system.
        file_.setFileTemplate(target_ + QStringLiteral(".XXXXXX.part"));
        if (!file_.open())
            return fail(DownloadError::file);
        started_ = true;
    }

    void onData()
    {
        // Makes sure the length is known and the file open before the first byte is written,
        // whichever signal came first.
        onHeaders();
        if (done_)
            return;
        // Restarted on each arrival, so the limit applies to silence and not to the whole
        // download.
        stall_.start();
        while (reply_.bytesAvailable() > 0) {
            // With 2500 bytes waiting, the loop takes 1024, 1024 and 452 bytes and reports
            // progress after each.
            const QByteArray block = reply_.read(UpdateVersion::BLOCK_SIZE);
            received_ += block.size();
            // Tested before the write, so the file never grows beyond the announced length.
            if (received_ > total_)
                return fail(DownloadError::overrun);
            if (file_.write(block) != block.size())
                return fail(DownloadError::file);
            if (progress_)
                progress_(total_, received_);
        }
    }

    void onFinished()
    {
        if (done_)
            return;
        // Picks up bytes that arrived together with the end. A 200 reply whose connection broke is
        // drained too, so that the checks below judge the full count.
        if (reply_.error() == QNetworkReply::NoError || statusOf(reply_) == 200)
            onData();
        if (done_)
            return;
        // Status 0 means no HTTP answer came at all, which is a transport failure.
        if (!started_)
            return fail(statusOf(reply_) != 0 ? DownloadError::status : DownloadError::transport);
        // Comes before the error test: a connection lost after 600 of 1000 bytes is reported as
        // truncated, not as transport.
        if (received_ < total_)
            return fail(DownloadError::truncated);
        if (reply_.error() != QNetworkReply::NoError)
            return fail(DownloadError::transport);
        // Writes are buffered, so a full disk may show up no earlier than here.
        if (!file_.flush())
            return fail(DownloadError::file);
        finish(DownloadError::none);
    }

    void fail(DownloadError error)
    {
        // The first error wins; a timer or stop poll firing later cannot replace it.
        if (!done_)
            finish(error);
    }

    void finish(DownloadError error)
    {
        done_ = true;
        error_ = error;
        stall_.stop();
        loop_.quit();
    }

    QNetworkReply &reply_;
    const QString target_;
    const UpdateVersion::Progress &progress_;
    QEventLoop loop_;
    QTimer stall_;
    // Deletes its file on destruction unless auto-removal is switched off, which cleans up after
    // each failed download.
    QTemporaryFile file_;
    qint64 total_ = 0;
    qint64 received_ = 0;
    bool started_ = false;
    bool done_ = false;
    DownloadError error_ = DownloadError::none;
};

}  // namespace

// The stop flag is not owned and must live as long as this object.
UpdateVersion::UpdateVersion(QByteArray public_key, UpdateTimeouts timeouts, const std::atomic<bool> *stop)
    : public_key_(std::move(public_key)), timeouts_(timeouts), stop_(stop)
{
}

std::pair<bool, QString> UpdateVersion::findImageValue(const QString &line, const QString &key)
{
    const qsizetype at = line.indexOf(key);
    if (at < 0)
        return {false, QString()};
    const qsizetype equals = line.indexOf(QLatin1Char('='), at + key.size());
    if (equals < 0)
        return {false, QString()};
    return {true, line.mid(equals + 1).trimmed()};
}

ServerVersion UpdateVersion::readServerReply(const QString &text)
{
    ServerVersion found;
    bool have_version = false;
    bool have_url = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!have_version) {
            const auto [ok, value] = findImageValue(line, QStringLiteral("version"));
            bool number = false;
            const long long version = ok ? value.toLongLong(&number, 10) : -1;
            // A value that is no decimal number is passed over, so a later line can still supply
            // the version.
            if (number) {
                found.version = version;
                have_version = true;
            }
        }
        if (!have_url) {
            const auto [ok, value] = findImageValue(line, QStringLiteral("fileurl"));
            if (ok) {
                found.fileurl = value;
                have_url = true;
            }
        }
        // Keeps looking while decodeSignature yields nothing, so an undecodable value does not end
        // the search.
        if (found.sign.isEmpty()) {
            const auto [ok, value] = findImageValue(line, QStringLiteral("sign"));
            if (ok)
                found.sign = decodeSignature(value);
        }
        if (have_version && have_url && !found.sign.isEmpty())
            break;
    }
    // The signature may be missing here; downloadServerVersion then refuses the package because of
    // its length.
    if (!have_version || !have_url)
        return {};
    found.ok = true;
    return found;
}

ServerVersion UpdateVersion::getServerVersion(const QString &address) const
{
    const QUrl url(address);
    if (!isWebAddress(url))
        return {};
    QNetworkAccessManager manager;
    // Declared after the manager and so destroyed before it; the manager is the reply's parent and
    // would otherwise delete it first.
    const Reply reply(manager.get(plainRequest(url)));
    QEventLoop loop;
    bool too_long = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > MAX_REPLY_SIZE) {
            too_long = true;
            loop.quit();
        }
    });
    // Limits the query as a whole, even while data keeps arriving.
    QTimer::singleShot(timeouts_.query_ms, &loop, &QEventLoop::quit);
    runUntil(loop, stop_, [&] { loop.quit(); });
    // An unfinished reply means the timeout or the stop flag ended the loop. The size needs its
    // own test because an oversized reply can also have finished.
    if (!reply->isFinished() || too_long || reply->error() != QNetworkReply::NoError || statusOf(*reply) != 200)
        return {};
    return readServerReply(QString::fromUtf8(reply->readAll()));
}

QString UpdateVersion::packageFileName(const QString &fileurl)
{
    // Without a slash lastIndexOf gives -1 and the whole text is taken.
    const QString name = fileurl.mid(fileurl.lastIndexOf(QLatin1Char('/')) + 1);
    // Backslash and colon could lead out of the directory on Windows. The question mark also
    // refuses an address with a query, such as "p.bin?x=1".
    static const QRegularExpression unsafe(QStringLiteral("[\\\\:*?\"<>|\\x00-\\x1f]"));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(unsafe))
        return {};
    return name;
}

DownloadResult UpdateVersion::downloadServerVersion(const QString &fileurl, const QString &directory,
                                                    const QByteArray &sign, const Progress &progress) const
{
    const QUrl url(fileurl);
    const QString name = packageFileName(fileurl);
    if (!isWebAddress(url) || name.isEmpty())
        return {false, {}, DownloadError::address};
    // Checked before any request, as a signature of the wrong length could never match.
    if (sign.size() != PACKAGE_SIGNATURE_SIZE)
        return {false, {}, DownloadError::no_signature};
    const QString target = QDir(QDir(directory).absolutePath()).filePath(name);

    QNetworkRequest request = plainRequest(url);
    // The announced length must be the length of the bytes that arrive: no
    // compression undone on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkAccessManager manager;
    const Reply reply(manager.get(request));
    PackageTransfer transfer(*reply, target, progress, timeouts_.stall_ms);
    const DownloadError error = transfer.run(stop_);
    if (error != DownloadError::none)
        return {false, {}, error};

    QTemporaryFile &file = transfer.file();
    // Verified under the temporary name, so a rejected package never appears at the target.
    if (!verifyPackageSignature(file, sign, public_key_))
        return {false, {}, DownloadError::bad_signature};
    file.close();
    // A temporary file is the owner's alone; the kept package is an ordinary one.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                        QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    std::error_code moved;
    // Replaces an earlier package of the same name; the error_code form reports failure instead of
    // throwing.
    std::filesystem::rename(fsPath(file.fileName()), fsPath(target), moved);
    if (moved)
        return {false, {}, DownloadError::file};
    // Switched off after the move has succeeded; until then each failing return lets the
    // destructor delete the temporary file.
    file.setAutoRemove(false);
    return {true, target, DownloadError::none};
}
