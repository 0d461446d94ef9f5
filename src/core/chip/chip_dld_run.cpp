/*
 * Carries out one download on a worker thread: it checks the project, takes a MAC, fills the
 * programmer, the chip or both, reads the chip back if asked, then settles the MAC and keeps a
 * production record. Programmer-only mode runs sequenceA(), chip-only mode sequenceC(), and the
 * remaining mode sequenceA() followed by sequenceB(). A failed step keeps the later transfer steps
 * from running, but the settling at the end still takes place. The outcome gathers in verdict_,
 * while the MAC flags decide whether the value counts as used or goes back.
 */
#include "chip/chip_dld_run.h"

#include "chip/mac_lines.h"
#include "chip/read_back.h"
#include "fun/hex_text.h"

#include "chip/log_control.h"
#include "chip/operation_view.h"
#include "kestrel/kestrel2_control.h"
#include "project/project.h"
#include "vkr386x/chip_type.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr HtmlColor CHECK_HEAD{100, 0, 200};
constexpr HtmlColor CHIP_NAME{255, 100, 0};
constexpr HtmlColor MODE_KST{204, 102, 0};
constexpr HtmlColor MODE_CHIP{10, 133, 255};
constexpr HtmlColor MODE_KST_CHIP{0, 0, 204};
constexpr HtmlColor KST_CHECK_HEAD{200, 100, 0};
constexpr HtmlColor KST_ERASE_HEAD{100, 100, 255};
constexpr HtmlColor KST_OVER_HEAD{220, 100, 0};
constexpr HtmlColor CHIP_DATA_HEAD{0, 100, 255};
constexpr HtmlColor CHIP_OVER_HEAD{255, 100, 0};
constexpr HtmlColor READ_BACK_HEAD{0, 150, 100};
constexpr HtmlColor PROGRAM_SIZE{255, 100, 100};
constexpr HtmlColor ENCRYPT_KEY{204, 0, 102};
constexpr HtmlColor DEBUG_KEY{184, 0, 46};
constexpr HtmlColor ENCRYPT_OFFSET{255, 163, 71};
constexpr HtmlColor SWITCH_OFF{100, 100, 100};

// The encryption information block: keys, offset, switch bits.
constexpr std::size_t ENCRYPT_OFFSET_AT = 24;
// The offset takes the three bytes 24 to 26; the switch bits follow at 27 and end the block of 28.
constexpr std::size_t ENCRYPT_FLAGS_AT = 27;
constexpr std::size_t ENCRYPT_INFO_SIZE = 28;
// Fixed numbers of marks, drawn in the log where the keys would stand.
constexpr int ENCRYPT_KEY_MARKS = 16;
constexpr int DEBUG_KEY_MARKS = 8;

// While the programmer is silent, sequenceB() pauses 10 ms and then waits up to 100 ms for a
// report, so it looks at its time budget about every 110 ms.
constexpr int POLL_PAUSE_MS = 10;
constexpr int POLL_WAIT_MS = 100;

QString hex6(std::uint32_t value)
{
    return QStringLiteral("0x") + hexNumber(value, 6);
}

QString hex4(std::uint32_t value)
{
    return QStringLiteral("0x") + hexNumber(value, 4);
}

// Reads three bytes, lowest first: 56 34 12 gives 0x123456. The caller makes sure that at + 2 is
// still inside.
std::uint32_t le24(const Bytes &bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
}

// A programmer that lacks triads, or failed to write them, may still answer
// success; a chip without its triads is not a finished chip.
bool triadWritten(const ChipTriadResult &triad)
{
    // When the programmer reports no outcome, ok alone decides.
    return triad.ok && (!triad.outcome || *triad.outcome == TRIAD_WRITE_DONE);
}

// The option has to be both selected and enabled for its steps to run; triads and encryption
// follow the same rule below.
bool macOn(const Project &project)
{
    return project.mac.isSelect() && project.mac.isEnable();
}

bool triadOn(const Project &project)
{
    return project.triad.isSelect() && project.triad.isEnable();
}

bool encryptOn(const Project &project)
{
    return project.encrypt.isSelect() && project.encrypt.isEnable();
}

}  // namespace

DownloadRun::DownloadRun(CurrentProject project, KeepMac keep_mac, const ChipType &chip, Kestrel2Control &kestrel,
                         ConnectSuspend &monitor, LogControl &log, const LanguageControl &language,
                         OperationView &view)
    : project_(std::move(project)),
      keep_mac_(std::move(keep_mac)),
      chip_(chip),
      kestrel_(kestrel),
      view_(view),
      // The run looks at the link itself, after the project check.
      worker_([] { return true; }, monitor, log, language)
{
}

