#pragma once

#include <QByteArray>
#include <QString>

// Update packages are described by a text the publisher signs with Ed25519
// (a detached signature); the tool holds the publisher's public key and
// checks the description before it downloads anything.

inline constexpr int PACKAGE_SIGNATURE_SIZE = 64;
inline constexpr int PUBLISHER_KEY_SIZE = 32;

// The publisher's public key built into the tool.
QByteArray publisherPublicKey();
// The signature bytes written as 128 hexadecimal digits; empty when text is
// anything else.
QByteArray decodeSignature(const QString &text);
// Whether signature is public_key's signature of message.
bool verifySignature(const QByteArray &message, const QByteArray &signature, const QByteArray &public_key);
