#include "chip/kestrel_control.h"

#include "chip/mac_lines.h"

#include "chip/operation_view.h"
#include "fun/function.h"
#include "kestrel/kestrel2_control.h"

#include <cmath>

namespace {

constexpr HtmlColor DELETE_HEAD{255, 71, 10};
constexpr HtmlColor NOT_EXIST{71, 10, 255};
constexpr HtmlColor OFF_TOTAL{255, 71, 10};

constexpr std::size_t OFFLINE_PASSWORD_SIZE = 8;

// Text for the log and the result only; the programmer is sent the index itself. Any index except
// 0, 2 and 3 reads as 2.6V, 1 among them.
QString vddText(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("1.8V");
    case 2:
        return QStringLiteral("3.3V");
    case 3:
        return QStringLiteral("5V");
    default:
        return QStringLiteral("2.6V");
    }
}

// What set offline and the trigger take, as their results show it. The
// offline password is left out: it is a secret.
OperationResult offlineData(int number, std::uint32_t times)
{
    // ok starts as false, which suits a refused call as it stands; runSetOffline overwrites it
    // with the programmer's answer.
    return {false, {{"number", number}, {"times", times}}};
}

OperationResult trigerData(std::uint32_t delay_us, int mode)
{
    return {false, {{"delay_us", delay_us}, {"mode", mode}}};
}

}  // namespace

// The connection test holds a reference to kestrel, so the programmer object has to outlive this
// one.
KestrelControl::KestrelControl(Kestrel2Control &kestrel, ConnectSuspend &monitor, LogControl &log,
                               const LanguageControl &language, OperationView &view)
    : kestrel_(kestrel),
      view_(view),
      worker_([&kestrel] { return kestrel.isConnect(); }, monitor, log, language)
{
}

// Gives exactly 8 bytes whatever the length of the text: shorter input is filled up with zeros,
// longer input is cut. The limit counts UTF-8 bytes and not characters, so three Chinese
// characters, 9 bytes, lose the last byte of the third.
Bytes KestrelControl::offlinePassword(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    Bytes bytes(OFFLINE_PASSWORD_SIZE, 0);
    std::copy_n(utf8.begin(), std::min<qsizetype>(utf8.size(), OFFLINE_PASSWORD_SIZE), bytes.begin());
    return bytes;
}

void KestrelControl::deleteProject(int number)
{
    // Until the answer starts the action there is no outcome.
    worker_.clearResult();
    const QString text = number == 0 ? worker_.text("del_all_pj_ask") : worker_.keyNumber("del_npj_ask", number);
    // number is captured by value, so the project deleted is the one the question named. After a
    // No nothing starts and the result stays cleared.
    view_.setToMessageView(warningQuestion(worker_.text("del_pj"), text, [this, number](bool yes) {
        if (yes)
            worker_.startAction([this, number] { return runDeleteProject(number); });
    }));
}

void KestrelControl::setToCurrent(int number)
{
    worker_.startAction([this, number] { return runSetToCurrent(number); });
}

void KestrelControl::setStartOfflineDownload()
{
    worker_.startAction([this] { return runStartOfflineDownload(); });
}

void KestrelControl::readMac(int number)
{
    worker_.startAction([this, number] { return runReadMac(number); });
}

void KestrelControl::setOffline(int number, std::uint32_t times, const QString &password)
{
    // An empty password ends here, with a message box and a refused result, before anything
    // reaches the programmer. Without this check it would be sent on as eight zero bytes.
    if (password.isEmpty()) {
        MessageRequest box;
        box.title = worker_.text("off_set");
        box.mode = MessageMode::Ok;
        box.icon = MessageIcon::Warning;
        box.text = Function::getHtmlColorStr(worker_.text("off_psw_empty"), COLOR_WARN);
        view_.setToMessageView(std::move(box));
        worker_.refuse(offlineData(number, times));
        return;
    }
    // The password is converted before the action starts, so the action carries only the
    // fixed-size bytes.
    worker_.startAction([this, number, times, bytes = offlinePassword(password)] {
        return runSetOffline(number, times, bytes);
    });
}

void KestrelControl::getOffline(int number)
{
    worker_.startAction([this, number] { return runGetOffline(number); });
}

void KestrelControl::readExtFlash(std::uint32_t address, std::uint32_t size, int mode)
{
    worker_.startAction([this, address, size, mode] { return runReadExtFlash(address, size, mode); });
}

// Starts at once, without the question deleteProject asks; a caller that wants one has to ask it
// before calling.
void KestrelControl::eraseExtFlash()
{
    worker_.startAction([this] { return runEraseExtFlash(); });
}

void KestrelControl::setVddOutVoltage(int index)
{
    worker_.startAction([this, index] { return runSetVddOutVoltage(index); });
}

void KestrelControl::sendTriger(std::uint32_t delay_us, int mode)
{
    // A delay equal to TRIGER_DELAY_MAX is still accepted. A larger one is logged and refused
    // without starting an action.
    if (delay_us > TRIGER_DELAY_MAX) {
        worker_.plain({{QStringLiteral("输入参数错误"), COLOR_FAIL}});
        worker_.refuse(trigerData(delay_us, mode));
        return;
    }
    worker_.startAction([this, delay_us, mode] { return runSendTriger(delay_us, mode); });
}

