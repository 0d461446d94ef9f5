/*
 * Builds the chain an operation test needs, from the simulated programmer through its backend and
 * the control facade to a log that writes into the recording window. The constructor loads the
 * language, opens the programmer and then starts counting reports; the destructor closes it while
 * the members still exist. Free helpers supply faults and test data.
 */
#pragma once

// A programmer operation bench: a simulated programmer reached through the
// facade, the catalogue in English, a recording window and monitor.

#include "support/recording_view.h"

#include "chip/log_control.h"
#include "kestrel/kestrel2_control.h"
#include "language/language.h"
#include "language/language_ctrl.h"
#include "sim/checksums.h"
#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

struct OpsBench {
    explicit OpsBench(sim::SimOptions options = {})
        : prog(std::move(options)),
          backend(std::make_shared<sim::SimBackend>(prog)),
          kestrel(backend),
          log([this](const QString &html, bool clear) { view.setLogView(html, clear); }, language)
    {
        language.load(languageStringTable(), LanguageControl::defaultModeNames(), 1);
        EXPECT_EQ(kestrel.kestrel.findAndOpen(), OPEN_SUCCESS);
        kestrel.setKestrel(true, true);
        // Set after the programmer is opened, so reports_sent does not include the reports of the
        // opening.
        prog.setTrace([this](const std::uint8_t *, std::size_t) { ++reports_sent; });
    }
    ~OpsBench() { kestrel.kestrel.close(); }

    // A stored project whose single program really programs a chip.
    static sim::StoredProject storedProject(const Bytes &data, std::uint32_t address = 0)
    {
        // Length, sum and CRC are computed from data, so the program entry agrees with its
        // content.
        sim::StoredProject p;
        p.image.name = Bytes(sim::ProjectImage::NAME_SIZE, 'p');
        p.image.programs = {{address, static_cast<std::uint32_t>(data.size()), sim::programSum(data),
                             sim::crc32Of(data)}};
        p.data = {data};
        p.option_config = {0, 0, 0, 0};
        return p;
    }

    sim::SimState state() const { return prog.snapshot(); }

    // The order matters for construction: backend needs prog, kestrel needs backend, and log needs
    // language and writes into view.
    sim::SimProgrammer prog;
    std::shared_ptr<sim::SimBackend> backend;
    Kestrel2Control kestrel;
    LanguageControl language;
    RecordingView view;
    RecordingMonitor monitor;
    LogControl log;
    std::atomic<int> reports_sent{0};
};

// The programmer answers the command's n-th time with the code.
inline sim::SimFault failCommand(int code, int occurrence = 1)
{
    sim::SimFault fault;
    fault.kind = sim::SimFault::Kind::FailCommand;
    fault.code = code;
    fault.occurrence = occurrence;
    return fault;
}

inline Bytes pattern(std::size_t size, std::uint8_t seed = 1)
{
    // With seed 1 the bytes run 1, 14, 27 and wrap at 256; the sequence repeats after 256 bytes.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}
