#pragma once

#include "fun/bytes.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class Kestrel2Control;
class Mac;
class OperationView;
class Project;

// The value the MAC writes: its data cut to its size.
Bytes macValue(const Mac &mac);
// Makes value the MAC the option writes; false when its length differs.
bool setMacValue(Mac &mac, const Bytes &value);

// One range a download leaves in the chip, and what reading it back found.
struct ReadBackRange {
    QString what;  // "Program 1 (name)" or "MAC"
    int area = 0;  // FLASH_AREA or INFO_AREA
    std::uint32_t address = 0;
    Bytes data;
    std::optional<Bytes> read;  // empty until read, or when the read failed

    bool matches() const { return read && *read == data; }
};

// What a download of the project writes into the chip: its programs and the
// MAC value it writes (take it before the MAC advances).
std::vector<ReadBackRange> readBackRanges(const Project &project);
// The same with the MAC the chip was given, once the project's has moved on.
std::vector<ReadBackRange> readBackRanges(const Project &project, const Mac &written);

// Bytes read back so far of all the ranges' bytes.
using ReadBackProgress = std::function<void(std::size_t done, std::size_t total)>;

// What reading the chip back found: every range as written, one differing,
// one that could not be read (no verdict on the chip then), or a stop.
enum class ReadBackOutcome { Matches, Differs, Unreadable, Stopped };

// Reads every range back from the chip, writes one result line per range and
// the verdict to the view's log. The caller keeps the connection monitor
// away meanwhile. A stop request on the programmer ends it between two
// reads, without a verdict.
ReadBackOutcome readBackVerify(Kestrel2Control &kestrel, std::vector<ReadBackRange> &ranges, OperationView &view,
                               const ReadBackProgress &progress = {});
