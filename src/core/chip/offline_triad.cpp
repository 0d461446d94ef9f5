/*
 * Reads, clears and fills the programmer's triad store, and checks a triad file before any of it
 * is sent. Public calls ask their questions through the view and start a run method on the worker,
 * which logs each step and returns a result with JSON data. A download passes through the file,
 * the store's counts and a comparison with the stored triad, and a failure at any of these ends it
 * before the store is written. The read action and the download share readCounts, so both report
 * the same figures.
 */
#include "chip/offline_triad.h"

#include "chip/offline_triad_file.h"
#include "chip/operation_view.h"
#include "fun/function.h"
#include "fun/hex_text.h"
#include "kestrel/kestrel2_control.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace {

constexpr HtmlColor ERASE_TIPS{200, 100, 255};
constexpr int ERASE_AREA_WAIT_MS = 100000;

// Gives two upper-case digits per byte without separators: 0x0A, 0xFF becomes "0AFF". The caller
// must make sure that from + count does not pass the end of bytes, as the loop does not check.
QString hexDigits(const Bytes &bytes, std::size_t from, std::size_t count)
{
    QString text;
    for (std::size_t i = from; i < from + count; ++i)
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// The MAC is the leading part of a triad. The triad must hold at least TRIAD_MAC_SIZE bytes, or
// the range would run past its end.
Bytes macOf(const Bytes &triad)
{
    return Bytes(triad.begin(), triad.begin() + TRIAD_MAC_SIZE);
}

// The MAC of the first triad whose MAC an earlier one of the list has.
std::optional<Bytes> repeatedMac(const std::vector<Bytes> &triads)
{
    // An insert that adds nothing means the MAC was seen before. With MACs A, B, A the third triad
    // ends the search and A is returned.
    std::set<Bytes> seen;
    for (const Bytes &triad : triads)
        if (!seen.insert(macOf(triad)).second)
            return macOf(triad);
    return std::nullopt;
}

}  // namespace

// The connection test given to the worker holds a reference to kestrel, as does the member, so the
// programmer object must outlive this one.
OfflineTriad::OfflineTriad(Kestrel2Control &kestrel, ConnectSuspend &monitor, LogControl &log,
                           const LanguageControl &language, OperationView &view)
    : kestrel_(kestrel),
      view_(view),
      worker_([&kestrel] { return kestrel.isConnect(); }, monitor, log, language)
{
}

void OfflineTriad::loadFile(const QString &current_path)
{
    // An empty path has no directory of its own, so the dialog then starts in the one the view
    // remembers.
    const QString dir = current_path.isEmpty() ? view_.getTempPathDir()
                                               : QFileInfo(Function::getAbsPath(current_path)).absolutePath();
    const QString file = view_.getOpenFileName(worker_.text("load"), dir, QStringLiteral("*.ini *.txt"));
    if (file.isEmpty())
        return;
    view_.saveTempPathDir(file);
    view_.setTriadFile(file);
}

void OfflineTriad::read()
{
    worker_.startAction([this] { return runRead(); });
}

void OfflineTriad::deleteAll()
{
    // Until the answer starts the action there is no outcome.
    worker_.clearResult();
    // The second question is asked from the first one's callback, so the two boxes come in order
    // without blocking. No to the first ends everything; No to the second still deletes the triads
    // and only leaves out the erase of the area.
    view_.setToMessageView(warningQuestion(worker_.text("del_triad"), worker_.text("del_triad_ask"), [this](bool yes) {
        if (!yes)
            return;
        MessageRequest erase = warningQuestion(worker_.text("er_triad_area"), worker_.text("er_tarea_ask"),
                                               [this](bool erase_area) {
                                                   worker_.startAction(
                                                       [this, erase_area] { return runDelete(erase_area); });
                                               });
        erase.informative = Function::getHtmlColorStr(worker_.text("er_triad_tips"), ERASE_TIPS);
        view_.setToMessageView(std::move(erase));
    }));
}

