#pragma once

#include "fun/bytes.h"
#include "project/project_dict.h"
#include "project/project_param.h"

#include <cstdint>

// The per-chip data field (MAC address, serial number, ...) written into flash
// or the INFO page, with its place, value and increment rule. Every setter
// validates against the range of the chosen area and ignores what does not fit.
class Mac {
public:
    // A memory range a field may use: [start, start + size).
    struct Range {
        std::int64_t start = 0;
        std::int64_t size = 0;
        std::int64_t end() const { return start + size; }
        bool operator==(const Range &) const = default;
    };
    // A check result; suggestion is the nearest valid value when ok is false.
    struct Check {
        bool ok = true;
        std::int64_t suggestion = 0;
    };
    struct DataCheck {
        bool ok = true;
        Bytes suggestion;
    };

    static constexpr int INFO_BLOCK_SIZE = 40;

    Mac() { clear(); }

    void clear();
    // Takes every field except the INFO range.
    void copy(const Mac &other);

    bool isSelect() const { return select_; }
    bool isEnable() const { return enable_; }
    int getArea() const { return area_; }
    Range getFlashRange() const { return flash_; }
    Range getInfoRange() const { return info_; }
    std::int64_t getAddr() const { return addr_; }
    int getSize() const { return size_; }
    const Bytes &getData() const { return data_; }
    int getView() const { return view_; }
    bool isAdd() const { return add_; }
    int getSidx() const { return sidx_; }
    int getEidx() const { return eidx_; }
    int getStep() const { return step_; }
    // Whether the values come from the line's identity pool rather than from
    // this field's own count; marked by the pool, kept with the project.
    bool isPool() const { return pool_; }

    void setSelect(bool on) { select_ = on; }
    void setEnable(bool on) { enable_ = on; }
    void setAdd(bool on) { add_ = on; }
    void setPool(bool on) { pool_ = on; }
    bool setArea(std::int64_t area);
    bool setFlashRange(Range range);
    bool setInfoRange(Range range);
    bool setAddr(std::int64_t addr);
    bool setSize(std::int64_t size);
    bool setData(const Bytes &data);
    bool setView(std::int64_t view);
    bool setSidx(std::int64_t idx);
    bool setEidx(std::int64_t idx);
    bool setStep(std::int64_t step);

    Check checkAddr(std::int64_t addr) const;
    Check checkSize(std::int64_t size) const;
    DataCheck checkData(const Bytes &data) const;
    Check checkSidx(std::int64_t idx) const;
    Check checkEidx(std::int64_t idx) const;
    Check checkStep(std::int64_t step) const;

    // The 40-byte block sent to the programmer; no_add zeroes the increment rule.
    Bytes getInfo(bool no_add = false) const;
    // Advances the value once by the step; false when there is nothing to add.
    bool setAddOnceData();

    Bytes getMacBytes() const;
    BlockRead setBytesToMac(const Bytes &bytes, std::size_t pos = 0);

    ProjectDict getMacDict() const;
    bool setDictToMac(const ProjectDict &dict);

    bool operator==(const Mac &) const = default;

private:
    const Range &areaRange() const { return area_ == FLASH_AREA ? flash_ : info_; }
    void fitToRange(int area);
    void resize(int size);

    bool select_;
    bool enable_;
    int area_;
    Range flash_;
    Range info_;
    std::int64_t addr_;
    int size_;
    Bytes data_;
    int view_;
    bool add_;
    int sidx_;
    int eidx_;
    int step_;
    bool pool_;
};
