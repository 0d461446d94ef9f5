#pragma once

// Version replies for packages made in the test, described and signed as the
// publisher's command does, with a key of the test.

#include "package_signer.h"
#include "update/update_manifest.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

// The description of package for this product and platform.
inline UpdateManifest describe(const QByteArray &package, const QString &file_name, long long version = 9000,
                               int run_mode = 2)
{
    UpdateManifest manifest;
    manifest.product = QString::fromLatin1(UPDATE_PRODUCT);
    manifest.version = version;
    manifest.version_name = QStringLiteral("vkr38xx download tool V0.0.%1").arg(version / 1000 % 1000, 3, 10, QChar('0'));
    manifest.platform = ownPlatform();
    manifest.run_mode = run_mode;
    manifest.file_name = file_name;
    QByteArray copy = package;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    measurePackage(buffer, manifest);
    return manifest;
}

// The whole version reply: version, fileurl, the description and its signature.
inline QByteArray signedReply(const UpdateManifest &manifest, const QString &fileurl, const QByteArray &secret)
{
    return versionReply(manifest, fileurl, signMessage(manifest.canonicalText(), secret));
}
