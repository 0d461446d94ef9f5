#include "project/mac.h"

#include "project/project_block.h"

#include <algorithm>

namespace {

// The byte block stores ranges as 32-bit numbers; wider ranges could not be read back.
constexpr std::int64_t RANGE_LIMIT = 0xFFFFFFFFLL;

// The size must be positive because fitToRange and setArea may shorten the field to the whole
// range, and resize needs a length of at least 1.
bool isRange(const Mac::Range &range)
{
    return range.start >= 0 && range.size > 0 && range.end() <= RANGE_LIMIT;
}

} // namespace

void Mac::clear()
{
    select_ = false;
    enable_ = false;
    area_ = INFO_AREA;
    flash_ = {0, 520192};
    info_ = {INFO_ST_ADDR, INFO_ED_ADDR + 1 - INFO_ST_ADDR};
    addr_ = INFO_ST_ADDR;
    size_ = 6;
    data_ = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    view_ = MAC_HEX;
    add_ = false;
    sidx_ = 0;
    eidx_ = 5;
    step_ = 0;
    pool_ = false;
}

void Mac::copy(const Mac &other)
{
    // The assignment below overwrites every member, so this object's own INFO range is saved first
    // and put back afterwards.
    const Range info = info_;
    *this = other;
    info_ = info;
}

bool Mac::setArea(std::int64_t area)
{
    if (area != FLASH_AREA && area != INFO_AREA)
        return false;
    area_ = static_cast<int>(area);
    // areaRange() already follows the new area_ here, so the old address is tested against the new
    // range.
    const Check fit = checkAddr(addr_);
    if (!fit.ok)
        addr_ = fit.suggestion;
    // A field longer than the whole range cannot be placed by moving it alone.
    const Range &range = areaRange();
    // With a range of 4 bytes at 0x1000 and a size of 6, checkAddr suggests 0x0FFE, which is below
    // the start. The field then goes to 0x1000 and is cut to 4 bytes.
    if (addr_ < range.start || addr_ + size_ > range.end()) {
        addr_ = range.start;
        resize(static_cast<int>(std::min<std::int64_t>(size_, range.size)));
    }
    return true;
}

bool Mac::setFlashRange(Range range)
{
    if (!isRange(range))
        return false;
    flash_ = range;
    fitToRange(FLASH_AREA);
    return true;
}

bool Mac::setInfoRange(Range range)
{
    if (!isRange(range))
        return false;
    info_ = range;
    fitToRange(INFO_AREA);
    return true;
}

// Pulls the field inside a new range of its area: up to the range start, then
// shortened to the range end; when no length is left at the address, the field
// moves so that it ends at the range end and keeps its length.
void Mac::fitToRange(int area)
{
    // A range of the area not in use needs no fitting now; setArea fits the field when that area
    // is chosen.
    if (area != area_)
        return;
    const Range &range = areaRange();
    if (addr_ < range.start)
        addr_ = range.start;
    if (addr_ + size_ <= range.end())
        return;
    // For the range [0, 100), a 6-byte field at 98 stays there and is cut to 2 bytes, while one at
    // 200 moves to 94 and keeps its 6 bytes.
    if (addr_ < range.end()) {
        resize(static_cast<int>(range.end() - addr_));
    } else if (size_ <= range.size) {
        addr_ = range.end() - size_;
    } else {
        addr_ = range.start;
        resize(static_cast<int>(range.size));
    }
}

// New length: data cut or zero-extended, indices clamped into it.
void Mac::resize(int size)
{
    size_ = size;
    data_.resize(size, 0);
    sidx_ = std::min(sidx_, size - 1);
    eidx_ = std::min(eidx_, size - 1);
}

bool Mac::setAddr(std::int64_t addr)
{
    if (!checkAddr(addr).ok)
        return false;
    addr_ = addr;
    return true;
}

bool Mac::setSize(std::int64_t size)
{
    if (!checkSize(size).ok)
        return false;
    resize(static_cast<int>(size));
    return true;
}

bool Mac::setData(const Bytes &data)
{
    if (!checkData(data).ok)
        return false;
    data_ = data;
    return true;
}

bool Mac::setView(std::int64_t view)
{
    if (view < MAC_HEX || view > MAC_ASCII)
        return false;
    view_ = static_cast<int>(view);
    return true;
}

bool Mac::setSidx(std::int64_t idx)
{
    if (!checkSidx(idx).ok)
        return false;
    sidx_ = static_cast<int>(idx);
    return true;
}

