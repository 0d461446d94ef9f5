#pragma once

#include <QByteArray>
#include <QString>

// The package description the publisher signs: what the package is for and
// exactly which bytes it is. The version reply carries its fields as lines of
// their own beside "version" and "fileurl", and its signature as "sign".

// The product the tool asks the update server about.
inline constexpr char UPDATE_PRODUCT[] = "VKR386xDldTool";

// The reply keys of the description's fields beside "version", and of its signature.
namespace manifest_key {
inline constexpr char PRODUCT[] = "product";
inline constexpr char VERSION_NAME[] = "version_name";
inline constexpr char PLATFORM[] = "platform";
inline constexpr char RUN_MODE[] = "run_mode";
inline constexpr char FILE_NAME[] = "file_name";
inline constexpr char FILE_SIZE[] = "file_size";
inline constexpr char FILE_SHA256[] = "file_sha256";
inline constexpr char SIGN[] = "sign";
}  // namespace manifest_key

// The first line of the signed text: a signature made for anything else
// never verifies as a package description.
inline constexpr char MANIFEST_HEADER[] = "vkr38xx-update-manifest 1";

inline constexpr qint64 MAX_PACKAGE_SIZE = qint64(512) << 20;

struct UpdateManifest {
    QString product;
    long long version = -1;
    QString version_name;  // the version's display name, at most 100 characters
    QString platform;      // ownPlatform() of the copies it is for
    int run_mode = 0;      // 1 a single-file program, 2 a program folder
    QString file_name;     // the name the package is saved under
    qint64 file_size = -1;
    QByteArray sha256;     // 32 bytes

    // Every field present and of its form.
    bool isComplete() const;
    // The signed text: the header, then one "key=value" line per field in a
    // fixed order, each ending in a line feed.
    QByteArray canonicalText() const;
};

// The platform this tool is built for, as manifests name it ("linux-x86_64").
QString ownPlatform();

// A name a file may be created under in the download folder: no folder
// parts, no leading point, no characters a file system refuses, at most 200
// characters.
bool isPlainFileName(const QString &name);
// A package name: a plain file name ending in ".zip".
bool isPackageFileName(const QString &name);
