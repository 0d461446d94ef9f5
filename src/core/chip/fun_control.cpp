#include "chip/fun_control.h"

#include "chip/fun_control_decode.h"
#include "chip/operation_view.h"
#include "fun/function.h"
#include "fun/hex_text.h"
#include "kestrel/kestrel2_control.h"
#include "vkr386x/vkr386x.h"

namespace {

constexpr HtmlColor INFO_SIZE_COLOR{0, 180, 200};
constexpr int ERASE_WAIT_MS = 10000;
constexpr int FLASH_READ_EXTRA_MS = 1000;
constexpr int CHECK_FLAG_LOCK = 0;
constexpr int CHECK_FLAG_UNLOCK = 1;
constexpr int RESET_MODE = 0;
constexpr int DECODE_RULE_WIDTH = 60;

QString sizeText(std::uint32_t size)
{
    // Dividing by 1024.0 keeps the fraction of a size that is no whole number of KB; 520192 bytes
    // come out as 508 KB.
    return QStringLiteral("0x%1 (%2 KB)").arg(hexNumber(size), Function::getFloatText(size / 1024.0, 3));
}

}  // namespace

// The connection test given to worker_ holds a reference to kestrel, so the programmer object has
// to outlive this one.
FunControl::FunControl(Kestrel2Control &kestrel, const Vkr386x &chip, ConnectSuspend &monitor, LogControl &log,
                       const LanguageControl &language, OperationView &view)
    : kestrel_(kestrel),
      chip_(chip),
      view_(view),
      worker_([&kestrel] { return kestrel.isConnect(); }, monitor, log, language)
{
}

void FunControl::lock()
{
    worker_.startAction([this] { return runLock(CHECK_FLAG_LOCK); });
}

void FunControl::unlock()
{
    worker_.startAction([this] { return runLock(CHECK_FLAG_UNLOCK); });
}

void FunControl::resetChip()
{
    worker_.startAction([this] { return runResetChip(); });
}

void FunControl::eraseChip()
{
    // Until the answer starts the action there is no outcome.
    worker_.clearResult();
    // The erase starts inside the answer's callback and for yes alone; after a No the result stays
    // cleared.
    view_.setToMessageView(warningQuestion(worker_.text("er_chip"), worker_.text("er_chip_ask"), [this](bool yes) {
        if (yes)
            worker_.startAction([this] { return runEraseChip(); });
    }));
}

void FunControl::readEfuse()
{
    worker_.startAction([this] { return runReadEfuse(); });
}

void FunControl::readChipInfo()
{
    worker_.startAction([this] { return runReadChipInfo(); });
}

void FunControl::readChipFlash(const QString &title, std::uint32_t address, std::uint32_t size, int area,
                               bool decode, ReadCallback callback)
{
    // Everything the read needs is captured by value, because the action can still be running
    // after this call has returned.
    worker_.startAction([this, title, address, size, area, decode, callback = std::move(callback)] {
        return runReadChipFlash(title, address, size, area, decode, callback);
    });
}

OperationResult FunControl::runLock(int check_flag)
{
    worker_.heading({{worker_.text(check_flag == CHECK_FLAG_LOCK ? "set_lock" : "set_unlock"), COLOR_HEAD}});
    const bool ok = kestrel_.normal.setConnectChipCheck(check_flag);
    worker_.resultLine(ok);
    return {ok, {{"check_flag", check_flag}}};
}

OperationResult FunControl::runResetChip()
{
    worker_.heading({{worker_.text("rst_chip"), COLOR_HEAD}});
    const bool ok = kestrel_.normal.setResetChip(RESET_MODE);
    worker_.resultLine(ok);
    return {ok};
}

OperationResult FunControl::runEraseChip()
{
    worker_.heading({{worker_.text("er_chip_a"), COLOR_HEAD}});
    const bool ok = kestrel_.normal.setEraseChip(ERASE_WAIT_MS);
    worker_.resultLine(ok);
    return {ok};
}