bool Mac::setEidx(std::int64_t idx)
{
    if (!checkEidx(idx).ok)
        return false;
    eidx_ = static_cast<int>(idx);
    return true;
}

bool Mac::setStep(std::int64_t step)
{
    if (!checkStep(step).ok)
        return false;
    step_ = static_cast<int>(step);
    return true;
}

Mac::Check Mac::checkAddr(std::int64_t addr) const
{
    const Range &range = areaRange();
    if (addr < range.start)
        return {false, range.start};
    // Subtracting the size from the range end, rather than adding it to addr, cannot overflow for
    // a huge addr.
    if (addr > range.end() - size_)
        return {false, range.end() - size_};
    return {};
}

Mac::Check Mac::checkSize(std::int64_t size) const
{
    const Range &range = areaRange();
    // The length is limited by both the space from the current address to the range end and
    // MAC_MAX_SIZE, so the same size may pass at one address and fail at another.
    const std::int64_t room = std::min<std::int64_t>(range.end() - addr_, MAC_MAX_SIZE);
    if (size <= 0)
        return {false, 1};
    if (size > room)
        return {false, room};
    return {};
}

Mac::DataCheck Mac::checkData(const Bytes &data) const
{
    if (data.size() == static_cast<std::size_t>(size_))
        return {};
    // The suggestion keeps the leading bytes and cuts the tail or fills it with zeros up to size_.
    Bytes fitted = data;
    fitted.resize(size_, 0);
    return {false, fitted};
}

Mac::Check Mac::checkSidx(std::int64_t idx) const
{
    if (idx < 0)
        return {false, 0};
    // The start index is bounded by the current end index, and checkEidx bounds the end by the
    // current start. To move both upwards, set the end first.
    if (idx > eidx_)
        return {false, eidx_};
    return {};
}

Mac::Check Mac::checkEidx(std::int64_t idx) const
{
    if (idx < sidx_)
        return {false, sidx_};
    if (idx >= size_)
        return {false, size_ - 1};
    return {};
}

Mac::Check Mac::checkStep(std::int64_t step) const
{
    if (step < 0)
        return {false, 0};
    if (step > 255)
        return {false, 255};
    return {};
}

Bytes Mac::getInfo(bool no_add) const
{
    Bytes out;
    out.reserve(INFO_BLOCK_SIZE);
    // The area sits in the low bits and the increment flag is 0x10. The flag follows add_ even
    // when no_add zeroes the three rule bytes at the end.
    out.push_back(static_cast<std::uint8_t>(area_ | (add_ ? 0x10 : 0)));
    putLe(out, static_cast<std::uint64_t>(addr_), 3);
    const int n = std::min(size_, MAC_MAX_SIZE);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data_.begin(), data_.begin() + n);
    // Unused data bytes become 0xFF, so the rule bytes keep their fixed offsets whatever the
    // field's length.
    out.resize(5 + MAC_MAX_SIZE, 0xFF);
    const bool rule = add_ && !no_add;
    out.push_back(static_cast<std::uint8_t>(rule ? sidx_ : 0));
    out.push_back(static_cast<std::uint8_t>(rule ? eidx_ : 0));
    out.push_back(static_cast<std::uint8_t>(rule ? step_ : 0));
    return out;
}

bool Mac::setAddOnceData()
{
    if (!add_ || step_ <= 0)
        return false;
    int carry = step_;
    // Bytes sidx_..eidx_ form one number with the lowest byte at eidx_, so the carry runs towards
    // sidx_: 00 FF plus 1 gives 01 00. A carry out of sidx_ is dropped, so FF FF plus 1 wraps to
    // 00 00 and still returns true.
    for (int i = eidx_; i >= sidx_ && carry > 0; --i) {
        const int v = data_[i] + carry;
        data_[i] = static_cast<std::uint8_t>(v % 256);
        carry = v / 256;
    }
    return true;
}

Bytes Mac::getMacBytes() const
{
    Bytes out{std::uint8_t(select_), std::uint8_t(enable_)};
    // Unless both switches are on, the block is just these two bytes, and setBytesToMac relies on
    // the same rule.
    if (!(select_ && enable_))
        return out;
    putLe(out, flash_.start, 4);
    putLe(out, flash_.size, 4);
    putLe(out, info_.start, 4);
    putLe(out, info_.size, 4);
    out.push_back(static_cast<std::uint8_t>(area_));
    // Size goes before address and eidx before sidx, the order in which setBytesToMac can check
    // them.
    putLe(out, size_, 4);
    putLe(out, addr_, 4);
    out.insert(out.end(), data_.begin(), data_.end());
    out.push_back(static_cast<std::uint8_t>(view_));
    out.push_back(std::uint8_t(add_));
    out.push_back(static_cast<std::uint8_t>(eidx_));
    out.push_back(static_cast<std::uint8_t>(sidx_));
    out.push_back(static_cast<std::uint8_t>(step_));
    return out;
}