bool DownloadRun::start()
{
    // Refused while a run is going: clearing the flags below would undo a stop meant for that run.
    if (worker_.isBusy())
        return false;
    stop_ = false;
    // A stop that came after the last run had ended must not cut this one short.
    kestrel_.setStop(false);
    return worker_.start([this] { run(); });
}

void DownloadRun::stop()
{
    // Set before the programmer is told, so that a transfer cut short by setStop() already finds
    // stop_ set and is not shown as a failure.
    stop_ = true;
    kestrel_.setStop(true);
}

Bytes DownloadRun::optionConfig(const Project &project, int chip_index)
{
    // Byte 0 is the project's option, byte 1 the chip's index, and the triad selection follows
    // from byte 2. The resize fills the rest with zeros, or cuts a longer selection, so the block
    // always has KST_OPTION_CFG_LEN bytes.
    Bytes cfg{project.getOption(), static_cast<std::uint8_t>(chip_index)};
    const Bytes sel = project.triad.getTriadSel();
    cfg.insert(cfg.end(), sel.begin(), sel.end());
    cfg.resize(KST_OPTION_CFG_LEN, 0);
    return cfg;
}

// Runs on the worker's thread. The steps only return whether they passed, and this method does not
// leave early, so that a taken MAC is settled, the verdict filled in and the view told whichever
// step failed.
void DownloadRun::run()
{
    Project &project = project_();
    refresh_ = nop_reflash;
    // The flags describe one chip only: one left over from the last run would make settleMac()
    // judge this chip's MAC by the previous one.
    mac_moved_ = false;
    mac_taken_ = false;
    mac_from_pool_ = false;
    chip_may_have_mac_ = false;
    verdict_ = RunVerdict{};
    // The steady clock measures the duration, because the system clock behind the record's times
    // may be set while the run goes on.
    const auto begin = std::chrono::steady_clock::now();
    ProductionRecord record;
    record.time = QDateTime::currentDateTimeUtc();

    bool passed = checkStep(project);
    if (going(passed))
        passed = startStep(project);
    // A run whose project check or start step failed gets no production record.
    const bool reached = passed;
    // Done before takeMac(), which may move the project on to its next MAC.
    if (reached)
        record.takeProject(project);
    if (going(passed) && macOn(project))
        passed = takeMac(project);
    if (going(passed)) {
        switch (project.dld_mode.getMode()) {
        case DLD_KST:
            passed = sequenceA(project);
            break;
        case DLD_CHIP:
            passed = sequenceC(project);
            break;
        default:
            // Both targets: the programmer stores the project first, and the chip is then
            // programmed from that copy. If the store fails, the chip is left alone.
            passed = sequenceA(project);
            if (going(passed))
                passed = sequenceB(project);
            break;
        }
        // Programmer-only runs leave the chip untouched: nothing to read back.
        if (going(passed) && read_back_ && project.dld_mode.getMode() != DLD_KST)
            passed = readBackStep(project);
        if (going(passed) && macOn(project))
            refresh_ = mac_reflash;
    }
    // Settled whether the run passed, failed or was stopped, and before the record is completed,
    // since the record carries the identity decided here.
    if (mac_taken_)
        settleMac(project);
    if (mac_moved_)
        refresh_ |= mac_reflash;
    // The stop is looked at first: one that came between two steps may leave passed true, and a
    // run cut short must not count as passed.
    verdict_.result = stop_ ? ProductionRecord::Result::Stopped
                      : passed ? ProductionRecord::Result::Passed
                               : ProductionRecord::Result::Failed;
    if (!verdict_.passed()) {
        // Taken now, because keepRecord() may log a fault of its own after the one that ended the
        // run.
        verdict_.failed_step = worker_.lastHeading();
        verdict_.reason = worker_.lastFault();
    }
    if (reached && recorder_) {
        record.mac = verdict_.mac;
        record.identity = verdict_.identity;
        record.verify = verdict_.verify;
        record.end_time = QDateTime::currentDateTimeUtc();
        record.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        // Comes before the view is told, since a record that cannot be written turns a pass into a
        // failure.
        passed = keepRecord(record, passed);
    }

    // A stopped run is not reported through setDownloadOver(). The programmer's stop flag is
    // cleared, so that it does not act on whatever uses the link next.
    if (stop_) {
        kestrel_.setStop(false);
        // The window is idle already; its MAC rows still show the value given up.
        if (mac_moved_)
            view_.resetItemView(mac_reflash, 0);
    } else {
        view_.setDownloadOver(passed ? DOWNLOAD_PASSED : DOWNLOAD_FAILED, refresh_);
    }
}

