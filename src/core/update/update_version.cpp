#include "update/update_version.h"

#include "update/manifest_check.h"
#include "update/package_signature.h"

#include <QRegularExpression>

#include <map>

namespace {

// Decimal whole number, or -1.
long long wholeNumber(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(text).hasMatch() ? text.toLongLong() : -1;
}

QByteArray sha256Of(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return hex.match(text).hasMatch() ? QByteArray::fromHex(text.toLatin1()) : QByteArray();
}

}  // namespace

UpdateError checkManifest(const UpdateManifest &manifest, const QByteArray &sign, const QByteArray &public_key,
                          const QString &platform)
{
    if (sign.isEmpty())
        return UpdateError::no_signature;
    if (!manifest.isComplete())
        return UpdateError::manifest_incomplete;
    if (!verifySignature(manifest.canonicalText(), sign, public_key))
        return UpdateError::bad_signature;
    if (manifest.product != QLatin1String(UPDATE_PRODUCT))
        return UpdateError::wrong_product;
    if (manifest.platform != platform)
        return UpdateError::wrong_platform;
    return UpdateError::none;
}

// The stop flag is not owned and must live as long as this object.
UpdateVersion::UpdateVersion(QByteArray public_key, UpdateTimeouts timeouts, const std::atomic<bool> *stop)
    : public_key_(std::move(public_key)), timeouts_(timeouts), stop_(stop)
{
}

std::pair<bool, QString> UpdateVersion::findImageValue(const QString &line, const QString &key)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0 || line.left(equals).trimmed() != key)
        return {false, QString()};
    return {true, line.mid(equals + 1).trimmed()};
}

ServerVersion UpdateVersion::readServerReply(const QString &text, const QByteArray &public_key,
                                             const QString &platform)
{
    ServerVersion found;
    std::map<QString, QString> first;  // the first value of every other key
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("version")) {
            if (found.version < 0)
                found.version = wholeNumber(value);
        } else if (key == QLatin1String(manifest_key::SIGN)) {
            if (found.sign.isEmpty())
                found.sign = decodeSignature(value);
        } else {
            first.emplace(key, value);
        }
    }
    const auto field = [&](const char *key) {
        const auto at = first.find(QLatin1String(key));
        return at == first.end() ? QString() : at->second;
    };
    found.fileurl = field("fileurl");
    if (found.version < 0 || found.fileurl.isEmpty())
        return ServerVersion::refused(UpdateError::reply_incomplete);

    UpdateManifest &manifest = found.manifest;
    manifest.product = field(manifest_key::PRODUCT);
    manifest.version = found.version;
    manifest.version_name = field(manifest_key::VERSION_NAME);
    manifest.platform = field(manifest_key::PLATFORM);
    manifest.run_mode = int(wholeNumber(field(manifest_key::RUN_MODE)));
    manifest.file_name = field(manifest_key::FILE_NAME);
    manifest.file_size = wholeNumber(field(manifest_key::FILE_SIZE));
    manifest.sha256 = sha256Of(field(manifest_key::FILE_SHA256));
    const UpdateError error = checkManifest(manifest, found.sign, public_key, platform);
    if (error != UpdateError::none)
        return ServerVersion::refused(error);
    found.ok = true;
    return found;
}