void KestrelControl::getAdc()
{
    worker_.startAction([this] { return runGetAdc(); });
}

OperationResult KestrelControl::runDeleteProject(int number)
{
    worker_.heading({{number == 0 ? worker_.text("del_all_pj") : worker_.keyNumber("del_npj", number),
                      DELETE_HEAD}});
    // The reply has three outcomes: no value means the call failed, 0 means there was no such
    // project, and any other number means it was there. Deleting a project that does not exist
    // counts as a success, told apart by the note in the log and by existed in the result.
    const std::optional<int> state = kestrel_.dld.deleteKestrelProject(number);
    if (state && *state == 0)
        worker_.detail({{worker_.text("pj_n_exist"), NOT_EXIST}});
    worker_.resultLine(state.has_value());
    OperationResult result{state.has_value(), {{"number", number}}};
    if (state)
        result.data["existed"] = *state != 0;
    return result;
}

OperationResult KestrelControl::runSetToCurrent(int number)
{
    worker_.heading({{worker_.text("set_to_cur_pj")}});
    worker_.detail({{worker_.text("pj_number") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(number), COLOR_HEAD, true}});
    const bool ok = kestrel_.dld.setKestrelToNumberProject(number);
    worker_.resultLine(ok);
    return {ok, {{"number", number}}};
}

OperationResult KestrelControl::runStartOfflineDownload()
{
    worker_.heading({{worker_.text("statr_auto_dld")}});
    const bool started = kestrel_.dld_chip.setAutoDownload(AUTO_DLD_WITH_COUNT);
    worker_.resultLine(started);
    OperationResult outcome{false, {{"started", started}}};
    if (!started) {
        worker_.detail({{worker_.text("off_err_note"), COLOR_FAIL}});
        return outcome;
    }
    worker_.heading({{worker_.text("dlding"), COLOR_WARN}});
    const AutoDownloadResult result = kestrel_.dld_chip.checkAutoDownloadResult(
        [this](int maximum, int value) { view_.setProgressView(maximum, value); }, offline_wait_s_);
    if (result == AutoDownloadResult::TimedOut)
        worker_.detail({{worker_.text("timeout"), COLOR_FAIL}}, 0, true);
    else
        worker_.resultLine(result == AutoDownloadResult::Done);
    outcome.ok = result == AutoDownloadResult::Done;
    outcome.data["result"] = result == AutoDownloadResult::Done      ? "done"
                             : result == AutoDownloadResult::Failed  ? "failed"
                             : result == AutoDownloadResult::Stopped ? "stopped"
                                                                     : "timeout";
    return outcome;
}

OperationResult KestrelControl::runReadMac(int number)
{
    worker_.heading({{number == 0 ? worker_.text("rd_cur_mac") : worker_.keyNumber("rd_n_mac", number)}});
    const std::optional<Bytes> info = kestrel_.dld.getProjectMacFromKestrel(number);
    // A reply shorter than MacInfo::SIZE counts as failed, because the decoded value is used below
    // without another check.
    const bool ok = info && info->size() >= MacInfo::SIZE;
    worker_.resultLine(ok);
    OperationResult result{ok, {{"number", number}}};
    if (!ok)
        return result;
    const std::optional<MacInfo> mac = decodeMacInfo(*info);
    result.data["area"] = mac->info_area ? "info" : "flash";
    result.data["address"] = mac->address;
    result.data["length"] = mac->data.size();
    result.data["data"] = spacedHex(mac->data).toStdString();
    result.data["auto_add"] = mac->auto_add;
    // The index range and the step go into the result only for a MAC that counts up; for a fixed
    // one the keys are absent.
    if (mac->auto_add) {
        result.data["start_index"] = mac->start_index;
        result.data["end_index"] = mac->end_index;
        result.data["step"] = mac->step;
    }
    writeMacLines(worker_, *mac, 0, true);
    return result;
}

OperationResult KestrelControl::runSetOffline(int number, std::uint32_t times, const Bytes &password)
{
    worker_.heading({{number == 0 ? worker_.text("off_set_cur") : worker_.keyNumber("off_set_num", number)}});
    worker_.detail({{worker_.text("off_times") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(times), COLOR_SUCCESS, true}});
    OperationResult result = offlineData(number, times);
    // Takes over the inputs from offlineData and replaces only ok, so a refused call and a
    // finished one show the same fields.
    result.ok = kestrel_.dld.setProjectOffline(number, times, password);
    worker_.resultLine(result.ok);
    return result;
}

