#pragma once

#include "fun/bytes.h"
#include "sim_state.h"

#include <cstdint>
#include <optional>

namespace sim {

// What the programmer does for each data-function code once a tunnel has
// delivered its parameter and data. Failures become the tunnel's 0xAA.
bool runSendFunction(SimState &s, std::uint8_t function, std::uint32_t param, const Bytes &data);
// Device time a send function takes before its result goes out (milliseconds).
double sendFunctionWorkMs(std::uint8_t function, std::uint32_t param, const Bytes &data);
std::optional<Bytes> runReadFunction(SimState &s, std::uint8_t function, std::uint32_t param,
                                     std::uint32_t length);
std::optional<Bytes> runWriteReadFunction(SimState &s, std::uint8_t function, const Bytes &data,
                                          std::uint32_t length);

// Raw 12-bit readings as the programmer's ADC gives them.
std::uint16_t outputVoltageRaw(const SimState &s);
std::uint16_t loadCurrentRaw(const SimState &s);

} // namespace sim
