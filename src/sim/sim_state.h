#pragma once

#include "chip_model.h"
#include "ext_flash.h"
#include "fun/bytes.h"
#include "project_store.h"
#include "triad_store.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

enum class Mode { Application, Bootloader };

// The programmer's outputs and the loopback wiring of its test connector.
struct Peripherals {
    Bytes spi_loopback;                          // what the last SPI write drove out
    std::map<std::uint32_t, Bytes> twi_devices;  // TWI address -> last bytes written there
    std::uint32_t twi_speed_khz = 100;
    Bytes uart_rx;  // the UART's TX is wired back to its RX
    std::uint8_t uart_rate = 0;
    bool power_on = false;
    bool vdd_on = false;
    std::uint8_t vdd_level = 2;  // 0 = 1.8 V, 1 = 2.6 V, 2 = 3.3 V, 3 = 5 V
    bool high_power_on = false;
    int beeps = 0;
    // The trigger output is wired to the interrupt input: each pulse is one edge of each kind.
    std::uint8_t rising_edges = 0;
    std::uint8_t falling_edges = 0;
    std::uint32_t last_trigger_delay_us = 0;
};

// Everything the simulated programmer knows. Tests preset and inspect it
// through SimProgrammer::edit and SimProgrammer::inspect.
struct SimState {
    Mode mode = Mode::Application;
    // The installed application image; its header names the versions the
    // programmer reports.
    Bytes installed_app;

    ChipModel chip;
    bool chip_attached = true;
    // Flash bytes of the chip that lose these bits after each download
    // from the PC ends: a chip that passes its download, then differs.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> weak_flash;
    // Whether the programmer checks the chip connection periodically.
    bool chip_check = true;
    // Load current with a chip attached, in units of 0.01 mA.
    std::uint16_t load_current = 1250;

    ProjectStore store;
    TriadStore triads;
    ExtFlash ext_flash;
    Peripherals io;

    // Self-test bits (0-6) whose test reports a failure.
    std::uint8_t self_test_failures = 0;
    // The last link-check request byte (rate index in bits 0-2, English in bit 7).
    std::uint8_t link_request = 0;
    // Chips programmed by automatic offline programming.
    int auto_downloads = 0;

    // The version list the running application reports, when it is valid.
    std::optional<std::vector<int>> firmwareVersions() const;
};

} // namespace sim
