#pragma once

#include "chip/worker.h"
#include "fun/bytes.h"

#include <QString>

#include <optional>
#include <vector>

class Kestrel2Control;
class LanguageControl;
class LogControl;
class OperationView;
struct KestrelTriadCount;

// The triad tab of the chip download window: the triad data file, and the
// programmer's triad store (counts and first triad, delete all, download).
class OfflineTriad {
public:
    OfflineTriad(Kestrel2Control &kestrel, ConnectSuspend &monitor, LogControl &log,
                 const LanguageControl &language, OperationView &view);

    // Interface thread. Lets the operator choose a triad data file, starting
    // beside current_path (or in the window's last-used directory).
    void loadFile(const QString &current_path);
    void read();
    // Asks whether to delete all triads, then whether to erase the store's area.
    void deleteAll();
    // Checks that the file exists, then downloads its triads to the store.
    void download(const QString &path);

    bool isBusy() const { return worker_.isBusy(); }
    void wait() { worker_.wait(); }

private:
    std::optional<KestrelTriadCount> readCounts();
    void runRead();
    void runDelete(bool erase);
    void runDownload(const QString &path);
    // The file's triads; empty after a reported problem.
    std::optional<std::vector<Bytes>> loadTriads(const QString &path);

    Kestrel2Control &kestrel_;
    OperationView &view_;
    OperationWorker worker_;
};
