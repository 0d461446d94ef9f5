#pragma once

#include "update/update_manifest.h"
#include "update/update_problem.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

// What the update server offers: ok only for a package description signed
// by the publisher, for this product and this platform. Nothing of a reply
// that fails is used.
struct ServerVersion {
    bool ok = false;
    UpdateProblem problem;  // why not, when !ok
    long long version = -1;
    QString fileurl;  // where the package is fetched; not signed, the bytes are
    UpdateManifest manifest;
    QByteArray sign;

    static ServerVersion refused(UpdateError error, int status = 0)
    {
        ServerVersion offer;
        offer.problem = {error, status, {}};
        return offer;
    }
};

struct DownloadResult {
    bool ok = false;
    QString path;  // absolute path of the saved package when ok
    UpdateProblem problem;
};

struct UpdateTimeouts {
    int query_ms = 10000;  // the whole version query
    int stall_ms = 30000;  // a download with nothing arriving
    // The whole download must average at least this rate; it may take the
    // margin on top of what its size takes at that rate.
    qint64 min_bytes_per_s = 32 * 1024;
    int deadline_margin_ms = 60000;

    qint64 deadlineMs(qint64 size) const
    {
        return deadline_margin_ms + size * 1000 / std::max<qint64>(min_bytes_per_s, 1);
    }
};

// The update server's client: the version query and the package download.
// Both block the calling thread (a worker) in an event loop of their own, so
// any thread may call them. What goes over the network is the update
// module's, loaded by the first call that asks a server; without it the
// problem is UpdateError::no_module.
class UpdateVersion {
public:
    static constexpr qint64 MAX_REPLY_SIZE = qint64(64) << 10;
    static constexpr int BLOCK_SIZE = 1024;
    // Called after every block with the announced size and the bytes so far.
    using Progress = std::function<void(qint64 total, qint64 received)>;

    // A set stop flag ends a running query or download early.
    explicit UpdateVersion(QByteArray public_key, UpdateTimeouts timeouts = {}, const std::atomic<bool> *stop = nullptr);

    // GET of the version address, read and checked by readServerReply.
    ServerVersion getServerVersion(const QString &address) const;
    // The offer of a reply's text, checked against public_key, this product
    // and platform. Keys are whole keys: the text before a line's first "=".
    // The first "version" that is a number counts, and the first "sign" that
    // is a signature; of every other key the first line.
    static ServerVersion readServerReply(const QString &text, const QByteArray &public_key,
                                         const QString &platform = ownPlatform());
    // The value after the first "=" of line when the text before it is key,
    // both trimmed; not found otherwise.
    static std::pair<bool, QString> findImageValue(const QString &line, const QString &key);

    // Streams the offered package into a new file of directory named
    // file_name (with a suffix when that name is taken), checking the
    // description's size and SHA-256 on the way. The description's signature
    // is checked again before anything is asked for. A failed download
    // leaves no file behind and every other file untouched.
    DownloadResult downloadServerVersion(const ServerVersion &offer, const QString &directory,
                                         const QString &file_name, const Progress &progress) const;

private:
    QByteArray public_key_;
    UpdateTimeouts timeouts_;
    const std::atomic<bool> *stop_;
};
