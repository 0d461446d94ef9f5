#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

// The publisher's side of package signing: the key pair and the detached
// Ed25519 signature that the tool checks every package against.

struct PublisherKeys {
    QByteArray secret;      // 64 bytes; never leaves the publisher
    QByteArray public_key;  // 32 bytes; built into the tool
};

PublisherKeys makePublisherKeys();
// The public half of a secret key; empty when secret is not one.
QByteArray publicKeyOf(const QByteArray &secret);
// The signature of the whole content of the open file; empty on failure.
QByteArray signPackage(QFileDevice &file, const QByteArray &secret);

// The secret key file: the key in hexadecimal on one line, readable by its
// owner only. Writing never replaces an existing file.
bool writeSecretKeyFile(const QString &path, const QByteArray &secret);
// Empty when the file holds no secret key.
QByteArray readSecretKeyFile(const QString &path);
