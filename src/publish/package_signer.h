#pragma once

#include "update/update_manifest.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The publisher's side of package signing: the key pair, the package's
// description and the detached Ed25519 signature of its canonical text that
// the tool checks before it downloads the package.

struct PublisherKeys {
    QByteArray secret;      // 64 bytes; never leaves the publisher
    QByteArray public_key;  // 32 bytes; built into the tool
};

PublisherKeys makePublisherKeys();
// The public half of a secret key; empty when secret is not one.
QByteArray publicKeyOf(const QByteArray &secret);
// The signature of message; empty on failure.
QByteArray signMessage(const QByteArray &message, const QByteArray &secret);

// The size and SHA-256 of the package read from device; false on a read error.
bool measurePackage(QIODevice &device, UpdateManifest &manifest);
// The version reply for manifest: "version" and "fileurl" first, then the
// description's fields and "sign", one "key=value" line each.
QByteArray versionReply(const UpdateManifest &manifest, const QString &fileurl, const QByteArray &signature);

// The secret key file: the key in hexadecimal on one line, readable by its
// owner only. Writing never replaces an existing file.
bool writeSecretKeyFile(const QString &path, const QByteArray &secret);
// Empty when the file holds no secret key.
QByteArray readSecretKeyFile(const QString &path);
