#pragma once

#include <QString>
#include <QStringList>

#include <cstring>

// Marks a module's entry: vkr_module_table(tool_version, table_version).
#if defined(_WIN32)
#define VKR_MODULE_ENTRY extern "C" __declspec(dllexport) const void *vkr_module_table
#else
#define VKR_MODULE_ENTRY extern "C" __attribute__((visibility("default"))) const void *vkr_module_table
#endif

// Parts of the tool built as modules of their own and loaded when first used,
// so that the libraries only they need (the network, the zip reader, the
// charts) are not loaded at every start of the window.
//
// A module exports one C function, MODULE_ENTRY, that gives its table of
// functions for the tool version and table layout asked for, or null when it
// was built for another. A module stays loaded for the life of the process.
namespace module_loader {

constexpr char MODULE_ENTRY[] = "vkr_module_table";
using Entry = const void *(*)(const char *tool_version, int table_version);

// The table of the named module (its file name without prefix or suffix),
// or null with the reason in error. Safe to call from any thread.
const void *loadTable(const QString &module, int table_version, QString *error = nullptr);

template <class Table>
const Table *load(const QString &module, QString *error = nullptr)
{
    return static_cast<const Table *>(loadTable(module, Table::VERSION, error));
}

// Where modules are looked for, in order: beside the program, in the
// installed module folder, then, for a program of the build tree, the tree's
// module folder.
QStringList moduleDirs(const QString &program_dir);

// Looks only in dirs from now on, and again for modules already found (a
// test's module folder, or an empty one); no dirs restores the default.
void searchOnlyIn(const QStringList &dirs);

// A module's answer to its entry: its table when the tool and the layout
// asked for are the ones it was built with.
template <class Table>
const void *offer(const Table &table, const char *tool_version, int table_version)
{
    return std::strcmp(tool_version, VKR_TOOL_VERSION) == 0 && table_version == Table::VERSION ? &table : nullptr;
}

}  // namespace module_loader
