#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class ChipType;
class HidBackendRegistry;
namespace sim {
class SimProgrammer;
}

// The window's own options; every other argument is the toolkit's.
struct GuiOptions {
    bool simulator = false;  // an embedded simulated programmer with a chip
    std::optional<int> sim_chip;  // its chip's model; none: the chip chosen in the tool
    bool no_usb = false;     // programmers only on links and the simulator
    QStringList links;       // programmer-link sockets
    bool version = false;
    bool help = false;
    QString error;           // bad usage; empty when the line is good
};

// Takes the window's options out of argv (argc shrinks); the rest is left in
// order for the toolkit.
GuiOptions takeGuiOptions(int &argc, char **argv);

// The usage text of --help.
QString guiUsage();

// The device sources the options name.
std::shared_ptr<HidBackendRegistry> makeDevices(const GuiOptions &options, sim::SimProgrammer *simulator);

// The embedded simulated programmer the options ask for, or none.
std::unique_ptr<sim::SimProgrammer> makeSimulator(const GuiOptions &options);
// Without a chip model of its own, the simulator's chip is the one chosen in the tool.
void followChosenChip(sim::SimProgrammer &simulator, const GuiOptions &options, const ChipType &chips);
