#include "project/program.h"

#include "project/bin_file.h"
#include "project/elf_file.h"
#include "project/hex_file.h"
#include "project/program_crc.h"
#include "project/program_file_kind.h"
#include "project/project_param.h"
#include "project/srec_file.h"
#include "platform/file_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// Seconds since the epoch with milliseconds as the fraction; empty when the path is not an
// existing regular file.
std::optional<double> modificationTime(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return info.lastModified().toMSecsSinceEpoch() / 1000.0;
}

// A file's bytes, and where it says they go when it says so.
struct FileImage {
    bool ok = false;
    bool addressed = false;
    std::int64_t start = 0;
    Bytes data;
    QString reason;
};

template <class Load>
FileImage addressedImage(Load &load, const QString &reason, std::int64_t line = 0, std::int64_t first_line = 0)
{
    FileImage image;
    image.ok = load.ok;
    image.addressed = true;
    image.start = load.start;
    image.data = std::move(load.data);
    if (!load.ok && first_line > 0)
        image.reason = QStringLiteral("%1 (lines %2 and %3)").arg(reason).arg(first_line).arg(line);
    else if (!load.ok)
        image.reason = line > 0 ? QStringLiteral("%1 (line %2)").arg(reason).arg(line) : reason;
    return image;
}

FileImage readImage(const QString &path)
{
    switch (programFileKindOf(path)) {
    case ProgramFileKind::hex: {
        HexLoad load = HexFile::loadFile(path, 0xFF);
        return addressedImage(load, HexFile::errorText(load.error), load.line, load.first_line);
    }
    case ProgramFileKind::srec: {
        SrecLoad load = SrecFile::loadFile(path, 0xFF);
        return addressedImage(load, SrecFile::errorText(load.error), load.line, load.first_line);
    }
    case ProgramFileKind::elf: {
        ElfLoad load = ElfFile::loadFile(path, 0xFF);
        return addressedImage(load, ElfFile::errorText(load.error));
    }
    case ProgramFileKind::bin:
        break;
    }
    BinLoad load = BinFile::loadFile(path);
    FileImage image;
    image.ok = load.ok;
    image.data = std::move(load.data);
    if (!load.ok)
        image.reason = QStringLiteral("the file cannot be read or is larger than any chip's flash");
    return image;
}

} // namespace

// Each field is taken on its own: size does not resize the data, and data do not update size. A
// name goes through setName and so also sets or clears the time and extension.
void Program::setParam(const ProgramParam &param)
{
    if (param.name)
        setName(*param.name);
    if (param.addr && inWord(*param.addr))
        addr_ = *param.addr;
    if (param.size && inWord(*param.size))
        size_ = *param.size;
    if (param.crc && inWord(*param.crc))
        crc_ = static_cast<std::uint32_t>(*param.crc);
    if (param.crc32 && inWord(*param.crc32))
        crc32_ = static_cast<std::uint32_t>(*param.crc32);
    if (param.data)
        data_ = *param.data;
    // The lower bound of 1 matters because getPaddingSize divides by the alignment.
    if (param.align && inWord(*param.align, 1))
        align_ = *param.align;
    if (param.def && *param.def >= 0 && *param.def <= 255)
        def_ = static_cast<std::uint8_t>(*param.def);
}

bool Program::setName(const QString &path)
{
    const std::optional<double> time = modificationTime(path);
    if (!time) {
        name_.clear();
        mt_ = 0.0;
        fmt_.clear();
        return false;
    }
    const QFileInfo info(path);
    mt_ = *time;
    fmt_ = info.suffix().isEmpty() ? QString() : "." + info.suffix().toLower();
    name_ = QDir::cleanPath(QDir::current().relativeFilePath(info.absoluteFilePath()));
    return true;
}

QString Program::getAbsName() const
{
    // The relative name is resolved against the working directory at the time of the call.
    return name_.isEmpty() ? QString() : QFileInfo(name_).absoluteFilePath();
}

std::int64_t Program::getPaddingSize() const
{
    if (size_ == 0)
        return 0;
    // The end address is aligned, not the size: address 0x102 with 5 bytes ends at 0x107, so an
    // alignment of 4 needs 1 byte of padding.
    const std::int64_t rest = (addr_ + size_) % align_;
    return rest > 0 ? align_ - rest : 0;
}

