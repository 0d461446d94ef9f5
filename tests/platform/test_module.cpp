// A module built as the tool's own are, for the loader's tests.
#include "test_module_table.h"

#include "platform/module_loader.h"

namespace {

int answer() { return 42; }

constexpr TestModuleTable TABLE{answer};

}  // namespace

VKR_MODULE_ENTRY(const char *tool_version, int table_version)
{
    return module_loader::offer(TABLE, tool_version, table_version);
}