// The first fault keeps its cause: when a MAC could not be given back and the record then fails as
// well, the message is still about the MAC.
void DownloadRun::stationFault(const QString &cause)
{
    if (verdict_.station_fault)
        return;
    verdict_.station_fault = true;
    verdict_.cause = cause;
}

// The one place a run's MAC comes from. With a pool for the project, the
// chip takes the pool's next value. Else the chip takes the project's value
// and the project moves on to the next one, kept before the first packet goes.
bool DownloadRun::takeMac(Project &project)
{
    // This copy is what the chip of this run gets. The sequences and the read back use it, because
    // project.mac may move on below.
    chip_mac_ = project.mac;
    if (pool_ && recorder_) {
        const RecordDatabase::Take take = pool_(project);
        // NoPool goes on to the project's own count; with the other statuses, errors included,
        // takePoolMac() decides and the count is not touched.
        if (take.status != RecordDatabase::TakeStatus::NoPool)
            return takePoolMac(project, take);
    }
    // A project whose values come from a pool never falls back on its own count.
    if (project.mac.isPool()) {
        const QString reason = pool_ && recorder_
                                   ? worker_.ownText("数据库中没有工程“%1”的号池", "the record database has no pool \"%1\"")
                                         .arg(project.name.getName())
                                   : worker_.ownText("工程的 MAC 来自号池，但未设置记录数据库",
                                                     "the project takes its MAC values from a pool, but no record database is set");
        worker_.detail({{worker_.ownText("本次未下载：", "Nothing was downloaded: ") + reason, COLOR_FAIL}}, 0, true);
        stationFault(QStringLiteral("nothing was programmed: ") + reason);
        return false;
    }
    mac_taken_ = true;
    verdict_.mac = macValue(chip_mac_);
    // When this returns false nothing has to be kept and mac_moved_ stays false, so settleMac()
    // has no earlier value to put back.
    if (!project.mac.setAddOnceData())
        return true;
    // The order matters: if the chip got its value first and the process ended before the next one
    // was kept, the following run would send the same MAC to a second chip.
    QString error;
    if (!keep_mac_(project, error)) {
        // Nothing was sent: the value stays with the project for the next run.
        project.mac = chip_mac_;
        // With the flag down again run() skips settleMac(), and the cleared value keeps the MAC
        // out of the record.
        mac_taken_ = false;
        verdict_.mac.clear();
        const QString line = worker_.ownText("下一个 MAC 无法保存，本次未下载：",
                                             "The next MAC could not be saved, nothing was downloaded: ");
        worker_.detail({{line + error, COLOR_FAIL}}, 0, true);
        stationFault(QStringLiteral("the next MAC could not be kept: ") + error);
        return false;
    }
    mac_moved_ = true;
    return true;
}

// The value is the line's and reserved already: the project keeps its own MAC.
bool DownloadRun::takePoolMac(const Project &project, const RecordDatabase::Take &take)
{
    QString reason;
    switch (take.status) {
    case RecordDatabase::TakeStatus::Taken:
        // Set before the value is tried against the project's option: the pool has handed it out
        // already, so settleMac() must mark it as given back if it does not fit.
        mac_taken_ = true;
        mac_from_pool_ = true;
        verdict_.mac = take.value;
        if (setMacValue(chip_mac_, take.value)) {
            // Only a warning, though in the failure colour: the run goes on with the value it was
            // given.
            if (take.low())
                worker_.detail({{worker_.ownText("号池“%1”剩余的 MAC：%2", "MAC values left in the pool \"%1\": %2")
                                     .arg(project.name.getName())
                                     .arg(take.remaining),
                                 COLOR_FAIL}});
            return true;
        }
        reason = worker_.ownText("号池的 MAC %1 与工程的 MAC 设置不符", "the pool's MAC %1 does not fit the project's MAC option")
                     .arg(spacedHex(take.value));
        break;
    // Here and in the default case no value was handed out, so mac_taken_ stays false and nothing
    // has to be settled.
    case RecordDatabase::TakeStatus::Exhausted:
        reason = worker_.ownText("号池“%1”的 MAC 已用完", "the MAC range of the pool \"%1\" is used up")
                     .arg(project.name.getName());
        stationFault(QStringLiteral("nothing was programmed: the MAC range of the pool \"%1\" is used up").arg(project.name.getName()));
        break;
    default:
        // The take names its source: the line's database, or the project file a station counts in.
        reason = take.error;
        stationFault(QStringLiteral("nothing was programmed: ") + take.error);
        break;
    }
    worker_.detail({{worker_.ownText("本次未下载：", "Nothing was downloaded: ") + reason, COLOR_FAIL}}, 0, true);
    return false;
}

