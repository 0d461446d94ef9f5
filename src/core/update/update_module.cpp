// The calls of the update module, loaded when first needed: the network and
// the zip reader are loaded only by a run that asks a server. What is refused
// before anything is asked never loads it.
#include "update/update_module_table.h"

#include "platform/module_loader.h"
#include "update/manifest_check.h"

namespace {

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

UpdateProblem problem(UpdateError error)
{
    return {error, 0, {}};
}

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
    const QUrl url(address);
    if (!isWebAddress(url))
        return ServerVersion::refused(UpdateError::address);
    ServerVersion refused;
    const UpdateModuleTable *module = updateModule(refused.problem);
    return module ? module->get_server_version({public_key_, timeouts_, stop_}, url) : refused;
}

DownloadResult UpdateVersion::downloadServerVersion(const ServerVersion &offer, const QString &directory,
                                                    const QString &file_name, const Progress &progress) const
{
    if (!offer.ok)
        return {false, {}, offer.problem.error == UpdateError::none ? problem(UpdateError::no_signature) : offer.problem};
    const UpdateError error = checkManifest(offer.manifest, offer.sign, public_key_, ownPlatform());
    if (error != UpdateError::none)
        return {false, {}, problem(error)};
    const QUrl url(offer.fileurl);
    if (!isWebAddress(url))
        return {false, {}, problem(UpdateError::address)};
    if (!isPlainFileName(file_name))
        return {false, {}, problem(UpdateError::file)};
    DownloadResult failed;
    const UpdateModuleTable *module = updateModule(failed.problem);
    return module ? module->download_package({public_key_, timeouts_, stop_}, offer.manifest, url, directory,
                                             file_name, progress)
                  : failed;
}

UnzipResult unzipAppFile(const QString &zip_path, const QString &target_dir, const QString &program_name)
{
    UnzipResult failed;
    const UpdateModuleTable *module = updateModule(failed.problem);
    return module ? module->unzip_app_file(zip_path, target_dir, program_name) : failed;
}
