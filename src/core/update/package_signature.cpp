/*
 * Turns hexadecimal text into key and signature bytes and checks a message against them with
 * libsodium's detached Ed25519 verification.
 */
#include "update/package_signature.h"

#include <QRegularExpression>

#include <sodium.h>

QByteArray publisherPublicKey()
{
    return QByteArray::fromHex(VKR_UPDATE_PUBLIC_KEY);
}

QByteArray decodeSignature(const QString &text)
{
    // fromHex skips characters that are not digits, so the text's form is checked before decoding.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{%1}$").arg(2 * PACKAGE_SIGNATURE_SIZE));
    if (!hex.match(text).hasMatch())
        return {};
    return QByteArray::fromHex(text.toLatin1());
}

bool verifySignature(const QByteArray &message, const QByteArray &signature, const QByteArray &public_key)
{
    // libsodium reads 64 and 32 bytes through bare pointers, so both sizes are checked first.
    // sodium_init returns 1 when it has already run; a negative result is the failure.
    if (signature.size() != PACKAGE_SIGNATURE_SIZE || public_key.size() != PUBLISHER_KEY_SIZE || sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char *>(public_key.constData())) == 0;
}
