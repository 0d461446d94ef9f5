#pragma once

#include "update/update_module_table.h"

// The bodies of the update module's table, built only into the module.
namespace update_module {

ServerVersion getServerVersion(const UpdateModuleTable::Client &client, const QUrl &url);
DownloadResult downloadPackage(const UpdateModuleTable::Client &client, const UpdateManifest &manifest, const QUrl &url,
                               const QString &directory, const QString &file_name,
                               const UpdateVersion::Progress &progress);
UnzipResult unzipAppFile(const QString &zip_path, const QString &target_dir, const QString &program_name);

}  // namespace update_module
