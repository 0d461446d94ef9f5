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
    // The outcome of the last action, or of a download refused for want of
    // its file; a question answered No leaves none.
    std::optional<OperationResult> lastResult() const { return worker_.lastResult(); }
    void clearResult() { worker_.clearResult(); }

private:
    // The store's counts, also added to data.
    std::optional<KestrelTriadCount> readCounts(nlohmann::ordered_json &data);
    OperationResult runRead();
    OperationResult runDelete(bool erase);
    OperationResult runDownload(const QString &path);
    // The file's triads; empty after a reported problem. What the file gave
    // is added to data.
    std::optional<std::vector<Bytes>> loadTriads(const QString &path, nlohmann::ordered_json &data);
    // False, after saying so, when the store's readable triad is one of the
    // file's; warns when stored triads cannot be compared.
    bool freshInStore(const KestrelTriadCount &count, const std::vector<Bytes> &triads, nlohmann::ordered_json &data);

    Kestrel2Control &kestrel_;
    OperationView &view_;
    OperationWorker worker_;
};
