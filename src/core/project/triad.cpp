/*
 * Keeps the chosen slots as bits of one mask and converts them to option bytes, INFO areas, a
 * project file block and a dictionary. The block has two flag bytes, followed by the mask only
 * when both are set; writer and reader must keep to the same rule, or the next block is read from
 * the wrong place.
 */
#include "project/triad.h"

#include "project/project_block.h"

bool Triad::setIndexSel(int i, bool on)
{
    if (i < 0 || i >= TRIAD_MAX_NUM)
        return false;
    if (on)
        sel_ |= std::uint16_t(1u << i);
    else
        sel_ &= std::uint16_t(~(1u << i));
    return true;
}

bool Triad::getIndexSel(int i) const
{
    return i >= 0 && i < TRIAD_MAX_NUM && (sel_ >> i) & 1;
}

Bytes Triad::getTriadSel() const
{
    if (!(select_ && enable_))
        return {0, 0};
    return {static_cast<std::uint8_t>(sel_), static_cast<std::uint8_t>(sel_ >> 8)};
}

std::vector<Triad::Area> Triad::getTriadSelArea() const
{
    // Follows the mask alone, whatever the two flags say. Slot 2 starts at 0x0C01 + 2 * 26 =
    // 0x0C35.
    std::vector<Area> areas;
    for (int i = 0; i < TRIAD_MAX_NUM; ++i)
        if (getIndexSel(i))
            areas.push_back({TRIAD_ADDR + TRIAD_ONCE_SIZE * i, TRIAD_ONCE_SIZE});
    return areas;
}

Bytes Triad::getTriadBytes() const
{
    Bytes out{std::uint8_t(select_), std::uint8_t(enable_)};
    if (select_ && enable_)
        putLe(out, sel_, 2);
    return out;
}

BlockRead Triad::setBytesTriad(const Bytes &bytes, std::size_t pos)
{
    BlockReader in(bytes, pos);
    const auto sel = in.byte();
    const auto en = in.byte();
    if (!sel || !en)
        return {};
    // Filled apart from this object, so a block cut short changes nothing.
    Triad triad;
    triad.select_ = *sel != 0;
    triad.enable_ = *en != 0;
    if (triad.select_ && triad.enable_) {
        const auto mask = in.le(2);
        if (!mask)
            return {};
        triad.setSel(std::int64_t(*mask));
    }
    *this = triad;
    return {true, in.pos() - pos};
}

ProjectDict Triad::getTriadDict() const
{
    ProjectDict dict;
    dict["select"] = select_;
    dict["enable"] = enable_;
    dict["sel"] = sel_;
    return dict;
}

bool Triad::setDictToTriad(const ProjectDict &dict)
{
    if (!dict.is_object())
        return false;
    // A missing or mistyped key keeps the current value.
    if (auto v = dictBool(dict, "select"))
        select_ = *v;
    if (auto v = dictBool(dict, "enable"))
        enable_ = *v;
    if (auto v = dictWhole(dict, "sel"))
        setSel(*v);
    return true;
}
