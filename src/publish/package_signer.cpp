/*
 * Makes Ed25519 key pairs with libsodium, signs files with them and keeps the secret key as a line
 * of hexadecimal text. Each function that calls libsodium initialises it first, so they can be
 * called in any order, and failure shows as an empty result.
 */
#include "package_signer.h"

#include <QFile>
#include <QFileDevice>

#include <sodium.h>

namespace {

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

}  // namespace

PublisherKeys makePublisherKeys()
{
    if (sodium_init() < 0)
        return {};
    QByteArray public_key(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secret(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(public_key.data()),
                        reinterpret_cast<unsigned char *>(secret.data()));
    return {secret, public_key};
}

QByteArray publicKeyOf(const QByteArray &secret)
{
    if (secret.size() != crypto_sign_SECRETKEYBYTES || sodium_init() < 0)
        return {};
    QByteArray public_key(crypto_sign_PUBLICKEYBYTES, '\0');
    // A libsodium secret key carries its public key in its second half, so this extracts it
    // without recomputing.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(public_key.data()), bytes(secret));
    return public_key;
}

QByteArray signPackage(QFileDevice &file, const QByteArray &secret)
{
    if (secret.size() != crypto_sign_SECRETKEYBYTES || sodium_init() < 0)
        return {};
    const qint64 size = file.size();
    static const unsigned char empty = 0;
    // An empty file has nothing to map, so a dummy byte gives a valid pointer while the signed
    // length stays 0.
    const unsigned char *content = size > 0 ? file.map(0, size) : &empty;
    if (!content)
        return {};
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr, content,
                         static_cast<unsigned long long>(size), bytes(secret));
    if (size > 0)
        file.unmap(const_cast<unsigned char *>(content));
    return signature;
}

bool writeSecretKeyFile(const QString &path, const QByteArray &secret)
{
    QFile file(path);
    // NewOnly makes the open fail when the file exists, which protects an earlier key.
    if (secret.size() != crypto_sign_SECRETKEYBYTES || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // Narrowed before the key is written into it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const QByteArray text = secret.toHex() + '\n';
    // Written data is buffered, so a full disk may show only at the flush.
    return file.write(text) == text.size() && file.flush();
}

QByteArray readSecretKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(4 * crypto_sign_SECRETKEYBYTES).trimmed();
    const QByteArray secret = QByteArray::fromHex(text);
    // fromHex skips characters that are not hexadecimal, so encoding the key again and comparing
    // exposes them. Upper-case digits are accepted.
    if (text.size() != 2 * crypto_sign_SECRETKEYBYTES || secret.size() != crypto_sign_SECRETKEYBYTES ||
        secret.toHex() != text.toLower())
        return {};
    return secret;
}