OperationResult KestrelControl::runGetOffline(int number)
{
    worker_.heading({{number == 0 ? worker_.text("off_get_cur") : worker_.keyNumber("off_get_num", number)}});
    const std::optional<KestrelOfflineCount> count = kestrel_.dld.getProjectOffline(number);
    worker_.resultLine(count.has_value());
    OperationResult result{count.has_value(), {{"number", number}}};
    if (!count)
        return result;
    // A programmer that reports more used than total has none left.
    const std::uint32_t remain = count->total > count->used ? count->total - count->used : 0;
    worker_.detail({{worker_.text("off_total") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(count->total), OFF_TOTAL, true}});
    worker_.detail({{worker_.text("off_used") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(count->used), COLOR_FAIL, true}});
    worker_.detail({{worker_.text("off_remain") + QStringLiteral(": "), COLOR_LABEL},
                    {QString::number(remain), COLOR_SUCCESS, true}});
    // total and used go out as the programmer reported them, so they need not add up with remain:
    // total 100 and used 30 leave 70, but total 100 and used 120 leave 0.
    result.data["total"] = count->total;
    result.data["used"] = count->used;
    result.data["remain"] = remain;
    return result;
}

OperationResult KestrelControl::runReadExtFlash(std::uint32_t address, std::uint32_t size, int mode)
{
    worker_.heading({{QStringLiteral("读取外挂 Flash 数据")}});
    // Read in parts, so that a long read shows its progress.
    std::optional<Bytes> data = Bytes{};
    data->reserve(size);
    for (std::uint32_t offset = 0; offset < size && data;) {
        // A stop request ends the read between parts, never inside one.
        if (kestrel_.isStop()) {
            data.reset();
            break;
        }
        const std::uint32_t n = std::min(EXT_FLASH_READ_CHUNK, size - offset);
        const std::optional<Bytes> part = kestrel_.normal.readExtFlash(address + offset, n, mode);
        if (!part || part->size() != n) {
            data.reset();
            break;
        }
        data->insert(data->end(), part->begin(), part->end());
        offset += n;
        view_.setProgressView(static_cast<int>(size), static_cast<int>(offset));
    }
    worker_.resultLine(data.has_value());
    OperationResult result{data.has_value(), {{"address", address}, {"size", size}, {"mode", mode}}};
    if (!data)
        return result;
    worker_.dump(*data, address, 4);
    result.data["data"] = hexString(*data);
    return result;
}

OperationResult KestrelControl::runEraseExtFlash()
{
    worker_.heading({{QStringLiteral("擦除外挂 Flash")}});
    const bool ok = kestrel_.normal.eraseExtFlashAll();
    worker_.resultLine(ok);
    return {ok};
}

OperationResult KestrelControl::runSetVddOutVoltage(int index)
{
    worker_.heading({{QStringLiteral("设置 VDD 输出电压")}});
    // Logged before the call, so the voltage asked for is on record even when setting it fails.
    worker_.detail({{QStringLiteral("电压: "), COLOR_LABEL}, {vddText(index), COLOR_FAIL, true}});
    const bool ok = kestrel_.normal.setPowVddOutputVol(index);
    worker_.resultLine(ok);
    return {ok, {{"index", index}, {"voltage", vddText(index).toStdString()}}};
}

OperationResult KestrelControl::runSendTriger(std::uint32_t delay_us, int mode)
{
    worker_.heading({{QStringLiteral("发送 Triger")}});
    const LogPiece delay{QStringLiteral(" 延时(%1us)").arg(delay_us), COLOR_WARN};
    const LogPiece rise{QStringLiteral(" ↑ 拉高"), COLOR_FAIL};
    const LogPiece fall{QStringLiteral(" ↓ 拉低"), COLOR_FAIL};
    // The pieces are listed in the order of the signal. Mode 0 starts low, rises, waits for the
    // delay and falls; any other mode starts high, falls, waits and rises. The closing fall takes
    // only the text of its piece, to be shown in another colour.
    if (mode == 0)
        worker_.detail({{QStringLiteral("低电平"), COLOR_HEAD}, rise, delay, {fall.text, COLOR_HEAD}});
    else
        worker_.detail({{QStringLiteral("高电平"), COLOR_HEAD}, fall, delay, rise});
    OperationResult result = trigerData(delay_us, mode);
    // mode is passed on unchanged, although the log line above knows only 0 and not 0.
    result.ok = kestrel_.normal.setTrig(mode, delay_us);
    worker_.resultLine(result.ok);
    return result;
}

OperationResult KestrelControl::runGetAdc()
{
    worker_.heading({{QStringLiteral("读取 ADC 值")}});
    const std::optional<AdcVoltage> adc = kestrel_.normal.getAdcVoltage();
    worker_.resultLine(adc.has_value());
    if (!adc)
        return {};
    for (const auto &[label, volts] : {std::pair{"AD1: ", adc->a1}, std::pair{"AD2: ", adc->a2}})
        worker_.detail({{QString::fromLatin1(label), COLOR_LABEL},
                        {Function::getFloatText(volts, 3), COLOR_FAIL, true},
                        {QStringLiteral(" V")}});
    // To the millivolt, as the log shows them.
    const auto millivolts = [](double volts) { return std::round(volts * 1000.0) / 1000.0; };
    // Scaling, rounding and scaling back keeps three decimals: 3.30049 V becomes 3300.49, then
    // 3300, then 3.3.
    return {true, {{"ad1", millivolts(adc->a1)}, {"ad2", millivolts(adc->a2)}}};
}
