#pragma once

#include "chip/chip_dld_run.h"
#include "chip/log_control.h"
#include "chip/operation_view.h"
#include "kestrel/kestrel2_control.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "project/project.h"
#include "record/production_record.h"
#include "station/station.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The view of one slot's run: every log line, step and percent becomes an
// event of that slot; questions are declined, as no operator stands by.
class SlotView : public OperationView {
public:
    using Emit = std::function<void(StationEvent event)>;

    SlotView(const LanguageControl &language, Emit sink);

    // A new chip: its progress starts afresh.
    void beginChip();
    // Runs the declined questions' callbacks; on the slot's own thread, after
    // whoever asked has returned.
    void answerQuestions();

    void setToMessageView(MessageRequest request) override;
    void sendStatusView(const QString &) override {}
    void sendUpdateDlgView(const QString &, const QString &) override {}
    void setMegView(const QString &) override {}
    void setProgressBarView(int, int) override {}
    void setUpdateDlgClose() override {}
    void seeHelpDoc() override {}
    void openWithDefaultApp(const QString &) override {}
    void setLogView(const QString &html, bool clear) override;
    void setProgressView(int maximum, int value) override;
    // The run's verdict says how it ended.
    void setDownloadOver(int, int) override {}
    void resetItemView(int, int) override {}
    ProjectCheckMessage checkProjectResult(int result) override;
    void setTriadFile(const QString &) override {}
    QString getTempPathDir() override { return {}; }
    void saveTempPathDir(const QString &) override {}
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return {}; }

private:
    const LanguageControl &language_;
    Emit emit_;
    std::mutex mutex_;
    int percent_ = -1;
    std::deque<std::function<void(bool)>> declined_;
};

// One programmer of a station with everything its runs use.
class StationSlot {
public:
    StationSlot(Station &station, int number, Station::Programmer programmer, const Project &project,
                StationIdentities identities, const ProductionLine *line);
    ~StationSlot();

    void start();
    void stopRun();
    void join();

    const Station::Programmer &programmer() const { return programmer_; }
    Station::Counts counts() const;
    QString stoppedBecause() const;

private:
    void loop();
    // The station ends, or this slot takes no more chips.
    bool stopped() const;
    // Polls until ready holds; watches the link meanwhile and says when the
    // programmer is lost and back. False when given_up holds first.
    bool waitFor(const std::function<bool()> &ready, bool &lost_meanwhile, const std::function<bool()> &given_up);
    void runChip(qint64 chip);
    // The result command for a committed record.
    void afterRecord(const ProductionRecord &record, qint64 chip);
    bool keepRecord(ProductionRecord &record, QString &why);
    // The event as this slot's, of its current chip unless it names one.
    StationEvent tagged(StationEvent event) const;
    void send(StationEvent::Kind kind, const QString &text = {});
    void stopSlot(const QString &why);

    Station &station_;
    const int number_;
    const Station::Programmer programmer_;
    StationIdentities identities_;
    const ProductionLine *line_;
    Project project_;
    SlotView view_;
    LogControl log_;
    Kestrel2Control kestrel_;
    KestrelConnectCtrl monitor_;
    DownloadRun run_;

    std::thread thread_;
    std::atomic<qint64> chip_{0};
    bool linked_ = false;  // the slot's thread only
    std::optional<ProductionRecord> record_;  // the current chip's, once committed
    mutable std::mutex mutex_;
    Station::Counts counts_;
    QString stopped_because_;
};
