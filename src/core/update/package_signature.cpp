/*
 * Decodes the publisher's key and a signature from hexadecimal text and checks a file against them
 * with libsodium. Failures come back as an empty array or false, and an empty array then fails the
 * length test in verifyPackageSignature.
 */
#include "update/package_signature.h"

#include <QFileDevice>
#include <QRegularExpression>

#include <sodium.h>

QByteArray publisherPublicKey()
{
    return QByteArray::fromHex(VKR_UPDATE_PUBLIC_KEY);
}

QByteArray decodeSignature(const QString &text)
{
    // fromHex skips characters that are not hexadecimal digits instead of failing, so the text is
    // matched first. Two digits per byte make 2 * 64 = 128.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{%1}$").arg(2 * PACKAGE_SIGNATURE_SIZE));
    if (!hex.match(text).hasMatch())
        return {};
    return QByteArray::fromHex(text.toLatin1());
}

bool verifyPackageSignature(QFileDevice &file, const QByteArray &signature, const QByteArray &public_key)
{
    // libsodium takes bare pointers and reads fixed lengths, so both sizes must be right before
    // the call. sodium_init returns 1 when it has already run; only a negative result is a
    // failure.
    if (signature.size() != PACKAGE_SIGNATURE_SIZE || public_key.size() != PUBLISHER_KEY_SIZE || sodium_init() < 0)
        return false;
    const qint64 size = file.size();
    static const unsigned char empty = 0;
    // An empty file cannot be mapped, so the check gets a valid pointer with length 0.
    const unsigned char *content = &empty;
    if (size > 0) {
        content = file.map(0, size);
        if (!content)
            return false;
    }
    const bool good = crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                                  content, static_cast<unsigned long long>(size),
                                                  reinterpret_cast<const unsigned char *>(public_key.constData())) == 0;
    if (size > 0)
        file.unmap(const_cast<unsigned char *>(content));
    return good;
}
