#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

// Update packages carry a detached Ed25519 signature of the publisher; the
// tool holds the publisher's public key and checks every package against it
// before it is unpacked or started.

inline constexpr int PACKAGE_SIGNATURE_SIZE = 64;
inline constexpr int PUBLISHER_KEY_SIZE = 32;

// The publisher's public key built into the tool.
QByteArray publisherPublicKey();
// The signature bytes written as 128 hexadecimal digits; empty when text is
// anything else.
QByteArray decodeSignature(const QString &text);
// Whether the whole content of the open file is signed by public_key. The
// file is mapped, not read into memory.
bool verifyPackageSignature(QFileDevice &file, const QByteArray &signature, const QByteArray &public_key);