void OfflineTriad::download(const QString &path)
{
    const QString absolute = Function::getAbsPath(path);
    // The file test also turns away directories. The worker gets the absolute path, so the action
    // does not depend on how the operator typed it.
    if (!path.isEmpty() && QFileInfo(absolute).isFile()) {
        worker_.startAction([this, absolute] { return runDownload(absolute); });
        return;
    }
    MessageRequest box;
    box.title = worker_.text("dld_triad_kst");
    box.mode = MessageMode::Ok;
    box.icon = MessageIcon::Warning;
    if (path.isEmpty()) {
        box.text = Function::getHtmlColorStr(worker_.text("load_tfile_tips"), COLOR_WARN);
    } else {
        box.text = Function::getHtmlColorStr(worker_.text("tfile_n_exist"), COLOR_FAIL);
        // Once the box is answered the view's file entry is emptied, whichever answer is given,
        // because it names a file that does not exist.
        box.callback = [this](bool) { view_.setTriadFile(QString()); };
    }
    view_.setToMessageView(std::move(box));
    // No action starts here, so the refusal itself is recorded as the outcome that lastResult
    // returns.
    worker_.refuse({});
}

std::optional<KestrelTriadCount> OfflineTriad::readCounts(nlohmann::ordered_json &data)
{
    worker_.heading({{worker_.text("rd_kst_tinfo")}});
    const std::optional<KestrelTriadCount> count = kestrel_.dld.readKestrelTriadNumImage();
    worker_.resultLine(count.has_value());
    // On a failed read data stays untouched, and the empty return tells callers to stop.
    if (!count)
        return count;
    // The counts are unsigned, so a plain subtraction would wrap if the store reported more than
    // its maximum. With max 100, stored 30 gives 70 and stored 120 gives 0.
    const std::uint32_t allowed = count->max > count->stored ? count->max - count->stored : 0;
    worker_.detail({{worker_.text("sup_max_num") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(count->max), COLOR_WARN, true}});
    worker_.detail({{worker_.text("have_num") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(count->stored), COLOR_SUCCESS, true}});
    worker_.detail({{worker_.text("sup_dld_num") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(allowed), COLOR_HEAD, true}});
    data["max"] = count->max;
    data["have"] = count->stored;
    data["allowed"] = allowed;
    return count;
}

OperationResult OfflineTriad::runRead()
{
    OperationResult result;
    const std::optional<KestrelTriadCount> count = readCounts(result.data);
    // An empty store is a successful read that has no first triad to show; only a failed count
    // read makes the result false.
    if (!count || count->stored == 0) {
        result.ok = count.has_value();
        return result;
    }
    worker_.heading({{worker_.text("rd_first_triad")}});
    const std::optional<Bytes> triad = kestrel_.dld.getKestrelCurrentTriadConfig();
    // The length is checked here because hexDigits below reads the MAC and product ID by fixed
    // offsets.
    result.ok = triad && triad->size() >= TRIAD_SIZE;
    worker_.resultLine(result.ok);
    if (!result.ok)
        return result;
    // The secret never leaves the programmer in the clear.
    const QString mac = hexDigits(*triad, 0, TRIAD_MAC_SIZE);
    const QString product_id = hexDigits(*triad, TRIAD_MAC_SIZE, TRIAD_ID_SIZE);
    // The third piece is only asterisks, two for each byte of the secret, so it keeps the width of
    // the hex text without its content.
    worker_.detail({{mac, COLOR_HEAD, true},
                    {product_id, COLOR_WARN, true},
                    {QString(TRIAD_SEC_SIZE * 2, QLatin1Char('*')), COLOR_BLACK, true}});
    result.data["first_triad"] = {{"mac", mac.toStdString()}, {"product_id", product_id.toStdString()}};
    return result;
}