// Used once the chip may have received the value; else given back, so that
// the next run takes the same value.
void DownloadRun::settleMac(Project &project)
{
    // Checked before anything else: a value the chip may hold must not be handed out again,
    // whether it came from the pool or from the project's own count.
    if (chip_may_have_mac_) {
        verdict_.identity = ProductionRecord::Identity::Used;
        return;
    }
    if (mac_from_pool_) {
        // The record returns it to the pool.
        verdict_.identity = ProductionRecord::Identity::GivenBack;
        return;
    }
    // The project never moved on and still holds the value, so the next run takes it without
    // anything being kept.
    if (!mac_moved_) {
        verdict_.identity = ProductionRecord::Identity::GivenBack;
        return;
    }
    // The next value is set aside while the old one is put back, because keep_mac_ is given the
    // whole project. If keeping fails, the project in memory has to match again what was kept
    // last, which is the next value.
    const Mac next = project.mac;
    project.mac = chip_mac_;
    QString error;
    if (keep_mac_(project, error)) {
        verdict_.identity = ProductionRecord::Identity::GivenBack;
        return;
    }
    // The kept value stays ahead: this one is lost, never sent twice.
    project.mac = next;
    verdict_.identity = ProductionRecord::Identity::Used;
    worker_.detail({{worker_.ownText("MAC 无法退回：", "The MAC could not be given back: ") + error, COLOR_FAIL}}, 0, true);
    stationFault(QStringLiteral("the MAC %1 could not be given back: %2").arg(spacedHex(verdict_.mac), error));
}

bool DownloadRun::keepRecord(ProductionRecord &record, bool passed)
{
    record.result = verdict_.result;
    record.failed_step = verdict_.failed_step;
    QString error;
    if (recorder_(record, error))
        return passed;
    // A chip the line has no record of is not a finished chip.
    worker_.detail({{worker_.ownText("生产记录无法写入：", "The production record could not be written: ") + error, COLOR_FAIL}},
                   0, true);
    stationFault(QStringLiteral("the production record was not written to ") + error);
    // Only a pass is turned into a failure here; a run that had failed or was stopped keeps its
    // own result, step and reason.
    if (verdict_.passed()) {
        verdict_.result = ProductionRecord::Result::Failed;
        verdict_.failed_step = worker_.lastHeading();
        verdict_.reason = worker_.lastFault();
    }
    return false;
}

bool DownloadRun::startTookChip(const ChipDownloadStart &started)
{
    // The verdicts come in the order project check, chip initialisation, erase. {true, true,
    // false} means the erase failed, so the chip may have been changed and its MAC counts as used;
    // {true, false} means it was refused earlier, and the MAC can go back. A failed start without
    // verdicts proves nothing and is taken as the first case.
    if (started.ok || started.verdicts.empty())
        return true;
    // The project check or the chip's initialisation refused: nothing was written.
    return started.verdicts[0] && (started.verdicts.size() < 2 || started.verdicts[1]);
}

bool DownloadRun::checkStep(Project &project)
{
    worker_.heading({{worker_.text("start_ck"), CHECK_HEAD}});
    const ProjectCheckMessage check = view_.checkProjectResult(static_cast<int>(project.checkProject()));
    if (check.ok) {
        worker_.resultLine(true);
        return true;
    }
    worker_.detail({{check.message, COLOR_FAIL}}, 0, true);
    verdict_.cause = check.message;
    // The check may have dropped programs whose files are gone.
    refresh_ = reflash_all;
    return false;
}

bool DownloadRun::startStep(const Project &project)
{
    worker_.heading({{worker_.text("start_dld"), COLOR_HEAD}});
    worker_.detail({{worker_.text("project_name") + QStringLiteral(": ["), COLOR_LABEL},
                    {project.name.getName(), COLOR_BLACK, true},
                    {QStringLiteral("]"), COLOR_LABEL}});
    worker_.detail({{worker_.text("chip") + QStringLiteral(": "), COLOR_LABEL}, {project.chip_name, CHIP_NAME}});
    switch (project.dld_mode.getMode()) {
    case DLD_KST:
        worker_.detail({{worker_.text("dld_kst"), MODE_KST}});
        break;
    case DLD_CHIP:
        worker_.detail({{worker_.text("dld_chip"), MODE_CHIP}});
        break;
    default:
        worker_.detail({{worker_.text("dld_kst_chip"), MODE_KST_CHIP}});
        break;
    }
    // The worker's own link check was set to say yes, so a missing programmer has to be caught
    // here, before takeMac() uses up a value.
    if (!kestrel_.isConnect()) {
        worker_.detail({{worker_.text("kst_fail"), COLOR_FAIL}}, 0, true);
        return false;
    }
    return true;
}