BlockRead Mac::setBytesToMac(const Bytes &bytes, std::size_t pos)
{
    BlockReader in(bytes, pos);
    // Everything is read into a fresh object, so a short or invalid block leaves this one
    // unchanged. With either switch off, the other fields return to their defaults.
    Mac mac;
    const auto sel = in.byte();
    const auto en = in.byte();
    if (!sel || !en)
        return {};
    mac.select_ = *sel != 0;
    mac.enable_ = *en != 0;
    if (mac.select_ && mac.enable_) {
        // Declarators are evaluated from left to right, so these reads follow the stored order.
        const auto fs = in.le(4), fz = in.le(4), is = in.le(4), iz = in.le(4);
        const auto area = in.byte();
        if (!fs || !fz || !is || !iz || !area || !mac.setFlashRange({std::int64_t(*fs), std::int64_t(*fz)})
            || !mac.setInfoRange({std::int64_t(*is), std::int64_t(*iz)}) || !mac.setArea(*area))
            return {};
        // Length 1 at the range start, so the stored length is checked against the
        // whole range and the stored address against the stored length.
        mac.resize(1);
        mac.addr_ = mac.areaRange().start;
        const auto size = in.le(4);
        if (!size || !mac.setSize(std::int64_t(*size)))
            return {};
        const auto addr = in.le(4);
        if (!addr || !mac.setAddr(std::int64_t(*addr)))
            return {};
        // The data length comes from the size accepted above, as the block holds no separate
        // count.
        const auto data = in.take(mac.size_);
        const auto view = in.byte(), add = in.byte(), eidx = in.byte(), sidx = in.byte(),
                   step = in.byte();
        if (!data || !mac.setData(*data) || !view || !mac.setView(*view) || !add)
            return {};
        mac.add_ = *add != 0;
        // Both indices are still 0 from the resize to length 1, so the end index must be raised
        // first; any start index above 0 would be refused before that.
        if (!eidx || !mac.setEidx(*eidx) || !sidx || !mac.setSidx(*sidx) || !step
            || !mac.setStep(*step))
            return {};
    }
    // The stored INFO range served for the checks above; copy keeps this object's own.
    copy(mac);
    return {true, in.pos() - pos};
}

ProjectDict Mac::getMacDict() const
{
    ProjectDict dict;
    dict["select"] = select_;
    dict["enable"] = enable_;
    dict["area"] = area_;
    dict["addr"] = addr_;
    dict["len"] = size_;
    dict["data"] = data_;
    dict["add"] = add_;
    dict["sidx"] = sidx_;
    dict["eidx"] = eidx_;
    dict["step"] = step_;
    // Only a marked field says so: every other dictionary stays as it was.
    if (pool_)
        dict["pool"] = true;
    return dict;
}

bool Mac::setDictToMac(const ProjectDict &dict)
{
    if (!dict.is_object())
        return false;
    if (auto v = dictBool(dict, "select"))
        select_ = *v;
    if (auto v = dictBool(dict, "enable"))
        enable_ = *v;
    if (auto v = dictWhole(dict, "area"))
        setArea(*v);

    const auto addr = dictWhole(dict, "addr");
    const auto len = dictWhole(dict, "len");
    if (addr && len) {
        setSize(1);
        setAddr(*addr);
        setSize(*len);
    } else if (addr) {
        setAddr(*addr);
    } else {
        setAddr(0);
        if (len)
            setSize(*len);
    }

    if (auto it = dict.find("data"); it != dict.end())
        if (auto data = dictBytes(*it))
            setData(*data);
    // A dictionary without the mark is a field of its own count.
    pool_ = dictBool(dict, "pool").value_or(false);
    if (auto v = dictBool(dict, "add"))
        add_ = *v;

    const auto sidx = dictWhole(dict, "sidx");
    const auto eidx = dictWhole(dict, "eidx");
    if (sidx && eidx) {
        setSidx(0);
        setEidx(*eidx);
        setSidx(*sidx);
    } else if (sidx) {
        setSidx(*sidx);
    } else {
        setSidx(0);
        if (eidx)
            setEidx(*eidx);
    }

    if (auto v = dictWhole(dict, "step"))
        setStep(*v);
    return true;
}