OperationResult OfflineTriad::runDelete(bool erase)
{
    worker_.heading({{worker_.text("del_atriad")}});
    const bool deleted = kestrel_.dld.setDelKestrelAllTriadConfig();
    worker_.resultLine(deleted);
    // The erase entry records what the operator asked for, not whether the erase worked.
    OperationResult result{deleted, {{"erase", erase}}};
    if (!deleted || !erase)
        return result;
    worker_.heading({{worker_.text("er_triad_area")}});
    worker_.detail({{worker_.text("please_wait"), COLOR_WARN}});
    // With an erase requested, the final outcome is the erase's: deleted triads followed by a
    // failed erase count as a failure.
    result.ok = kestrel_.dld.setEraseKestrelTriadConfigArea(ERASE_AREA_WAIT_MS);
    worker_.resultLine(result.ok);
    return result;
}

std::optional<std::vector<Bytes>> OfflineTriad::loadTriads(const QString &path, nlohmann::ordered_json &data)
{
    worker_.heading({{worker_.text("load_triad")}});
    view_.setProgressView(0, 0);
    // Bounded like every other file the tool reads; a FIFO would block the read for ever.
    QFile file(path);
    // The file type is tested before the open, and the size before the read. One byte more than
    // the limit is requested so that a file which grows after the size test still shows up as too
    // long.
    const QByteArray text = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)
                                    && file.size() <= TRIAD_FILE_MAX_SIZE
                                ? file.read(TRIAD_FILE_MAX_SIZE + 1)
                                : QByteArray();
    // An empty text alone does not tell a failure from an empty file, so the file's state is
    // examined. A path that is not a regular file was never opened and is caught by isOpen; a
    // readable empty file passes on to the parser.
    if (!file.isOpen() || file.error() != QFileDevice::NoError || text.size() > TRIAD_FILE_MAX_SIZE
        || file.size() > TRIAD_FILE_MAX_SIZE) {
        worker_.detail({{worker_.text("open_file_err"), COLOR_FAIL}});
        worker_.resultLine(false);
        return std::nullopt;
    }
    const QStringList lines = splitTriadLines(QString::fromLocal8Bit(text));
    TriadParse parse = parseTriadLines(lines, [this](int total, int line) { view_.setProgressView(total, line); });
    if (parse.error_line) {
        data["error_line"] = *parse.error_line;
        worker_.detail({{worker_.text("triad_err_l") + QStringLiteral(": "), COLOR_LABEL},
                        {QString::number(*parse.error_line), COLOR_FAIL}});
        worker_.detail({{worker_.text("triad_err_d") + QStringLiteral(": "), COLOR_LABEL},
                        {maskTriadLine(lines.at(*parse.error_line - 1)), COLOR_FAIL}});
        view_.openWithDefaultApp(path);
        worker_.resultLine(false);
        return std::nullopt;
    }
    if (parse.triads.empty()) {
        worker_.detail({{worker_.text("no_triad_d"), COLOR_FAIL}});
        worker_.resultLine(false);
        return std::nullopt;
    }
    data["file_triads"] = parse.triads.size();
    worker_.detail({{worker_.text("triad_d_num") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(parse.triads.size()), COLOR_SUCCESS, true}});
    // Each triad is one chip's identity: a repeated one would go to two chips.
    if (const auto mac = repeatedMac(parse.triads)) {
        data["repeated_mac"] = spacedHex(*mac).toStdString();
        worker_.detail({{worker_.ownText("文件中的三元组 MAC 重复，两颗芯片不能共用一个身份！",
                                                "The file repeats a triad MAC: two chips cannot share one identity!"), COLOR_FAIL}, {QStringLiteral(" MAC: ") + spacedHex(*mac), COLOR_FAIL, true}});
        worker_.resultLine(false);
        return std::nullopt;
    }
    worker_.resultLine(true);
    // The triads are a member of parse, which a plain return would copy; the move hands the vector
    // over instead.
    return std::move(parse.triads);
}

