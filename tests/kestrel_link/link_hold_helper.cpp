// Opens one link device, says whether it got it, and holds it until stdin closes.

#include <iostream>
#include <memory>
#include <string>

#include "kestrel/hid_backend_registry.h"
#include "kestrel/usb_hid_device.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    auto registry = std::make_shared<HidBackendRegistry>(nullptr);
    registry->addLinkSocket(argv[1]);
    UsbHidDevice dev(registry);
    std::cout << (dev.open(std::string("link:") + argv[1]) ? "held" : "taken") << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
