/*
 * Checks a download by reading the chip again and comparing it with what the project should have
 * written. readBackRanges() turns the programs and the active MAC into ranges of expected bytes;
 * readBackVerify() then fills in each range's read bytes block by block, logs a line for it and
 * finally logs one verdict. The expected MAC has to be captured before the project's MAC advances,
 * or be passed in separately, otherwise the comparison uses the next value.
 */
#include "chip/read_back.h"

#include "chip/fun_control.h"
#include "chip/operation_view.h"
#include "fun/function.h"
#include "fun/hex_text.h"
#include "kestrel/kestrel2_control.h"
#include "project/project.h"

#include <algorithm>

Bytes macValue(const Mac &mac)
{
    const Bytes &data = mac.getData();
    // A negative size counts as zero, and a size beyond the data is cut to it: 7 bytes of data
    // with size 6 give the first 6.
    const auto size = std::min<std::size_t>(data.size(), static_cast<std::size_t>(std::max(mac.getSize(), 0)));
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
}

bool setMacValue(Mac &mac, const Bytes &value)
{
    Bytes data = mac.getData();
    if (value.size() != macValue(mac).size())
        return false;
    // Only the leading bytes are replaced; data beyond the MAC's size goes back unchanged. The
    // length check above keeps the copy inside the buffer.
    std::copy(value.begin(), value.end(), data.begin());
    return mac.setData(data);
}

std::vector<ReadBackRange> readBackRanges(const Project &project)
{
    return readBackRanges(project, project.mac);
}

std::vector<ReadBackRange> readBackRanges(const Project &project, const Mac &mac)
{
    std::vector<ReadBackRange> ranges;
    int n = 0;
    for (const Program &program : project.program.pg())
        ranges.push_back({QStringLiteral("Program %1 (%2)").arg(++n).arg(program.name()), FLASH_AREA,
                          static_cast<std::uint32_t>(program.addr()), program.getAlignData(), std::nullopt});
    // A MAC that is not both selected and enabled adds no range. An area other than INFO_AREA is
    // read back as flash.
    if (mac.isSelect() && mac.isEnable())
        ranges.push_back({QStringLiteral("MAC"), mac.getArea() == INFO_AREA ? INFO_AREA : FLASH_AREA,
                          static_cast<std::uint32_t>(mac.getAddr()), macValue(mac), std::nullopt});
    return ranges;
}

namespace {

// "0x" and upper-case hex, zero-padded to digits, as the command line writes numbers.
QString hexNumber(long long value, int digits = 0)
{
    // Upper-casing covers the digits alone, so the prefix stays lower case: 3072 with 6 digits
    // gives 0x000C00.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

std::optional<Bytes> readChip(Kestrel2Control &kestrel, int area, std::uint32_t address, std::size_t size,
                              const std::function<void(std::size_t)> &progress)
{
    Bytes all;
    all.reserve(size);
    // The stop request is looked at before each block, so a stop takes effect between two reads. A
    // size of zero returns empty data without reading the chip.
    while (all.size() < size) {
        if (kestrel.isStop())
            return std::nullopt;
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(FunControl::FLASH_READ_CHUNK, size - all.size()));
        const auto part = kestrel.normal.readChipFlash(address + static_cast<std::uint32_t>(all.size()), n, area,
                                                       static_cast<int>(n) + 1000);
        // A reply of another length than asked for fails the whole range, and the blocks already
        // read are dropped.
        if (!part || part->size() != n)
            return std::nullopt;
        all.insert(all.end(), part->begin(), part->end());
        if (progress)
            progress(all.size());
    }
    return all;
}

QString resultLine(const ReadBackRange &range)
{
    const QString where = QStringLiteral("%1 %2 - %3")
                              .arg(range.area == INFO_AREA ? QStringLiteral("INFO") : QStringLiteral("flash"),
                                   hexNumber(range.address, 6), hexNumber(qsizetype(range.data.size())));
    QString line = Function::getHtmlStr(range.what.toHtmlEscaped(), COLOR_HEAD) + QStringLiteral(" [") + where
                   + QStringLiteral("]: ");
    if (range.what == QLatin1String("MAC") && range.read)
        line += spacedHex(*range.read) + QStringLiteral(" ");
    line += !range.read       ? Function::getHtmlStr(QStringLiteral("read failed"), COLOR_FAIL)
            : range.matches() ? Function::getHtmlStr(QStringLiteral("matches"), COLOR_SUCCESS)
                              : Function::getHtmlStr(QStringLiteral("differs"), COLOR_FAIL);
    return line;
}

} // namespace

ReadBackOutcome readBackVerify(Kestrel2Control &kestrel, std::vector<ReadBackRange> &ranges, OperationView &view,
                               const ReadBackProgress &progress)
{
    std::size_t total = 0;
    for (const ReadBackRange &range : ranges)
        total += range.data.size();
    std::size_t before = 0;
    const auto range_progress = [&](std::size_t done) { progress(before + done, total); };
    bool differs = false;
    bool unreadable = false;
    for (ReadBackRange &range : ranges) {
        // An empty progress callback is passed on as none, because range_progress would otherwise
        // call an empty function, which throws.
        range.read = readChip(kestrel, range.area, range.address, range.data.size(),
                              progress ? std::function<void(std::size_t)>(range_progress) : nullptr);
        // Advanced even when the read failed, so the next range starts at its right offset: after
        // a 4096-byte program, a 6-byte MAC ends at 4102 of 4102.
        before += range.data.size();
        // A stopped operation ends here, with no verdict.
        if (kestrel.isStop())
            return ReadBackOutcome::Stopped;
        // Both flags are gathered over the ranges before the verdict, and a proven difference
        // outranks a failed read: one differing and one unreadable range give Differs.
        unreadable = unreadable || !range.read;
        differs = differs || (range.read && !range.matches());
        view.setLogView(resultLine(range), false);
    }
    // A range that could not be read says nothing about the chip: no verdict on it.
    const ReadBackOutcome outcome = differs      ? ReadBackOutcome::Differs
                                    : unreadable ? ReadBackOutcome::Unreadable
                                                 : ReadBackOutcome::Matches;
    switch (outcome) {
    case ReadBackOutcome::Matches:
        view.setLogView(Function::getHtmlStr(QStringLiteral("Verify: the chip holds the project"), COLOR_SUCCESS, 3, true), false);
        break;
    case ReadBackOutcome::Differs:
        view.setLogView(Function::getHtmlStr(QStringLiteral("Verify: the chip does not hold the project"), COLOR_FAIL, 3, true),
                        false);
        break;
    default:
        view.setLogView(Function::getHtmlStr(QStringLiteral("Verify: could not verify, the chip could not be read back"),
                                             COLOR_FAIL, 3, true),
                        false);
        break;
    }
    return outcome;
}
