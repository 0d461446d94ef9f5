#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class HidBackendRegistry;
namespace sim {
class SimProgrammer;
}

// The window's own options; every other argument is the toolkit's.
struct GuiOptions {
    bool simulator = false;  // an embedded simulated programmer with a chip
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
