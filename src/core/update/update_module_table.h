#pragma once

#include "update/app_package.h"
#include "update/update_version.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>

// What the update module (vkr38xx-update) offers: the calls that need the
// network or the zip reader. The tool reaches them through UpdateVersion and
// unzipAppFile, which load the module when first called.
struct UpdateModuleTable {
    static constexpr int VERSION = 1;

    // The client's settings of UpdateVersion.
    struct Client {
        const QByteArray &public_key;
        const UpdateTimeouts &timeouts;
        const std::atomic<bool> *stop;
    };

    // The offer at url, a web address.
    ServerVersion (*get_server_version)(const Client &client, const QUrl &url);
    // The package of a checked description from url, a web address, saved
    // in a new file of directory under file_name, a plain file name.
    DownloadResult (*download_package)(const Client &client, const UpdateManifest &manifest, const QUrl &url,
                                       const QString &directory, const QString &file_name,
                                       const UpdateVersion::Progress &progress);
    UnzipResult (*unzip_app_file)(const QString &zip_path, const QString &target_dir, const QString &program_name);
};

inline constexpr char UPDATE_MODULE[] = "vkr38xx-update";
