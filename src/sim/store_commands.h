#pragma once

#include "fun/bytes.h"
#include "project_store.h"
#include "sim_reply.h"
#include "sim_state.h"

#include <cstdint>

namespace sim {

// Project store commands: storing a project (image check, erase, data,
// finish), offline, MAC and encryption settings, selection, deletion and the
// triad store.
class StoreCommands {
public:
    bool handle(std::uint8_t code, const Bytes &data, SimState &s, Replies &out);
    // Program data arrived while the receive buffer was still full: the
    // transfer ends with the failure answer.
    void overrun(Replies &out);

private:
    void checkImage(const Bytes &data, SimState &s, Replies &out);
    void finishImage(SimState &s, Replies &out);
    void erase(Replies &out);
    void programData(const Bytes &data, Replies &out);
    void finish(const Bytes &data, SimState &s, Replies &out);
    void offline(const Bytes &data, SimState &s, Replies &out);
    void mac(const Bytes &data, SimState &s, Replies &out);
    void triad(const Bytes &data, SimState &s, Replies &out);
    void encryption(const Bytes &data, SimState &s, Replies &out);
    void select(const Bytes &data, SimState &s, Replies &out);

    enum class Pending { None, New, Identical };
    Bytes image_;
    bool image_open_ = false;
    Pending pending_ = Pending::None;
    int pending_number_ = 0;
    StoredProject incoming_;
    bool erased_ = false;
    std::size_t program_ = 0;
    std::size_t acked_ = 0;  // bytes of the current program already written to the store
    bool stream_failed_ = false;
};

// True when a MAC info block describes a field that fits the chip's area.
bool validMacBlock(const Bytes &block, int chip_index);
// Program flash size of a catalogue chip (model 0 for an unknown index).
std::uint32_t chipFlashSize(int chip_index);

} // namespace sim
