/*
 * Collects segments in call order and writes them out as a little-endian 32-bit or 64-bit ELF
 * executable. The result is the file header, then one program header per segment, then the
 * segments' bytes back to back, with no section headers. build() and the offset getters share the
 * same positions, so a test can build a sound file and then overwrite one field through put().
 */
#pragma once

// Little ELF files assembled field by field, so that each test can break
// exactly one field.

#include "fun/bytes.h"

#include <cstdint>
#include <vector>

struct ElfSegmentSpec {
    std::uint32_t type = 1;  // PT_LOAD
    std::uint64_t paddr = 0;
    Bytes bytes;             // the segment's file bytes
    std::uint64_t extra_memory = 0;  // memory size beyond the file bytes (.bss)
};

class ElfBuilder {
public:
    explicit ElfBuilder(bool wide) : wide_(wide) {}

    ElfBuilder &segment(ElfSegmentSpec spec)
    {
        segments_.push_back(std::move(spec));
        return *this;
    }
    ElfBuilder &load(std::uint64_t paddr, Bytes bytes, std::uint64_t extra_memory = 0)
    {
        return segment({1, paddr, std::move(bytes), extra_memory});
    }

    std::size_t headerSize() const { return wide_ ? 64 : 52; }
    std::size_t entrySize() const { return wide_ ? 56 : 32; }
    // Offsets of fields in the file, for tests that break them.
    std::size_t phoffAt() const { return wide_ ? 32 : 28; }
    std::size_t phnumAt() const { return wide_ ? 56 : 44; }
    std::size_t phentsizeAt() const { return wide_ ? 54 : 42; }
    // In a 32-bit file entry 1 starts at 52 + 1 * 32 = 84. An index equal to the number of
    // segments gives the end of the table, where the first segment's bytes begin.
    std::size_t entryAt(std::size_t i) const { return headerSize() + i * entrySize(); }
    std::size_t offsetAt(std::size_t i) const { return entryAt(i) + (wide_ ? 8 : 4); }
    std::size_t paddrAt(std::size_t i) const { return entryAt(i) + (wide_ ? 24 : 12); }
    std::size_t fileszAt(std::size_t i) const { return entryAt(i) + (wide_ ? 32 : 16); }
    std::size_t memszAt(std::size_t i) const { return entryAt(i) + (wide_ ? 40 : 20); }
    std::size_t word() const { return wide_ ? 8 : 4; }

    Bytes build() const
    {
        Bytes out(headerSize() + segments_.size() * entrySize(), 0);
        const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', std::uint8_t(wide_ ? 2 : 1), 1, 1};
        std::copy(std::begin(ident), std::end(ident), out.begin());
        put(out, 16, 2, 2);        // executable
        put(out, 18, 2, 40);       // any machine
        put(out, 20, 4, 1);        // version
        put(out, phoffAt(), word(), headerSize());
        put(out, wide_ ? 52 : 40, 2, headerSize());
        put(out, phentsizeAt(), 2, entrySize());
        put(out, phnumAt(), 2, segments_.size());
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            const ElfSegmentSpec &s = segments_[i];
            put(out, entryAt(i), 4, s.type);
            // out.size() is this segment's file offset only because its bytes are appended at the
            // end of the same pass. With the insert moved above this line, the offset would point
            // past the data.
            put(out, offsetAt(i), word(), out.size());
            put(out, entryAt(i) + (wide_ ? 16 : 8), word(), s.paddr);  // virtual address
            put(out, paddrAt(i), word(), s.paddr);
            put(out, fileszAt(i), word(), s.bytes.size());
            put(out, memszAt(i), word(), s.bytes.size() + s.extra_memory);
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        }
        return out;
    }

    // Writes value little-endian: 0x1234 with n = 2 becomes 34 12. Higher bits are dropped, and
    // the n bytes must already exist because out is not resized.
    static void put(Bytes &out, std::size_t at, std::size_t n, std::uint64_t value)
    {
        for (std::size_t i = 0; i < n; ++i)
            out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

private:
    bool wide_;
    std::vector<ElfSegmentSpec> segments_;
};