OperationResult FunControl::runReadEfuse()
{
    worker_.heading({{worker_.text("rd_chip_ef"), COLOR_HEAD}});
    const std::optional<MemRange> range = chip_.getEfuse();
    std::optional<Bytes> data;
    // The range is indexed below, so it must hold exactly the expected number of entries.
    // Otherwise data stays empty and the read is reported as failed without asking the programmer.
    if (range && range->size() == MemParamIndex::param_num)
        data = kestrel_.normal.readChipEfuse((*range)[MemParamIndex::start_addr_index],
                                             (*range)[MemParamIndex::size_index]);
    worker_.resultLine(data.has_value());
    if (!data)
        return {};
    // range is known to be set here: data gets a value only in the branch that checked it.
    const std::uint32_t address = (*range)[MemParamIndex::start_addr_index];
    worker_.dump(*data, address, 2);
    return {true, {{"address", address}, {"size", data->size()}, {"data", hexString(*data)}}};
}

OperationResult FunControl::runReadChipInfo()
{
    worker_.heading({{worker_.text("rd_chip_info"), COLOR_HEAD}});
    const std::optional<Bytes> info = kestrel_.normal.readChipInfo();
    // An empty reply counts as a failure, since the mode is taken from its first byte.
    const bool ok = info && !info->empty();
    worker_.resultLine(ok);
    if (!ok)
        return {};
    const std::uint8_t mode = info->front();
    const std::optional<ChipFlashMode> flash = chipFlashMode(mode);
    // A mode the tool does not know is shown as it came, without sizes.
    const QString unknown = QStringLiteral("?");
    worker_.detail({{worker_.text("chip") + QStringLiteral(": "), COLOR_LABEL},
                    {flash ? flash->chip : QStringLiteral("0x") + hexNumber(mode, 2), COLOR_HEAD, true}});
    worker_.detail({{worker_.text("flash") + QStringLiteral(": "), COLOR_LABEL},
                    {flash ? sizeText(flash->program) : unknown, COLOR_WARN, true}});
    worker_.detail({{worker_.text("info") + QStringLiteral(": "), COLOR_LABEL},
                    {flash ? sizeText(CHIP_INFO_AREA_SIZE) : unknown, INFO_SIZE_COLOR, true}});
    // An unknown mode is still a successful read; its result then carries the mode number alone.
    OperationResult result{true, {{"mode", mode}}};
    if (flash) {
        result.data["chip"] = flash->chip.toStdString();
        result.data["flash_size"] = flash->program;
        result.data["info_size"] = CHIP_INFO_AREA_SIZE;
    }
    return result;
}

OperationResult FunControl::runReadChipFlash(const QString &title, std::uint32_t address, std::uint32_t size,
                                             int area, bool decode, const ReadCallback &callback)
{
    worker_.heading({{title.isEmpty() ? worker_.text("read_chip") : title, COLOR_HEAD},
                     {QStringLiteral(" ("), COLOR_HEAD},
                     {worker_.text(area == 0 ? "flash" : "info"), COLOR_HEAD},
                     {QStringLiteral(")"), COLOR_HEAD}});
    worker_.detail({{worker_.text("addr") + QStringLiteral(": "), COLOR_LABEL},
                    {QStringLiteral("0x") + hexNumber(address), COLOR_HEAD, true},
                    {QStringLiteral(" - ") + worker_.text("size") + QStringLiteral(": "), COLOR_LABEL},
                    {QStringLiteral("0x") + hexNumber(size), COLOR_WARN, true}});

    Bytes bytes;
    bool ok = true;
    for (std::uint32_t offset = 0; offset < size;) {
        // A stop request ends the read between chunks, never inside one.
        if (kestrel_.isStop()) {
            ok = false;
            break;
        }
        const std::uint32_t n = std::min(FLASH_READ_CHUNK, size - offset);
        const std::optional<Bytes> chunk =
            kestrel_.normal.readChipFlash(address + offset, n, area, static_cast<int>(n) + FLASH_READ_EXTRA_MS);
        if (!chunk) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk->begin(), chunk->end());
        offset += n;
        view_.setProgressView(static_cast<int>(size), static_cast<int>(offset));
    }
    worker_.resultLine(ok);
    OperationResult result{ok, {{"address", address}, {"size", size}, {"area", area == 0 ? "flash" : "info"}}};
    if (!ok)
        return result;
    worker_.dump(bytes, address, 6);
    result.data["data"] = hexString(bytes);
    if (area == 1 && decode) {
        nlohmann::ordered_json block = writeFactoryTestBlock(bytes, address);
        if (!block.is_null())
            result.data["factory_test"] = std::move(block);
    }
    if (callback) {
        try {
            callback(bytes);
        } catch (...) {
            // The window's follow-up must not end the worker.
        }
    }
    return result;
}

