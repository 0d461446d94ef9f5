#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <utility>

// What the update server says about the newest version.
struct ServerVersion {
    bool ok = false;
    long long version = -1;
    QString fileurl;  // the package's address
    QByteArray sign;  // the package's signature; empty when the reply has none
};

enum class DownloadError {
    none,
    address,        // not an http(s) address, or no usable file name in it
    no_signature,
    transport,
    status,         // anything but 200
    no_length,
    too_large,
    file,           // the package file could not be written
    truncated,
    overrun,        // more bytes than the announced length
    stalled,
    stopped,
    bad_signature,
};

struct DownloadResult {
    bool ok = false;
    QString path;  // absolute path of the saved package when ok
    DownloadError error = DownloadError::none;
};

struct UpdateTimeouts {
    int query_ms = 10000;  // the whole version query
    int stall_ms = 30000;  // a download with nothing arriving
};

// The update server's client: the version query and the package download.
// Both block the calling thread (a worker) in an event loop of their own, so
// any thread may call them.
class UpdateVersion {
public:
    static constexpr qint64 MAX_PACKAGE_SIZE = qint64(512) << 20;
    static constexpr qint64 MAX_REPLY_SIZE = qint64(64) << 10;
    static constexpr int BLOCK_SIZE = 1024;
    // Called after every block with the announced size and the bytes so far.
    using Progress = std::function<void(qint64 total, qint64 received)>;

    // A set stop flag ends a running query or download early.
    explicit UpdateVersion(QByteArray public_key, UpdateTimeouts timeouts = {}, const std::atomic<bool> *stop = nullptr);

    // GET of the version address; ok when the reply names a version and a package.
    ServerVersion getServerVersion(const QString &address) const;
    // The version, package address and signature of a reply's text.
    static ServerVersion readServerReply(const QString &text);
    // The value after the first "=" that follows the first occurrence of key
    // in line, trimmed; not found without such an "=".
    static std::pair<bool, QString> findImageValue(const QString &line, const QString &key);

    // Streams the package into directory under the last part of its address
    // and keeps it only when sign is the publisher's signature of it. A
    // failed download leaves no file behind and an earlier file of the same
    // name untouched.
    DownloadResult downloadServerVersion(const QString &fileurl, const QString &directory, const QByteArray &sign,
                                         const Progress &progress) const;
    // The last part of the address when it is a plain file name, else empty.
    static QString packageFileName(const QString &fileurl);

private:
    QByteArray public_key_;
    UpdateTimeouts timeouts_;
    const std::atomic<bool> *stop_;
};
