#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The kinds of program file the tool reads.
enum class ProgramFileKind { hex, srec, elf, bin };

struct ProgramFileType {
    ProgramFileKind kind;
    QString name;           // "Intel HEX", "Motorola S-record", ...
    QStringList suffixes;   // lower case, without the dot
};

// Every kind, in the order a file dialog lists them.
const std::vector<ProgramFileType> &programFileTypes();

// An ELF magic number decides whatever the name; otherwise the extension
// (any case) does, and a file of no known extension is raw binary. A file
// named as ELF that lacks the magic number is still ELF, and so refused.
ProgramFileKind programFileKindOf(const QString &path);

// File dialog filters: first all_label over every extension, then one per kind.
QStringList programFileFilters(const QString &all_label);