// Produces the decode twice from one block: as JSON fields for the result and as lines for the
// log. Both follow the same two checksum verdicts, so a change to one side needs its match on the
// other.
nlohmann::ordered_json FunControl::writeFactoryTestBlock(const Bytes &read, std::uint32_t address)
{
    const std::optional<FactoryTestBlock> block = decodeFactoryTestBlock(read, address);
    if (!block)
        return nullptr;
    // Fields of a half whose checksum fails are left out, as in the log.
    nlohmann::ordered_json fields = {{"cp_checksum", block->cp_ok}};
    // These fields, bytes 108 to 119, all lie in the range the CP checksum covers. That includes
    // FT_VERSION, which therefore depends on cp_ok and not on ft_ok.
    if (block->cp_ok) {
        fields["uid"] = spacedHex(block->uid).toStdString();
        fields["chip_info"] = block->chip_info;
        fields["mp"] = chipMpText(block->chip_info).toStdString();
        fields["package"] = chipPackageText(block->chip_info).toStdString();
        fields["cp_version"] = block->cp_version;
        fields["ft_version"] = block->ft_version;
    }
    fields["ft_checksum"] = block->ft_ok;
    // The MAC, bytes 128 to 133, lies in the range of the FT checksum and can be shown even when
    // the CP half fails.
    if (block->ft_ok)
        fields["mac"] = spacedHex(block->mac).toStdString();
    const auto label = [](const char *text) { return LogPiece{QString::fromLatin1(text), COLOR_TIME}; };
    const auto verdict = [this](bool ok) {
        return ok ? LogPiece{worker_.text("ret_success"), COLOR_SUCCESS, true}
                  : LogPiece{worker_.text("ret_fail"), COLOR_FAIL, true};
    };
    const auto byteText = [](std::uint8_t value) { return QStringLiteral("0x") + hexNumber(value, 2); };

    worker_.plain({{QString(DECODE_RULE_WIDTH, QLatin1Char('='))}});
    worker_.plain({label("CP_CHECKSUM: "), verdict(block->cp_ok)});
    if (block->cp_ok) {
        worker_.plain({label("UID: "), {spacedHex(block->uid), COLOR_HEAD, true}});
        LogPieces chip_info{label("CHIP_INFO: "),
                            {byteText(block->chip_info), COLOR_WARN, true},
                            label(" ("),
                            {chipMpText(block->chip_info), COLOR_BLACK, true}};
        const QString package = chipPackageText(block->chip_info);
        // A package index outside the list leaves only the MP text in the brackets: 0x21 shows
        // MPB, QFN32, while 0x25 shows just MPB. The JSON field is written in both cases, empty
        // for the second.
        if (!package.isEmpty()) {
            chip_info.push_back(label(", "));
            chip_info.push_back({package, COLOR_BLACK, true});
        }
        chip_info.push_back(label(")"));
        worker_.plain(chip_info);
        worker_.plain({label("CP_VERSION: "), {byteText(block->cp_version), COLOR_BLACK, true}});
        worker_.plain({label("FT_VERSION: "), {byteText(block->ft_version), COLOR_BLACK, true}});
    }
    worker_.plain({label("FT_CHECKSUM: "), verdict(block->ft_ok)});
    if (block->ft_ok)
        worker_.plain({label("MAC: "), {spacedHex(block->mac), COLOR_HEAD, true}});
    return fields;
}