std::int64_t Program::getAlignSize() const
{
    return size_ == 0 ? 0 : size_ + getPaddingSize();
}

Bytes Program::getAlignData() const
{
    if (size_ == 0)
        return {};
    Bytes out;
    const std::size_t total = data_.size() + static_cast<std::size_t>(getPaddingSize());
    out.reserve(total);
    out.assign(data_.begin(), data_.end());
    out.resize(total, def_);
    return out;
}

bool Program::resetProgramCrc()
{
    if (size_ == 0)
        return false;
    // Padding is summed and fed to the CRC in pieces rather than copied out.
    const std::int64_t padding = getPaddingSize();
    // Must match calcProgramCrc, where a zero byte counts 256: three padding bytes add 765 for
    // 0xFF and 768 for 0x00.
    const std::uint32_t fill_weight = def_ == 0 ? 256u : def_;
    crc_ = ProgramCrc::calcProgramCrc(data_) + static_cast<std::uint32_t>(padding) * fill_weight;

    const Bytes fill(static_cast<std::size_t>(std::min<std::int64_t>(padding, 4096)), def_);
    // The head step starts the CRC, the middle steps carry its raw register on, and the end step
    // applies the final inversion. The result equals one CRC over getAlignData().
    std::uint32_t crc = ProgramCrc::calcProgramCrc32(data_, 0, CRC32_STEP_HEAD);
    for (std::int64_t left = padding; left > 0;) {
        // A padding of 10000 bytes is fed as 4096, 4096 and 1808, all from the same fill buffer.
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(left, 4096));
        crc = ProgramCrc::calcProgramCrc32(fill.data(), piece, crc, CRC32_STEP_MID);
        left -= static_cast<std::int64_t>(piece);
    }
    crc32_ = ProgramCrc::calcProgramCrc32(Bytes(), crc, CRC32_STEP_END);
    return true;
}

int Program::isProgram() const
{
    if (size_ == 0)
        return 0;
    return name_.isEmpty() ? 2 : 1;
}

ProgramLoad Program::loadProgramFile(const QString &path, std::int64_t addr)
{
    ProgramLoad result;
    if (addr > WORD_MAX) {
        clear();
        result.reason = QStringLiteral("the address lies above 4 GiB");
        return result;
    }
    // reloadProgramFile passes name_ itself as path, so path must not be used after clear(), which
    // empties it.
    FileImage image = readImage(path);
    if (!image.ok) {
        clear();
        result.reason = image.reason;
        return result;
    }
    if (addr >= 0)
        addr_ = addr;
    // The size has to be taken before the data are moved out of the image.
    size_ = static_cast<std::int64_t>(image.data.size());
    data_ = std::move(image.data);
    result.ok = true;
    // An address found in the file is only reported; it does not change addr_, so the caller
    // decides whether to use it.
    result.start = image.addressed ? image.start : addr_;
    result.size = size_;
    return result;
}

ProgramReload Program::reloadProgramFile()
{
    ProgramReload result;
    if (isProgram() != 1)
        return result;
    const std::optional<double> time = modificationTime(name_);
    if (!time)
        return result;
    // From here ok only says that the file's time could be read; whether a new load worked is in
    // result.load.ok.
    result.ok = true;
    // Any difference counts, so a file replaced by an older one is loaded again too.
    if (*time == mt_)
        return result;
    result.changed = true;
    result.load = loadProgramFile(name_, addr_);
    return result;
}

bool Program::saveToBinFile() const
{
    if (name_.isEmpty())
        return false;
    const QFileInfo source(getAbsName());
    if (source.suffix().compare("bin", Qt::CaseInsensitive) == 0)
        return false;
    const QString target = source.absolutePath() + "/" + source.completeBaseName() + ".bin";
    // A link or a case-folding file system may still make the target the source.
    const QFileInfo target_info(target);
    if (target_info.exists() && target_info.canonicalFilePath() == source.canonicalFilePath())
        return false;
    return FileWriter::write(target, data_);
}