// Stores the project in the programmer: image check, erase and transfer, closing step, then
// offline limit, MAC and encryption. An image that is already stored skips only the erase and the
// transfer; the later steps still run, so that options, limit and MAC are those of this run.
bool DownloadRun::sequenceA(const Project &project)
{
    Kestrel2Download &dld = kestrel_.dld;

    worker_.heading({{worker_.text("dld_kst_ck_pj"), KST_CHECK_HEAD}});
    const KestrelProjectCheck check =
        dld.startDldProjectToKestrel(project.name.getBytesName(), project.program.getProgramImage());
    bool passed = check.ok;
    if (check.ok && check.already_stored)
        worker_.detail({{worker_.text("kst_hsame_pj"), COLOR_SUCCESS}}, 0, true);
    else
        worker_.resultLine(passed);

    if (going(passed) && !check.already_stored) {
        worker_.heading({{worker_.text("kst_pj_erase"), KST_ERASE_HEAD}});
        passed = dld.eraseKestrelDldProjectArea();
        worker_.resultLine(passed);
        if (going(passed)) {
            worker_.heading({{worker_.text("dld_pj_tkst"), COLOR_HEAD}});
            resetProgressView();
            passed = dld.dldProjectToKestrel(project.program.getProgramDatas(),
                                             [this, &project](int index, std::size_t size, std::size_t position) {
                                                 progressView(project, index, size, position);
                                             });
            // A stop ends the transfer before its next packet: the last exchange passed.
            worker_.resultLine(passed || stop_);
        }
    }

    if (going(passed)) {
        worker_.heading({{worker_.text("dld_kst_ock"), KST_OVER_HEAD}});
        passed = dld.dldProjectToKestrelOver(optionConfig(project, chip_.getNameOfIndex()));
        worker_.resultLine(passed);
    }
    if (going(passed) && project.offline.isEnable()) {
        worker_.heading({{worker_.text("set_off_tkst")}});
        // The log gets the number of times only; the key goes to the programmer without a line of
        // its own.
        worker_.detail({{worker_.text("off_times") + QStringLiteral(": "), COLOR_LABEL},
                        {QString::number(project.offline.getTimes()), COLOR_SUCCESS, true}});
        passed = dld.setProjectOffline(0, static_cast<std::uint32_t>(project.offline.getTimes()),
                                       project.offline.getKeyBytes());
        worker_.resultLine(passed);
    }
    if (going(passed) && macOn(project)) {
        worker_.heading({{worker_.text("dld_mac_tkst")}});
        // Taken from chip_mac_, because project.mac may already hold the value for the next chip.
        const Bytes info = chip_mac_.getInfo();
        // A block that cannot be decoded loses only its log lines; it is sent all the same.
        if (const auto mac = decodeMacInfo(info))
            writeMacLines(worker_, *mac, 0, true);
        // A programmer-only store programs chips by itself from then on.
        if (project.dld_mode.getMode() == DLD_KST)
            chipMayGetMac();
        // The mark above has to come before this call: when only the reply is lost, the programmer
        // may still hold the value and hand it to a chip.
        passed = dld.dldProjectMacToKestrel(info);
        worker_.resultLine(passed);
    }
    if (going(passed) && encryptOn(project)) {
        worker_.heading({{worker_.text("dld_encd_tkst")}});
        const Bytes info = project.encrypt.getInfo();
        encryptLines(info, 0);
        passed = dld.dldProjectEncryptToKestrel(info);
        worker_.resultLine(passed);
    }
    return passed;
}