// Returns false only for a proven match. A triad that cannot be read back leads to a warning and
// the download continues, so true does not mean that the whole store was compared.
bool OfflineTriad::freshInStore(const KestrelTriadCount &count, const std::vector<Bytes> &triads,
                                nlohmann::ordered_json &data)
{
    if (count.stored == 0)
        return true;
    // Only the store's next triad can be read back; the others cannot be compared.
    const std::optional<Bytes> next = kestrel_.dld.getKestrelCurrentTriadConfig();
    const bool readable = next && next->size() >= TRIAD_SIZE;
    if (readable) {
        const Bytes mac = macOf(*next);
        // The whole file is compared, including triads that may later be left out for lack of
        // room.
        const bool repeated = std::any_of(triads.begin(), triads.end(), [&](const Bytes &t) { return macOf(t) == mac; });
        if (repeated) {
            data["repeated_mac"] = spacedHex(mac).toStdString();
            worker_.detail({{worker_.ownText("文件中的三元组已存于 KESTREL，两颗芯片不能共用一个身份！",
                                                "A triad of the file is already stored in KESTREL: two chips cannot share one identity!"), COLOR_FAIL}, {QStringLiteral(" MAC: ") + spacedHex(mac), COLOR_FAIL, true}});
            return false;
        }
    }
    if (!readable || count.stored > 1) {
        // The readable triad has been compared, so it is taken off the count: with 5 stored, 4
        // remain unchecked, or all 5 if the read failed.
        data["unchecked"] = readable ? count.stored - 1 : count.stored;
        worker_.detail({{worker_.ownText("KESTREL 已存的三元组无法全部读出比对，请确认文件中的三元组未曾存入",
                                        "The triads stored in KESTREL cannot all be read back for comparison; "
                                        "make sure the file's triads were never stored before"), COLOR_WARN}});
    }
    return true;
}

OperationResult OfflineTriad::runDownload(const QString &path)
{
    OperationResult result;
    // The file is checked first, so a bad one ends the action before the programmer is asked for
    // anything.
    std::optional<std::vector<Bytes>> triads = loadTriads(path, result.data);
    if (!triads)
        return result;
    const std::optional<KestrelTriadCount> count = readCounts(result.data);
    if (!count)
        return result;
    // A full store takes nothing: the download has failed.
    if (count->max <= count->stored) {
        worker_.detail({{worker_.text("triad_full"), COLOR_FAIL}});
        return result;
    }
    if (!freshInStore(*count, *triads, result.data))
        return result;
    // The return for a full store leaves max above stored, so this cannot wrap. With max 100,
    // stored 95 and 8 triads in the file, 5 are allowed and 3 left out.
    const std::size_t allowed = count->max - count->stored;
    const std::size_t left_out = triads->size() > allowed ? triads->size() - allowed : 0;
    if (left_out > 0) {
        worker_.detail({{worker_.text("allow_d_num"), COLOR_WARN}});
        // Cutting from the end keeps the file's first triads, so those not stored are its last
        // ones.
        triads->resize(allowed);
    }
    worker_.heading({{worker_.text("dld_triad_kst")}});
    view_.setProgressView(0, 0);
    // Set before the transfer, this is the number attempted and is present even when the download
    // fails.
    result.data["sent"] = triads->size();
    // The three steps run in this order and the first failure skips the rest, so the image is not
    // saved after an incomplete transfer of the triads.
    result.ok = kestrel_.dld.initKestrelTriadConfigSave() &&
                    kestrel_.dld.saveTriadConfigDatasToKestrel(
                        *triads,
                        [this](std::size_t total, std::size_t done) {
                            view_.setProgressView(static_cast<int>(total), static_cast<int>(done));
                        }) &&
                    kestrel_.dld.saveTriadConfigImageToKestrel();
    worker_.resultLine(result.ok);
    if (result.ok && left_out > 0) {
        // The file's triads that found no room are still to be stored: not done.
        result.ok = false;
        result.data["not_stored"] = left_out;
        worker_.detail({{worker_.ownText("已存入三元组数", "Triads stored") + QStringLiteral(": "), COLOR_LABEL},
                        {QString::number(triads->size()), COLOR_SUCCESS, true}});
        worker_.detail({{worker_.ownText("未存入三元组数", "Triads not stored") + QStringLiteral(": "), COLOR_LABEL},
                        {QString::number(left_out), COLOR_FAIL, true}});
    }
    return result;
}
