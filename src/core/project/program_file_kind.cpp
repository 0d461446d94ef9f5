/*
 * Tells which kind of program file a path holds and builds the filters for a file dialog. Both
 * jobs read one table of kinds, so a suffix added there is recognised and offered in the dialog
 * together.
 */
#include "project/program_file_kind.h"

#include "project/elf_file.h"

#include <QFile>
#include <QFileInfo>

const std::vector<ProgramFileType> &programFileTypes()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const std::vector<ProgramFileType> types = {
        {ProgramFileKind::bin, QStringLiteral("Binary"), {QStringLiteral("bin")}},
        {ProgramFileKind::hex, QStringLiteral("Intel HEX"), {QStringLiteral("hex")}},
        {ProgramFileKind::elf, QStringLiteral("ELF"),
         {QStringLiteral("elf"), QStringLiteral("axf"), QStringLiteral("out")}},
        {ProgramFileKind::srec, QStringLiteral("Motorola S-record"),
         {QStringLiteral("s19"), QStringLiteral("s28"), QStringLiteral("s37"), QStringLiteral("srec"),
          QStringLiteral("mot")}},
    };
    return types;
}

ProgramFileKind programFileKindOf(const QString &path)
{
    QFile file(path);
    // isFile() comes first so that a directory or pipe is not opened; an unreadable file falls
    // through to its suffix.
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(ElfFile::MAGIC_SIZE);
        if (ElfFile::hasMagic(reinterpret_cast<const std::uint8_t *>(head.constData()),
                              static_cast<std::size_t>(head.size())))
            return ProgramFileKind::elf;
    }
    // Just the text after the last dot counts: app.v2.HEX gives hex.
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const ProgramFileType &type : programFileTypes()) {
        if (type.suffixes.contains(suffix))
            return type.kind;
    }
    return ProgramFileKind::bin;
}

QStringList programFileFilters(const QString &all_label)
{
    QStringList all;
    QStringList filters;
    for (const ProgramFileType &type : programFileTypes()) {
        QStringList patterns;
        for (const QString &suffix : type.suffixes)
            patterns << QStringLiteral("*.") + suffix;
        all << patterns;
        // The two-argument arg() fills both places in one pass, so a percent sign in a name stays
        // as it is.
        filters << QStringLiteral("%1 (%2)").arg(type.name, patterns.join(' '));
    }
    filters.prepend(QStringLiteral("%1 (%2)").arg(all_label, all.join(' ')));
    return filters;
}