bool DownloadRun::sequenceB(const Project &project)
{
    using clock = std::chrono::steady_clock;
    Kestrel2DownloadChip &chip = kestrel_.dld_chip;

    worker_.heading({{worker_.text("st_dld_tchip"), COLOR_HEAD}});
    const ChipDownloadStart started = chip.startProjectToChipFromKestrel();
    // In this mode storing the MAC in the programmer does not yet count as giving it to a chip;
    // the verdicts of this start decide.
    chip_may_have_mac_ = startTookChip(started);
    verdictLines(project, started.verdicts);
    bool passed = started.ok;
    worker_.resultLine(passed);

    if (going(passed)) {
        // The programmer sends its progress by itself; the budget is its only end.
        worker_.heading({{worker_.text("dld_pg_tchip"), CHIP_DATA_HEAD}});
        resetProgressView();
        const auto begin = clock::now();
        // One budget covers all programs together and grows with their size: 65536 bytes are 64
        // KiB and allow 64 times KST_CHIP_DLD_S_PER_KIB seconds.
        const std::chrono::duration<double> budget(static_cast<double>(project.program.getProgramAllSize()) / 1024.0
                                                   * KST_CHIP_DLD_S_PER_KIB);
        const int programs = project.program.getProgramNum();
        // Counts finished programs, not reports: a program is done when its position reaches its
        // size. Without programs the loop does not run and the step passes.
        for (int done = 0; passed && done < programs;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_PAUSE_MS));
            // The budget is looked at only when no report came within the wait, so a transfer that
            // is late but still reporting is not cut off.
            if (const auto report = chip.dldProjectToChipFromKestrel(POLL_WAIT_MS)) {
                progressView(project, report->index, report->size, report->position);
                if (report->position == report->size)
                    ++done;
            } else if (clock::now() - begin >= budget) {
                passed = false;
            }
        }
        worker_.resultLine(passed);
    }
    if (going(passed) && macOn(project)) {
        worker_.heading({{worker_.text("dld_mac_tchip")}});
        // The lines show the area, address and data the programmer reports as written, not what
        // the project asked for; without a report the step fails.
        const auto written = chip.dldMacToChipFromKestrel();
        if (written)
            writeMacLines(worker_, MacInfo{.info_area = written->area == MacInfo::INFO_AREA, .address = written->address,
                                           .data = written->data},
                          0, false);
        passed = written.has_value();
        worker_.resultLine(passed);
    }
    if (going(passed) && triadOn(project)) {
        worker_.heading({{worker_.text("dld_triad_tchip")}});
        const ChipTriadResult triad = chip.dldTriadConfigToChipFromKestrel();
        // Logged before it is judged, so that lacking or failed triads are explained above the
        // result line.
        triadLines(triad);
        passed = triadWritten(triad);
        worker_.resultLine(passed);
    }
    if (going(passed) && encryptOn(project)) {
        // A chip that may not be encrypted is not a finished chip.
        worker_.heading({{worker_.text("dld_encrypt_tchip")}});
        passed = chip.dldEncryptToChipFromKestrel();
        worker_.resultLine(passed);
    }
    if (going(passed)) {
        worker_.heading({{worker_.text("dld_tchip_o"), CHIP_OVER_HEAD}});
        passed = chip.dldToChipOverFromKestrel();
        worker_.resultLine(passed);
    }
    return passed;
}

// Programs the chip with data sent from the computer. The MAC and the encryption block are handed
// over first, below the start heading, and are written to the chip by steps of their own after the
// program. A failure in the handing over means that the start is not sent at all.
bool DownloadRun::sequenceC(const Project &project)
{
    Kestrel2DownloadChip &chip = kestrel_.dld_chip;
    const Bytes option_cfg = optionConfig(project, chip_.getNameOfIndex());

    worker_.heading({{worker_.text("st_dld_tchip"), COLOR_HEAD}});
    bool passed = true;
    if (macOn(project)) {
        worker_.detail({{worker_.text("dld_mac_tran")}});
        const Bytes info = chip_mac_.getInfo(true);
        if (const auto mac = decodeMacInfo(info))
            writeMacLines(worker_, *mac, 1, false);
        passed = chip.dldMacToChipFromPc(info);
        worker_.resultLine(passed, 1);
    }
    if (passed && encryptOn(project)) {
        worker_.detail({{worker_.text("dld_encrypt_tran")}});
        const Bytes info = project.encrypt.getInfo();
        encryptLines(info, 1);
        passed = chip.dldEncryptToChipFromPc(info);
        worker_.resultLine(passed, 1);
    }
    if (passed) {
        if (project.program.isHaveProgram()) {
            const ChipDownloadStart started = chip.startProjectToChip(project.program.getProgramImage(), option_cfg);
            chip_may_have_mac_ = startTookChip(started);
            verdictLines(project, started.verdicts);
            passed = started.ok;
        } else {
            // This start brings no verdicts that could show how far it got, so the MAC counts as
            // given before the call is made.
            chipMayGetMac();
            passed = chip.startProgramToChipNoPg(option_cfg);
        }
    }
    // Closes the start heading for the MAC, the encryption block and the start together; the
    // results above stand one level deeper.
    worker_.resultLine(passed);

    // A project without a program has nothing to transfer here, but its MAC, triad and encryption
    // steps still follow.
    if (going(passed) && project.program.isHaveProgram()) {
        worker_.heading({{worker_.text("dld_pg_tchip"), CHIP_DATA_HEAD}});
        resetProgressView();
        passed = chip.dldProjectToChipFronPc(project.program.getProgramDatas(),
                                            [this, &project](int index, std::size_t size, std::size_t position) {
                                                progressView(project, index, size, position);
                                            });
        // As in sequenceA(), a transfer ended by a stop is not shown as failed; run() reports the
        // stop itself.
        worker_.resultLine(passed || stop_);
    }
    if (going(passed) && macOn(project)) {
        worker_.heading({{worker_.text("dld_mac_tchip")}});
        passed = chip.dldMacToChipFromPc();
        worker_.resultLine(passed);
    }
    if (going(passed) && triadOn(project)) {
        worker_.heading({{worker_.text("dld_triad_tchip")}});
        const ChipTriadResult triad = chip.dldTriadConfigToChipFromPc();
        triadLines(triad);
        passed = triadWritten(triad);
        worker_.resultLine(passed);
    }
    if (going(passed) && encryptOn(project)) {
        worker_.heading({{worker_.text("dld_encrypt_tchip")}});
        passed = chip.dldEncryptToChipFromPc();
        worker_.resultLine(passed);
    }
    if (going(passed)) {
        // The end verification decides too: an unverified chip is not finished.
        worker_.heading({{worker_.text("dld_tchip_o"), CHIP_OVER_HEAD}});
        passed = chip.dldToChipOverFromPc();
        worker_.resultLine(passed);
    }
    return passed;
}

