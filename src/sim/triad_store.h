#pragma once

#include "fun/bytes.h"
#include "kestrel/kestrel2_codes.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace sim {

// The programmer's store of 26-byte triads (MAC, product id, secret). New
// records are staged between a prepare and a commit; downloads take records
// from the front.
class TriadStore {
public:
    static constexpr std::size_t RECORD_SIZE = ONCE_TRAID_CFG_SIZE;

    explicit TriadStore(std::uint32_t max = 1000) : max_(max) {}

    std::uint32_t have() const { return static_cast<std::uint32_t>(triads_.size()); }
    std::uint32_t max() const { return max_; }
    const std::deque<Bytes> &triads() const { return triads_; }
    std::optional<Bytes> current() const;

    void prepare();
    // Stages whole records; refused when not prepared, not whole records, or over capacity.
    bool stage(const Bytes &records);
    bool commit();
    bool useOnce();
    void clear();
    void eraseArea();

    // Removes and returns the first n records, or nothing when fewer are held.
    std::optional<std::vector<Bytes>> take(std::size_t n);
    // Test preset: replaces the stored records.
    void preset(std::vector<Bytes> records);

private:
    std::uint32_t max_;
    std::deque<Bytes> triads_;
    std::vector<Bytes> staged_;
    bool preparing_ = false;
};

} // namespace sim
