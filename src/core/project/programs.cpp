/*
 * Keeps the project's programs as a sorted list without overlaps inside one address area, and
 * converts that list to and from bytes and JSON. New programs pass areaTest and then overlapTest,
 * which also finds the place to insert them. Changing the area or raising the alignment drops the
 * programs that no longer fit. The two readers build a separate set and move it into this one at
 * the end, so refused input leaves the current programs untouched. Addresses and sizes are 64-bit,
 * so the sum of two 32-bit values does not wrap.
 */
#include "project/programs.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// First address after the program, padding included: an aligned size of 8 at 0x1000 ends at
// 0x1008.
std::int64_t endOf(const Program &p)
{
    return p.addr() + p.getAlignSize();
}

ProgramsResult refused(int code, std::int64_t first, std::int64_t last)
{
    return {false, code, first, last};
}

// Appends the low 32 bits, lowest byte first: 0x12345678 is written as 78 56 34 12.
void put32(Bytes &out, std::uint64_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Little-endian reads that fail instead of running past the end.
class ProgramTableReader {
public:
    ProgramTableReader(const std::uint8_t *bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    // Subtracting on this side avoids overflow for a large n, and it cannot go below zero because
    // pos_ moves only after a successful check.
    bool has(std::size_t n) const { return size_ - pos_ >= n; }
    bool get8(std::uint8_t &v)
    {
        if (!has(1))
            return false;
        v = bytes_[pos_++];
        return true;
    }
    bool get32(std::int64_t &v)
    {
        if (!has(4))
            return false;
        // Assembled unsigned and then widened, so 0xFFFFFFFF becomes 4294967295 and not -1.
        std::uint32_t x = 0;
        for (int i = 0; i < 4; ++i)
            x |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        v = x;
        return true;
    }
    bool take(std::size_t n, Bytes &out)
    {
        if (!has(n))
            return false;
        out.assign(bytes_ + pos_, bytes_ + pos_ + n);
        pos_ += n;
        return true;
    }
    std::size_t pos() const { return pos_; }

private:
    const std::uint8_t *bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace

Programs::Programs(std::int64_t addr, std::int64_t size)
{
    setParam({.addr = addr, .size = size});
}

void Programs::clear()
{
    align_ = 1;
    er_ = false;
    pg_.clear();
}

// Fields are handled one after another, and the size step relies on the start address already
// being the new one.
void Programs::setParam(const ProgramsParam &param)
{
    if (param.addr && inWord(*param.addr, 0)) {
        const std::int64_t start = *param.addr;
        // Compared with the old start: only a raised start can leave programs below the area.
        if (start > addr_)
            std::erase_if(pg_, [&](const Program &p) { return p.addr() < start; });
        addr_ = start;
    }
    if (param.size && inWord(*param.size, 1)) {
        // The list is sorted without overlaps, so the last program also ends highest and popping
        // from the back is enough. With start 0x1000 and a new size of 0x1000, programs ending
        // after 0x2000 go.
        while (!pg_.empty() && endOf(pg_.back()) > addr_ + *param.size)
            pg_.pop_back();
        size_ = *param.size;
    }
    if (param.er)
        er_ = *param.er;
    if (param.align)
        setAlign(*param.align);
}

// Pads the programs again for a new alignment. The same value returns early, which saves
// recomputing the checksums. Each checksum is reset after the alignment changes, because the
// padding has changed.
void Programs::setAlign(std::int64_t align)
{
    if (!inWord(align, 1) || align == align_)
        return;
    const bool raised = align > align_;
    align_ = align;
    if (!raised) {
        // Smaller padding never leaves the area nor makes programs overlap.
        for (Program &p : pg_) {
            p.setParam({.align = align});
            p.resetProgramCrc();
        }
        return;
    }
    // More padding can push a program into its neighbour or past the area end, so the list is
    // built anew in address order and the lower program wins. If padding extends the program at
    // 0x0 to 0x20, one at 0x10 is dropped.
    std::vector<Program> kept;
    for (Program &p : pg_) {
        p.setParam({.align = align});
        p.resetProgramCrc();
        std::size_t pos = 0;
        if (areaTest(p).ok && overlapTest(kept, p, pos).ok)
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(pos), std::move(p));
    }
    pg_ = std::move(kept);
}

// Turns an index that may be negative into a position: with three programs, -1 gives 2 and -3
// gives 0, while -4 and 3 give nothing.
std::optional<std::size_t> Programs::resolveIndex(int idx) const
{
    const auto n = static_cast<std::int64_t>(pg_.size());
    const std::int64_t i = idx < 0 ? n + idx : idx;
    if (i < 0 || i >= n)
        return std::nullopt;
    return static_cast<std::size_t>(i);
}

const Program *Programs::getIndexProgram(int idx) const
{
    const auto i = resolveIndex(idx);
    return i ? &pg_[*i] : nullptr;
}

// Flat list of four words per program, so program n starts at word 4 * n.
std::vector<std::uint32_t> Programs::getProgramImage() const
{
    std::vector<std::uint32_t> image;
    image.reserve(pg_.size() * 4);
    for (const Program &p : pg_) {
        image.push_back(static_cast<std::uint32_t>(p.addr()));
        image.push_back(static_cast<std::uint32_t>(p.getAlignSize()));
        image.push_back(p.crc());
        image.push_back(p.crc32());
    }
    return image;
}

std::int64_t Programs::getProgramAllSize() const
{
    std::int64_t total = 0;
    for (const Program &p : pg_)
        total += p.getAlignSize();
    return total;
}

std::vector<Bytes> Programs::getProgramDatas() const
{
    std::vector<Bytes> datas;
    datas.reserve(pg_.size());
    for (const Program &p : pg_)
        datas.push_back(p.getAlignData());
    return datas;
}

std::uint64_t Programs::getAllCrc() const
{
    std::uint64_t sum = 0;
    for (const Program &p : pg_)
        sum += p.crc();
    return sum;
}

std::int64_t Programs::getNextProgramAddr() const
{
    // endOf includes the padding, so a program placed here does not touch the last one.
    return pg_.empty() ? addr_ : endOf(pg_.back());
}

QString Programs::getIndexProgramDir() const
{
    if (pg_.empty() || pg_.back().name().isEmpty())
        return QString();
    return QFileInfo(pg_.back().getAbsName()).absolutePath();
}

// Tests the padded size and refuses an empty program. In an area from 0 to 0x7FF000, a program at
// 0x7FEFF0 with aligned size 0x20 is refused with first 0x7FF000 and last 0x7FF00F.
ProgramsResult Programs::areaTest(const Program &program) const
{
    const std::int64_t a = program.addr();
    const std::int64_t s = program.getAlignSize();
    if (s > 0 && a >= addr_ && a + s <= areaEnd())
        return {true};
    if (a < addr_)
        return refused(PG_OUT_OF_AREA, a, addr_ - 1);
    return refused(PG_OUT_OF_AREA, areaEnd(), a + s - 1);
}

// Walks the list until an entry starts above the new program; entries after that start higher
// still and cannot clash. With entries 0x0-0x100 and 0x200-0x300 (ends exclusive), a program from
// 0x100 to 0x180 passes both tests and gets pos 1. On refusal pos is left unset.
ProgramsResult Programs::overlapTest(const std::vector<Program> &list, const Program &program,
                                     std::size_t &pos)
{
    const std::int64_t p = program.addr();
    const std::int64_t q = program.getAlignSize();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::int64_t a = list[i].addr();
        const std::int64_t s = list[i].getAlignSize();
        // The overlap ends where the shorter reach ends; the minus one makes it inclusive.
        const std::int64_t last = std::min(a + s, p + q) - 1;
        if (p > a) {
            if (a + s > p)
                return refused(PG_OVERLAP, p, last);
        } else if (p < a) {
            if (p + q > a)
                return refused(PG_OVERLAP, a, last);
            pos = i;
            return {true};
        } else {
            // Two programs at the same address clash whatever their sizes.
            return refused(PG_OVERLAP, a, last);
        }
    }
    pos = list.size();
    return {true};
}

// The checks run from cheapest to dearest and nothing is changed until the last has passed.
// Inserting at pos is what keeps the list sorted.
ProgramsResult Programs::addProgram(const Program &program)
{
    if (getProgramNum() >= PROJECT_MAX_PG_NUM)
        return refused(PG_SET_FULL, 0, 0);
    const ProgramsResult area = areaTest(program);
    if (!area.ok)
        return area;
    std::size_t pos = 0;
    const ProgramsResult overlap = overlapTest(pg_, program, pos);
    if (!overlap.ok)
        return overlap;
    pg_.insert(pg_.begin() + static_cast<std::ptrdiff_t>(pos), program);
    return {true};
}

// Only the two neighbours are compared. The entry being replaced is left out, so the new program
// may cover the same addresses. Fitting between the neighbours also keeps the order.
ProgramsResult Programs::replaceIndexProgram(int idx, const Program &program)
{
    const auto i = resolveIndex(idx);
    if (!i)
        return refused(PG_NO_INDEX, 0, 0);
    const ProgramsResult area = areaTest(program);
    if (!area.ok)
        return area;
    const std::int64_t p = program.addr();
    const std::int64_t end = p + program.getAlignSize();
    if (*i > 0) {
        const std::int64_t previous_end = endOf(pg_[*i - 1]);
        if (previous_end > p)
            return refused(PG_OVERLAP, p, std::min(previous_end, end) - 1);
    }
    if (*i + 1 < pg_.size()) {
        const Program &next = pg_[*i + 1];
        if (end > next.addr())
            return refused(PG_OVERLAP, next.addr(), std::min(endOf(next), end) - 1);
    }
    pg_[*i] = program;
    return {true};
}

bool Programs::removeIndexProgram(int idx)
{
    const auto i = resolveIndex(idx);
    if (!i)
        return false;
    pg_.erase(pg_.begin() + static_cast<std::ptrdiff_t>(*i));
    return true;
}

int Programs::checkProgram()
{
    if (pg_.empty())
        return 0;
    // Positions are collected first and erased after the loop, so the indexes stay valid while it
    // runs.
    std::vector<std::size_t> drop;
    for (std::size_t i = 0; i < pg_.size(); ++i) {
        if (pg_[i].isProgram() != 1)
            continue;
        // Works on a copy, so the entry in the list changes only when the reloaded program is
        // accepted.
        Program reloaded = pg_[i];
        const ProgramReload r = reloaded.reloadProgramFile();
        if (!r.ok) {
            drop.push_back(i);
        } else if (r.changed) {
            if (!r.load.ok) {
                drop.push_back(i);
                continue;
            }
            // The data is new, so the checksums must be recomputed before the program goes back in
            // the list.
            reloaded.resetProgramCrc();
            if (!replaceIndexProgram(static_cast<int>(i), reloaded).ok)
                drop.push_back(i);
        }
    }
    // Erased from the highest position down: with 1 and 3 to drop, removing 3 first leaves 1 where
    // it was.
    for (auto it = drop.rbegin(); it != drop.rend(); ++it)
        pg_.erase(pg_.begin() + static_cast<std::ptrdiff_t>(*it));
    return pg_.empty() ? -1 : 1;
}

// Layout: a 14-byte head (start, size, alignment, erase flag, count), then for each program 20
// bytes of fields and its data. The length field is size(), which tells the reader how many data
// bytes follow.
Bytes Programs::getProgramsBytes() const
{
    Bytes out;
    put32(out, static_cast<std::uint64_t>(addr_));
    put32(out, static_cast<std::uint64_t>(size_));
    put32(out, static_cast<std::uint64_t>(align_));
    out.push_back(er_ ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(pg_.size()));
    for (const Program &p : pg_) {
        put32(out, static_cast<std::uint64_t>(p.addr()));
        put32(out, static_cast<std::uint64_t>(p.size()));
        put32(out, p.crc());
        put32(out, p.crc32());
        put32(out, static_cast<std::uint64_t>(p.align()));
        out.insert(out.end(), p.data().begin(), p.data().end());
    }
    return out;
}

BlockRead Programs::setBytesToProgram(const Bytes &bytes)
{
    return setBytesToProgram(bytes.data(), bytes.size());
}

BlockRead Programs::setBytesToProgram(const std::uint8_t *bytes, std::size_t size)
{
    ProgramTableReader in(bytes, size);
    std::int64_t start = 0;
    std::int64_t area = 0;
    std::int64_t align = 0;
    std::uint8_t er = 0;
    std::uint8_t count = 0;
    if (!in.get32(start) || !in.get32(area) || !in.get32(align) || !in.get8(er) || !in.get8(count))
        return {};
    // The constructor and setParam ignore values out of range, so a zero size or alignment has to
    // be refused here.
    if (area <= 0 || align <= 0 || count < 1 || count > PROJECT_MAX_PG_NUM)
        return {};
    Programs fresh(start, area);
    // The alignment is set before programs are added, and each entry must carry the same one.
    fresh.setParam({.er = er != 0, .align = align});
    for (int n = 0; n < count; ++n) {
        std::int64_t addr = 0, length = 0, crc = 0, crc32 = 0, entry_align = 0;
        if (!in.get32(addr) || !in.get32(length) || !in.get32(crc) || !in.get32(crc32)
            || !in.get32(entry_align))
            return {};
        Bytes data;
        if (length <= 0 || entry_align != align || !in.take(static_cast<std::size_t>(length), data))
            return {};
        const Program program({.addr = addr, .size = length, .crc = crc, .crc32 = crc32,
                               .data = std::move(data), .align = entry_align});
        if (!fresh.addProgram(program).ok)
            return {};
    }
    *this = std::move(fresh);
    // Reports the bytes used, so the caller can continue with the block that follows; trailing
    // bytes are allowed.
    return {true, in.pos()};
}

nlohmann::ordered_json Programs::getProgramDict() const
{
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    // The first element is a number, so the JSON library makes this pair an array and not an
    // object member.
    for (const Program &p : pg_)
        files.push_back({p.addr(), p.name().toStdString()});
    return {{"er_full", er_}, {"file", std::move(files)}};
}

bool Programs::setDictToProgram(const nlohmann::ordered_json &dict)
{
    if (!dict.is_object())
        return false;
    const auto files = dict.find("file");
    if (files == dict.end() || !files->is_array())
        return false;
    const auto wellFormed = [](const nlohmann::ordered_json &pair) {
        return pair.is_array() && pair.size() == 2 && pair[0].is_number_integer()
               && pair[0].get<std::int64_t>() >= 0 && pair[1].is_string();
    };
    // Every pair is checked before a file is opened, so one malformed pair refuses the whole
    // dictionary.
    if (!std::all_of(files->begin(), files->end(), wellFormed))
        return false;

    Programs fresh(addr_, size_);
    // Set directly because the new set is still empty and has nothing to pad again.
    fresh.align_ = align_;
    const auto er_full = dict.find("er_full");
    if (er_full != dict.end() && er_full->is_boolean())
        fresh.er_ = er_full->get<bool>();
    for (const auto &pair : *files) {
        const QString name = QString::fromStdString(pair[1].get<std::string>());
        Program program({.align = align_});
        // A file that cannot be loaded is passed over and the rest still go in, so success can
        // come with fewer programs than listed.
        if (!program.loadProgramFile(name, pair[0].get<std::int64_t>()).ok)
            continue;
        program.resetProgramCrc();
        if (!program.setName(name))
            continue;
        fresh.addProgram(program);
    }
    *this = std::move(fresh);
    return true;
}
