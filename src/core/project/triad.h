#pragma once

#include "fun/bytes.h"
#include "project/project_dict.h"
#include "project/project_param.h"

#include <cstdint>
#include <vector>

// Which INFO slots receive a triad (MAC, product id, device secret) from the
// programmer's store during a download.
class Triad {
public:
    // One chosen slot: its first INFO address and its length.
    struct Area {
        int start = 0;
        int size = 0;
        bool operator==(const Area &) const = default;
    };

    static constexpr std::uint16_t SEL_MASK = (1u << TRIAD_MAX_NUM) - 1;

    void clear() { *this = Triad(); }
    void copy(const Triad &other) { *this = other; }

    bool isSelect() const { return select_; }
    bool isEnable() const { return enable_; }
    std::uint16_t getSel() const { return sel_; }
    void setSelect(bool on) { select_ = on; }
    void setEnable(bool on) { enable_ = on; }
    // Keeps the low nine bits, one per slot.
    void setSel(std::int64_t mask) { sel_ = static_cast<std::uint16_t>(mask & SEL_MASK); }

    bool isSel() const { return sel_ != 0; }
    bool setIndexSel(int i, bool on);
    bool getIndexSel(int i) const;

    // The two mask bytes of the option configuration; zero while the option is off.
    Bytes getTriadSel() const;
    std::vector<Area> getTriadSelArea() const;

    Bytes getTriadBytes() const;
    BlockRead setBytesTriad(const Bytes &bytes, std::size_t pos = 0);

    ProjectDict getTriadDict() const;
    bool setDictToTriad(const ProjectDict &dict);

    bool operator==(const Triad &) const = default;

private:
    bool select_ = false;
    bool enable_ = false;
    std::uint16_t sel_ = 0;
};
