#include "platform/module_image.h"

#include <QFile>

#include <elf.h>

#include <cstring>

namespace {

template <class Header, class Segment>
bool segmentsWithin(const QByteArray &head, QFile &file, qint64 size, QString &why)
{
    const auto cutShort = [&](quint64 needed) {
        why = QStringLiteral("%1 is cut short: it holds %2 bytes, its header needs %3").arg(file.fileName()).arg(size).arg(needed);
        return false;
    };
    if (head.size() < qsizetype(sizeof(Header)))
        return cutShort(sizeof(Header));
    Header header;
    std::memcpy(&header, head.constData(), sizeof header);
    const quint64 segments_end = quint64(header.e_phoff) + quint64(header.e_phnum) * sizeof(Segment);
    if (segments_end > quint64(size))
        return cutShort(segments_end);
    const quint64 sections_end = quint64(header.e_shoff) + quint64(header.e_shnum) * header.e_shentsize;
    if (sections_end > quint64(size))
        return cutShort(sections_end);
    if (!file.seek(qint64(header.e_phoff)))
        return cutShort(segments_end);
    const QByteArray table = file.read(qint64(header.e_phnum) * qint64(sizeof(Segment)));
    for (int i = 0; i < header.e_phnum; ++i) {
        Segment segment;
        std::memcpy(&segment, table.constData() + i * sizeof(Segment), sizeof segment);
        const quint64 end = quint64(segment.p_offset) + segment.p_filesz;
        if (segment.p_type == PT_LOAD && end > quint64(size))
            return cutShort(end);
    }
    return true;
}

}  // namespace

QString moduleFileName(const QString &module) { return QStringLiteral("lib%1.so").arg(module); }

bool moduleImageIsWhole(const QString &file_name, QString &why)
{
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        return true;  // the loader says why it cannot be read
    const qint64 size = file.size();
    const QByteArray head = file.read(sizeof(Elf64_Ehdr));
    // Anything but an ELF file the loader refuses by itself.
    if (head.size() < EI_NIDENT || std::memcmp(head.constData(), ELFMAG, SELFMAG) != 0)
        return true;
    return head[EI_CLASS] == ELFCLASS64 ? segmentsWithin<Elf64_Ehdr, Elf64_Phdr>(head, file, size, why)
                                        : segmentsWithin<Elf32_Ehdr, Elf32_Phdr>(head, file, size, why);
}