bool DownloadRun::readBackStep(const Project &project)
{
    worker_.heading({{worker_.text("dld_verify_chip"), READ_BACK_HEAD}});
    // The project holds the next MAC by now; the chip has the one it was given.
    std::vector<ReadBackRange> ranges = readBackRanges(project, macOn(project) ? chip_mac_ : project.mac);
    resetProgressView();
    // The callback gives the bytes done before the total, while percentView() takes the total
    // first, hence the swap.
    const ReadBackOutcome outcome = readBackVerify(kestrel_, ranges, view_,
                                                   [this](std::size_t done, std::size_t total) { percentView(total, done); });
    // Moved only once readBackVerify() has finished with the ranges; the verdict then carries them
    // to whoever reports the run.
    verdict_.read_back = std::move(ranges);
    // Differs means the chip was read and holds something else, while Unreadable says nothing
    // about what it holds. Both fail the run, but the record keeps them apart. A stop leaves the
    // verify value and the cause as they were.
    switch (outcome) {
    case ReadBackOutcome::Matches:
        verdict_.verify = ProductionRecord::Verify::Matches;
        break;
    case ReadBackOutcome::Differs:
        verdict_.verify = ProductionRecord::Verify::Differs;
        verdict_.cause = QStringLiteral("verify: the chip does not hold the project");
        break;
    case ReadBackOutcome::Unreadable:
        verdict_.verify = ProductionRecord::Verify::CouldNotVerify;
        verdict_.cause = QStringLiteral("verify: could not verify, the chip could not be read back");
        break;
    case ReadBackOutcome::Stopped:
        break;
    }
    const bool passed = outcome == ReadBackOutcome::Matches;
    // A read back that was stopped proves nothing either way, so it gets no result line, though
    // the step returns false.
    if (outcome != ReadBackOutcome::Stopped)
        worker_.resultLine(passed);
    return passed;
}

void DownloadRun::resetProgressView()
{
    // No program index and no percent equals -1, so the next report is shown in full. Without
    // this, a second transfer starting with the index that ended the last one would get no address
    // line.
    last_index_ = -1;
    last_percent_ = -1;
}

void DownloadRun::progressView(const Project &project, int index, std::size_t size, std::size_t position)
{
    // A change of index starts a new program: its address and size are logged once and the percent
    // is forgotten, so that a program starting at the percent where the last one stood still moves
    // the bar.
    if (index != last_index_) {
        last_index_ = index;
        last_percent_ = -1;
        // An index without a program gets no address line, but its progress is still shown.
        if (const Program *program = project.program.getIndexProgram(index); program && index >= 0) {
            worker_.detail({{worker_.text("program") + QStringLiteral(" [") + worker_.text("addr")
                                 + QStringLiteral(": "),
                             COLOR_LABEL},
                            {hex6(static_cast<std::uint32_t>(program->addr())), COLOR_HEAD, true},
                            {QStringLiteral(" - ") + worker_.text("size") + QStringLiteral(": "), COLOR_LABEL},
                            {hex6(static_cast<std::uint32_t>(size)), PROGRAM_SIZE, true},
                            {QStringLiteral("]"), COLOR_LABEL}});
        }
    }
    percentView(size, position);
    // Each program closes with a result line of its own, one level below that of the step.
    if (position == size)
        worker_.resultLine(true, 1);
}

