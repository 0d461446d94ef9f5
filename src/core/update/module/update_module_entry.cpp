// The update module's entry: the network client and the package unpacking.
#include "update/module/update_module_calls.h"

#include "platform/module_loader.h"

namespace {

constexpr UpdateModuleTable TABLE{update_module::getServerVersion, update_module::downloadPackage,
                                  update_module::unzipAppFile};

}  // namespace

VKR_MODULE_ENTRY(const char *tool_version, int table_version)
{
    return module_loader::offer(TABLE, tool_version, table_version);
}
