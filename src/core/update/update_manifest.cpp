#include "update/update_manifest.h"

#include <QRegularExpression>
#include <QSysInfo>

bool isPlainFileName(const QString &name)
{
    static const QRegularExpression refused(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f\\x7f]"));
    return !name.isEmpty() && name.size() <= 200 && !name.startsWith(QLatin1Char('.')) && !name.contains(refused) &&
           name.trimmed() == name;
}

bool isPackageFileName(const QString &name)
{
    return isPlainFileName(name) && name.size() > 4 && name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

QString ownPlatform()
{
#if defined(Q_OS_WIN)
    const QString system = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    const QString system = QStringLiteral("macos");
#else
    const QString system = QSysInfo::kernelType();
#endif
    return system + QLatin1Char('-') + QSysInfo::buildCpuArchitecture();
}

bool UpdateManifest::isComplete() const
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    // The display name ends up in a file name and in the window's texts.
    return word.match(product).hasMatch() && version > 0 && version_name.size() <= 100 && isPlainFileName(version_name) &&
           word.match(platform).hasMatch() && (run_mode == 1 || run_mode == 2) && isPackageFileName(file_name) &&
           file_size > 0 && file_size <= MAX_PACKAGE_SIZE && sha256.size() == 32;
}

QByteArray UpdateManifest::canonicalText() const
{
    QByteArray text = QByteArray(MANIFEST_HEADER) + '\n';
    const auto line = [&](const char *key, const QByteArray &value) { text += key + ('=' + value) + '\n'; };
    line(manifest_key::PRODUCT, product.toUtf8());
    line("version", QByteArray::number(version));
    line(manifest_key::VERSION_NAME, version_name.toUtf8());
    line(manifest_key::PLATFORM, platform.toUtf8());
    line(manifest_key::RUN_MODE, QByteArray::number(run_mode));
    line(manifest_key::FILE_NAME, file_name.toUtf8());
    line(manifest_key::FILE_SIZE, QByteArray::number(file_size));
    line(manifest_key::FILE_SHA256, sha256.toHex());
    return text;
}
