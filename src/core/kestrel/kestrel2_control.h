#pragma once

#include <atomic>
#include <memory>

#include "kestrel/hid_backend.h"
#include "kestrel/kestrel2.h"
#include "kestrel/kestrel2_command_pack.h"
#include "kestrel/kestrel2_download.h"
#include "kestrel/kestrel2_download_chip.h"
#include "kestrel/kestrel2_normal.h"
#include "kestrel/kestrel2_update.h"

// The one programmer facade: the session, the packet builder, one object per
// command family, the stop flag and the link and chip states. The flags are
// written by one thread and read by others; a reader may see a value one poll old.
class Kestrel2Control {
public:
    explicit Kestrel2Control(std::shared_ptr<HidBackend> backend);
    Kestrel2Control(const Kestrel2Control &) = delete;
    Kestrel2Control &operator=(const Kestrel2Control &) = delete;

    // Set on a stop request; the streaming loops end before their next packet.
    void setStop(bool stop) { stop_ = stop; }
    bool isStop() const { return stop_; }

    // Written by the connection monitor after every link check.
    void setKestrel(bool link, bool chip)
    {
        link_ = link;
        chip_ = chip;
    }
    bool isConnect() const { return link_; }
    bool isChipConnect() const { return chip_; }

    // In construction order; the families refer to the members above them.
    Kestrel2 kestrel;
    Kestrel2CommandPack pack;
    Kestrel2Update update;
    Kestrel2Normal normal;
    Kestrel2Download dld;
    Kestrel2DownloadChip dld_chip;

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> link_{false};
    std::atomic<bool> chip_{false};
};
