/*
 * Takes the tool's own options off the command line and builds the device registry and the
 * optional simulator from them. takeGuiOptions compacts argv in place, so that what is left can go
 * to the toolkit, and reports a bad value in options.error. The makers then read the options, and
 * followChosenChip ties the simulator's model to the chosen chip when the command line named none.
 */
#include "gui_options.h"

#include "kestrel/hid_backend_registry.h"
#include "kestrel/hidapi_backend.h"
#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"
#include "vkr386x/chip_type.h"

#include <cstring>

GuiOptions takeGuiOptions(int &argc, char **argv)
{
    GuiOptions options;
    // Index 0, the program name, stays. "tool --no-usb -platform offscreen" becomes "tool
    // -platform offscreen" with argc 3.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--simulator") == 0) {
            options.simulator = true;
        } else if (std::strcmp(arg, "--no-usb") == 0) {
            options.no_usb = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            options.help = true;
        } else if (std::strncmp(arg, "--sim-chip=", 11) == 0 || std::strcmp(arg, "--sim-chip") == 0) {
            // The prefix with its equals sign is 11 characters, so arg[10] tells the two forms
            // apart: "--sim-chip=2" gives "2", while "--sim-chip" ends there and takes the next
            // argument. A missing one becomes an empty string, which the length check rejects.
            const char *value = arg[10] == '=' ? arg + 11 : (i + 1 < argc ? argv[++i] : "");
            if (std::strlen(value) == 1 && value[0] >= '0' && value[0] <= '2') {
                options.sim_chip = value[0] - '0';
            } else {
                options.error = QStringLiteral("--sim-chip needs 0 (256K), 1 (512K) or 2 (1M)");
                break;
            }
        } else if (std::strncmp(arg, "--link=", 7) == 0) {
            options.links << QString::fromLocal8Bit(arg + 7);
        } else if (std::strcmp(arg, "--link") == 0) {
            if (i + 1 >= argc) {
                options.error = QStringLiteral("--link needs a socket path");
                break;
            }
            options.links << QString::fromLocal8Bit(argv[++i]);
        } else {
            argv[kept++] = argv[i];
        }
    }
    // Catches "--link=" with nothing after it; an error found earlier is kept.
    for (const QString &link : options.links)
        if (link.isEmpty() && options.error.isEmpty())
            options.error = QStringLiteral("--link needs a socket path");
    argc = kept;
    // Keeps the null entry that ends argv.
    argv[argc] = nullptr;
    return options;
}

QString guiUsage()
{
    return QStringLiteral(
        "Usage: vkr38xx-dld [options] [toolkit options]\n"
        "\n"
        "Options:\n"
        "  --simulator     use an embedded simulated programmer with a chip attached\n"
        "  --sim-chip N    its chip: 0 256K, 1 512K, 2 1M (default: the chip chosen in the tool)\n"
        "  --link PATH     use the programmer on a programmer-link socket (repeatable)\n"
        "  --no-usb        do not look for programmers on USB\n"
        "  --version       print the tool's name and version\n"
        "  --help          this text\n"
        "\n"
        "Every other argument goes to the toolkit (for example -platform offscreen).\n");
}

std::shared_ptr<HidBackendRegistry> makeDevices(const GuiOptions &options, sim::SimProgrammer *simulator)
{
    auto devices = std::make_shared<HidBackendRegistry>(options.no_usb ? nullptr : makeHidapiBackend());
    for (const QString &link : options.links)
        devices->addLinkSocket(link.toStdString());
    if (simulator)
        devices->setSimulator(std::make_shared<sim::SimBackend>(*simulator));
    return devices;
}

std::unique_ptr<sim::SimProgrammer> makeSimulator(const GuiOptions &options)
{
    if (!options.simulator)
        return nullptr;
    sim::SimOptions simulated;
    // Model 0 is only the start when no chip was named; followChosenChip can then supply the
    // model.
    simulated.chip_model = options.sim_chip.value_or(0);
    return std::make_unique<sim::SimProgrammer>(simulated);
}

void followChosenChip(sim::SimProgrammer &simulator, const GuiOptions &options, const ChipType &chips)
{
    // The callback holds chips by reference, so chips must outlive its use by the simulator.
    if (!options.sim_chip)
        simulator.followChipModel([&chips] { return chips.getNameOfIndex(); });
}
