#include "chip/fun_control.h"

#include "chip/fun_control_decode.h"
#include "chip/operation_view.h"
#include "fun/function.h"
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

QString hexNumber(std::uint32_t value, int digits = 0)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString sizeText(std::uint32_t size)
{
    return QStringLiteral("0x%1 (%2 KB)").arg(hexNumber(size), Function::getFloatText(size / 1024.0, 3));
}

}  // namespace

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
    worker_.start([this] { runLock(CHECK_FLAG_LOCK); });
}

void FunControl::unlock()
{
    worker_.start([this] { runLock(CHECK_FLAG_UNLOCK); });
}

void FunControl::resetChip()
{
    worker_.start([this] { runResetChip(); });
}

void FunControl::eraseChip()
{
    MessageRequest ask;
    ask.title = worker_.text("er_chip");
    ask.mode = MessageMode::YesNo;
    ask.icon = MessageIcon::Question;
    ask.text = Function::getHtmlColorStr(worker_.text("er_chip_ask"), COLOR_WARN);
    ask.callback = [this](bool yes) {
        if (yes)
            worker_.start([this] { runEraseChip(); });
    };
    view_.setToMessageView(std::move(ask));
}

void FunControl::readEfuse()
{
    worker_.start([this] { runReadEfuse(); });
}

void FunControl::readChipInfo()
{
    worker_.start([this] { runReadChipInfo(); });
}

void FunControl::readChipFlash(const QString &title, std::uint32_t address, std::uint32_t size, int area,
                               bool decode, ReadCallback callback)
{
    worker_.start([this, title, address, size, area, decode, callback = std::move(callback)] {
        runReadChipFlash(title, address, size, area, decode, callback);
    });
}

void FunControl::runLock(int check_flag)
{
    worker_.heading({{worker_.text(check_flag == CHECK_FLAG_LOCK ? "set_lock" : "set_unlock"), COLOR_HEAD}});
    worker_.resultLine(kestrel_.normal.setConnectChipCheck(check_flag));
}

void FunControl::runResetChip()
{
    worker_.heading({{worker_.text("rst_chip"), COLOR_HEAD}});
    worker_.resultLine(kestrel_.normal.setResetChip(RESET_MODE));
}

void FunControl::runEraseChip()
{
    worker_.heading({{worker_.text("er_chip_a"), COLOR_HEAD}});
    worker_.resultLine(kestrel_.normal.setEraseChip(ERASE_WAIT_MS));
}

void FunControl::runReadEfuse()
{
    worker_.heading({{worker_.text("rd_chip_ef"), COLOR_HEAD}});
    const std::optional<MemRange> range = chip_.getEfuse();
    std::optional<Bytes> data;
    if (range && range->size() == MemParamIndex::param_num)
        data = kestrel_.normal.readChipEfuse((*range)[MemParamIndex::start_addr_index],
                                             (*range)[MemParamIndex::size_index]);
    worker_.resultLine(data.has_value());
    if (data)
        worker_.dump(*data, (*range)[MemParamIndex::start_addr_index], 2);
}

void FunControl::runReadChipInfo()
{
    worker_.heading({{worker_.text("rd_chip_info"), COLOR_HEAD}});
    const std::optional<Bytes> info = kestrel_.normal.readChipInfo();
    const bool ok = info && !info->empty();
    worker_.resultLine(ok);
    if (!ok)
        return;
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
}

void FunControl::runReadChipFlash(const QString &title, std::uint32_t address, std::uint32_t size, int area,
                                  bool decode, const ReadCallback &callback)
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
        const std::uint32_t n = std::min(FLASH_READ_CHUNK, size - offset);
        const std::optional<Bytes> chunk =
            kestrel_.normal.readChipFlash(address + offset, n, area, static_cast<int>(n) + FLASH_READ_EXTRA_MS);
        if (!chunk) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk->begin(), chunk->end());
        offset += n;
    }
    worker_.resultLine(ok);
    if (!ok)
        return;
    worker_.dump(bytes, address, 6);
    if (area == 1 && decode)
        writeFactoryTestBlock(bytes, address);
    if (callback) {
        try {
            callback(bytes);
        } catch (...) {
            // The window's follow-up must not end the worker.
        }
    }
}

void FunControl::writeFactoryTestBlock(const Bytes &read, std::uint32_t address)
{
    const std::optional<FactoryTestBlock> block = decodeFactoryTestBlock(read, address);
    if (!block)
        return;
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
}