void DownloadRun::percentView(std::size_t size, std::size_t position)
{
    // The bar shows whole percent; one update per percent keeps the window's queue short.
    const int percent = size > 0 ? static_cast<int>(std::min(position, size) * 100 / size) : 100;
    // Of 4096 bytes, position 40 is still 0% and position 41 is 1%, and only then is the view
    // called again. A size of 0 counts as 100%, which also avoids a division by zero.
    if (percent != last_percent_) {
        last_percent_ = percent;
        view_.setProgressView(static_cast<int>(size), static_cast<int>(position));
    }
}

void DownloadRun::verdictLines(const Project &project, const std::vector<bool> &verdicts)
{
    const bool full_erase = project.program.er();
    const char *keys[][2] = {
        {"ck_pj_img_ok", "ck_pj_img_err"},
        {"init_chip_ok", "init_chip_err"},
        {full_erase ? "er_full_ok" : "er_sector_ok", full_erase ? "er_full_err" : "er_chip_err"},
    };
    // A start that ended early has fewer verdicts and shows only those; verdicts beyond the known
    // pairs are passed over, so the table is not read past its end.
    for (std::size_t i = 0; i < verdicts.size() && i < std::size(keys); ++i) {
        const bool ok = verdicts[i];
        worker_.detail({{worker_.text(keys[i][ok ? 0 : 1]), ok ? COLOR_SUCCESS : COLOR_FAIL}});
    }
}

void DownloadRun::triadLines(const ChipTriadResult &result)
{
    // Without a selection it is not known which triads were meant, so neither ranges nor an
    // outcome are shown.
    if (!result.selection)
        return;
    for (int i = 0; i < TRIAD_MAX_NUM; ++i) {
        if (!(*result.selection & (1 << i)))
            continue;
        // The triads lie one after another from TRIAD_ADDR: bit 2 of the selection is shown as "03
        // - INFO" and starts two triad sizes after the first. The range shown includes its last
        // byte, hence the - 1.
        const auto first = static_cast<std::uint32_t>(TRIAD_ADDR + TRIAD_ONCE_SIZE * i);
        worker_.detail({{QStringLiteral("%1 - INFO").arg(i + 1, 2, 10, QLatin1Char('0')), COLOR_HEAD},
                        {QStringLiteral("[%1 - %2]").arg(hex4(first), hex4(first + TRIAD_ONCE_SIZE - 1))}});
    }
    if (!result.outcome)
        return;
    if (*result.outcome == TRIAD_STORE_LACK)
        worker_.detail({{worker_.text("off_triad_lack"), COLOR_FAIL}});
    else if (*result.outcome == TRIAD_WRITE_FAILED)
        worker_.detail({{worker_.text("dld_chip_err"), COLOR_FAIL}});
}

void DownloadRun::encryptLines(const Bytes &info, int depth)
{
    // Covers the reads of bytes 24 to 27 below; a shorter block is not shown at all.
    if (info.size() < ENCRYPT_INFO_SIZE)
        return;
    // Only marks stand for the keys: the log is shown and may be copied.
    worker_.detail({{worker_.text("encrypt_key") + QStringLiteral(": "), COLOR_LABEL},
                    {QString(ENCRYPT_KEY_MARKS, QChar(0x25CF)), ENCRYPT_KEY}},
                   depth);
    worker_.detail({{worker_.text("debug_key") + QStringLiteral(": "), COLOR_LABEL},
                    {QString(DEBUG_KEY_MARKS, QChar(0x25CF)), DEBUG_KEY}},
                   depth);
    worker_.detail({{worker_.text("addr_offset") + QStringLiteral(": "), COLOR_LABEL},
                    {hex6(le24(info, ENCRYPT_OFFSET_AT)), ENCRYPT_OFFSET}},
                   depth);
    const char *labels[] = {"en_off_sw", "anti_in_sw", "debug_pt_en", "hd_ignore"};
    // Bit 0 belongs to the first label and so on: a switch byte of 5 shows the first and the third
    // as enabled. Bits above the fourth are not shown.
    for (std::size_t bit = 0; bit < std::size(labels); ++bit) {
        const bool on = info[ENCRYPT_FLAGS_AT] & (1u << bit);
        worker_.detail({{worker_.text(labels[bit]) + QStringLiteral(": "), COLOR_LABEL},
                        on ? LogPiece{worker_.text("enable"), COLOR_SUCCESS} : LogPiece{worker_.text("unenable"), SWITCH_OFF}},
                       depth);
    }
}
