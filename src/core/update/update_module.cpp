// The calls of the update module, loaded when first needed: the network and
// the zip reader are loaded only by a run that checks for updates.
#include "update/update_module_table.h"

#include "platform/module_loader.h"

namespace {

// The module's table, or null with the problem that names why not.
const UpdateModuleTable *updateModule(UpdateProblem &problem)
{
    QString reason;
    const auto *table = module_loader::load<UpdateModuleTable>(QString::fromLatin1(UPDATE_MODULE), &reason);
    if (!table)
        problem = {UpdateError::no_module, 0, reason};
    return table;
}

}  // namespace

ServerVersion UpdateVersion::getServerVersion(const QString &address) const
{
    ServerVersion refused;
    const UpdateModuleTable *module = updateModule(refused.problem);
    return module ? module->get_server_version({public_key_, timeouts_, stop_}, address) : refused;
}

DownloadResult UpdateVersion::downloadServerVersion(const ServerVersion &offer, const QString &directory,
                                                    const QString &file_name, const Progress &progress) const
{
    DownloadResult failed;
    const UpdateModuleTable *module = updateModule(failed.problem);
    return module ? module->download_server_version({public_key_, timeouts_, stop_}, offer, directory, file_name,
                                                    progress)
                  : failed;
}

UnzipResult unzipAppFile(const QString &zip_path, const QString &target_dir, const QString &program_name)
{
    UnzipResult failed;
    const UpdateModuleTable *module = updateModule(failed.problem);
    return module ? module->unzip_app_file(zip_path, target_dir, program_name) : failed;
}
