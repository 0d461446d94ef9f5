/*
 * Makes Ed25519 keys and signatures with libsodium, measures a package and writes the reply that
 * describes it. Keys and signatures are raw bytes between the functions and become hexadecimal in
 * the key file and the reply. The functions that make or use keys call sodium_init() themselves,
 * so callers need no setup. Failures come back as empty values or false. A manifest has to be
 * measured before its canonical text is signed, since size and hash are part of the reply.
 */
#include "package_signer.h"

#include "platform/file_writer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>

#include <sodium.h>

namespace {

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

}  // namespace

PublisherKeys makePublisherKeys()
{
    // sodium_init() returns 1 when it has run before, so just a negative result is a failure.
    if (sodium_init() < 0)
        return {};
    QByteArray public_key(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secret(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(public_key.data()),
                        reinterpret_cast<unsigned char *>(secret.data()));
    // The struct holds the secret first, while crypto_sign_keypair() takes the public key first.
    return {secret, public_key};
}

QByteArray publicKeyOf(const QByteArray &secret)
{
    // libsodium reads a fixed 64 bytes from the pointer, so a shorter array must be refused here.
    if (secret.size() != crypto_sign_SECRETKEYBYTES || sodium_init() < 0)
        return {};
    QByteArray public_key(crypto_sign_PUBLICKEYBYTES, '\0');
    // The second half of an Ed25519 secret key in libsodium's form is the public key, which is
    // copied out.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(public_key.data()), bytes(secret));
    return public_key;
}

QByteArray signMessage(const QByteArray &message, const QByteArray &secret)
{
    if (secret.size() != crypto_sign_SECRETKEYBYTES || sodium_init() < 0)
        return {};
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr, bytes(message),
                         static_cast<unsigned long long>(message.size()), bytes(secret));
    return signature;
}

bool measurePackage(QIODevice &device, UpdateManifest &manifest)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 size = 0;
    while (!device.atEnd()) {
        const QByteArray block = device.read(1 << 20);
        // An empty block before the end is a read error. The manifest is set after the loop, so it
        // keeps its old values then.
        if (block.isEmpty())
            return false;
        size += block.size();
        digest.addData(block);
    }
    manifest.file_size = size;
    manifest.sha256 = digest.result();
    return true;
}

QByteArray versionReply(const UpdateManifest &manifest, const QString &fileurl, const QByteArray &signature)
{
    // The brackets matter: key + '=' would add a number to the pointer instead of joining text.
    const auto line = [](const char *key, const QByteArray &value) { return key + ('=' + value) + '\n'; };
    return line("version", QByteArray::number(manifest.version)) + line("fileurl", fileurl.toUtf8()) +
           line(manifest_key::PRODUCT, manifest.product.toUtf8()) +
           line(manifest_key::VERSION_NAME, manifest.version_name.toUtf8()) +
           line(manifest_key::PLATFORM, manifest.platform.toUtf8()) +
           line(manifest_key::RUN_MODE, QByteArray::number(manifest.run_mode)) +
           line(manifest_key::FILE_NAME, manifest.file_name.toUtf8()) +
           line(manifest_key::FILE_SIZE, QByteArray::number(manifest.file_size)) +
           line(manifest_key::FILE_SHA256, manifest.sha256.toHex()) + line(manifest_key::SIGN, signature.toHex());
}

bool writeSecretKeyFile(const QString &path, const QByteArray &secret)
{
    if (secret.size() != crypto_sign_SECRETKEYBYTES)
        return false;
    // Owner-only from its first byte, and never over a key that is there.
    const QByteArray text = secret.toHex() + '\n';
    return FileWriter::write(path, text.constData(), std::size_t(text.size()), nullptr, FileWriter::Access::Private,
                             FileWriter::Existing::Refuse);
}

QByteArray readSecretKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 256 bytes are read: room for the 128 digits and some white space around them.
    const QByteArray text = file.read(4 * crypto_sign_SECRETKEYBYTES).trimmed();
    const QByteArray secret = QByteArray::fromHex(text);
    // fromHex() skips characters that are no digits, so the bytes are turned back and compared;
    // upper-case digits are accepted.
    if (text.size() != 2 * crypto_sign_SECRETKEYBYTES || secret.size() != crypto_sign_SECRETKEYBYTES ||
        secret.toHex() != text.toLower())
        return {};
    return secret;
}
