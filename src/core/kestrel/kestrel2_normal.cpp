/*
 * Turns flash, bus, IO and chip operations into command exchanges with the programmer and decodes
 * its reports. Most operations only check ranges, pack their arguments into a 32-bit parameter or
 * a payload, and hand over to sendTunnel, readTunnel or writeReadTunnel. The two tunnels that
 * return data both finish in fetchTunnelData, which checks length and checksum. The link check and
 * the self-test talk to kestrel_ directly instead. A tunnel is a fixed sequence of packets and
 * reports on one shared connection, so nothing else may send commands or read reports there until
 * it has finished.
 */
#include "kestrel/kestrel2_normal.h"

#include "kestrel/kestrel2_le.h"

namespace {

// Serves both as the limit for 24-bit fields and, in getChipFun, as the mask that keeps the low
// three bytes.
constexpr std::uint32_t ADDR24_MAX = 0xFFFFFF;
constexpr std::uint32_t CHIP_ADDR_MAX = 0xFFFFF;
constexpr double ADC_REF_VOLTS = 3.288;
constexpr double ADC_FULL_SCALE = 4096.0;
constexpr double OUT_VOL_DIVIDER = 2.0;
constexpr double LOAD_I_GAIN = 50.0;
constexpr double LINK_CURRENT_UNITS_PER_MA = 100.0;
constexpr int SELF_TEST_BITS = 7;  // bit 7 asks for no report

// Scales a 16-bit reading to volts: raw 2048 gives 2048 * 3.288 / 4096 = 1.644. The caller must
// supply at least offset + 2 bytes.
double adcVolts(std::span<const std::uint8_t> data, std::size_t offset)
{
    return readLe(data, offset, 2) * ADC_REF_VOLTS / ADC_FULL_SCALE;
}

// Mode goes in the high four bits and rate in the low four: rate 5 with mode 1 gives 0x15. The
// rate is not masked, so it must stay within 0 to 15 or it changes the mode bits.
std::uint8_t rateModeByte(int rate, int mode)
{
    return static_cast<std::uint8_t>(((mode << 4) | rate) & 0xFF);
}

}  // namespace

// Both objects are kept by reference and not owned, so they must outlive this one.
Kestrel2Normal::Kestrel2Normal(Kestrel2 &kestrel, Kestrel2CommandPack &pack) : kestrel_(kestrel), pack_(pack) {}

// Decodes hw, a 16-bit fw, a chip count, that many 16-bit chip codes and then an optional tail.
// Fields the report is too short to hold keep their defaults, so callers can tell a missing value
// from a reported one.
std::optional<KestrelLinkCheck> Kestrel2Normal::checkKestrel(const Bytes &data, int timeout)
{
    if (!kestrel_.isOpen())
        return std::nullopt;
    const auto rpt = kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(CHECK_KESTREL_CMD, data), timeout);
    if (!rpt)
        return std::nullopt;
    const auto d = pack_.reportDataView(CHECK_KESTREL_CMD, *rpt);
    constexpr std::size_t min_len = 7;
    constexpr std::size_t chips_at = 4;
    if (!d || d->size() < min_len)
        return std::nullopt;
    const std::size_t n = (*d)[3];
    // The count comes from the device, so it is compared with the bytes really present before the
    // chip loop indexes them. The subtraction cannot wrap, because min_len is larger than
    // chips_at. With 8 data bytes, at most (8 - 4) / 2 = 2 chips are accepted.
    if (2 * n > d->size() - chips_at)
        return std::nullopt;

    KestrelLinkCheck out;
    out.hw = (*d)[0];
    out.fw = static_cast<int>(readLe(*d, 1, 2));
    for (std::size_t i = 0; i < n; ++i)
        out.chips.push_back(static_cast<int>(readLe(*d, chips_at + 2 * i, 2)));
    // The tail moves with the chip count: with one chip it starts at 4 + 2 = 6, so a 7-byte report
    // carries the chip state but neither chip_check nor the current.
    const std::size_t tail = chips_at + 2 * n;
    if (d->size() > tail)
        out.chip_state = (*d)[tail];
    if (d->size() > tail + 1)
        out.chip_check = (*d)[tail + 1];
    if (d->size() >= tail + 4) {
        const std::uint32_t raw = readLe(*d, tail + 2, 2);
        // The raw value is in hundredths of a mA, so 250 becomes 2.5. A reported zero gives 0.0,
        // which stays distinct from the -1 default of an absent field.
        out.load_current = raw > 0 ? raw / LINK_CURRENT_UNITS_PER_MA : 0.0;
    }
    return out;
}

// One command starts all selected tests, then one report is awaited for each set bit among bits 0
// to 6; mask 0x05 waits for two. The result is false when the start is not confirmed or the
// callback rejects a report. Without a callback, a confirmed start is enough for true.
bool Kestrel2Normal::doKestrelSelfTest(std::uint8_t mask, const SelfTestCallback &callback, int timeout)
{
    if (!sendExpecting(SELF_TEST_CMD, {mask}, {KST_RPT_RET_SUCCESS}, timeout))
        return false;
    bool passed = true;
    for (int bit = 0; bit < SELF_TEST_BITS; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        // A missing test report is skipped: the test simply shows no verdict.
        const auto rpt = kestrel_.readRpt(KST_SELF_TEST_REPORT_WAIT_MS);
        if (!rpt)
            continue;
        const auto data = pack_.checkAndGetReportDatas(SELF_TEST_CMD, *rpt);
        // A rejected report does not end the loop, so the reports still to come are read here and
        // not left for the next command.
        if (data && callback && !callback(*data))
            passed = false;
    }
    return passed;
}

// --- tunnels -----------------------------------------------------------------

bool Kestrel2Normal::sendExpecting(std::uint8_t cmd, const Bytes &data, const Bytes &expected, int timeout)
{
    // True only when a report arrives and pack_ accepts it as the answer to cmd with the expected
    // bytes. A missing and a differing answer look the same to the caller.
    const auto rpt = kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(cmd, data), timeout);
    return rpt && pack_.checkCmdRpt(*rpt, cmd, expected);
}

// Splits data over as many packets as needed without waiting for any answer. Empty data sends
// nothing and counts as success, which the operations without payload rely on.
bool Kestrel2Normal::sendDataPackets(std::uint8_t cmd, const Bytes &data)
{
    HidReport packet{};
    const std::span<const std::uint8_t> all(data);
    std::size_t pos = 0;
    while (pos < all.size()) {
        const std::size_t len = pack_.buildPackCmdInto(packet, cmd, all.subspan(pos));
        if (!kestrel_.sendPack(std::span<const std::uint8_t>(packet.data(), len)))
            return false;
        // The packet length includes the header before PACK_DATA_IDX, so only the rest counts as
        // data sent. With 62 data bytes per packet, 100 bytes go out as 62 and then 38.
        pos += len - PACK_DATA_IDX;
    }
    return true;
}

// Runs function fun on the programmer in four steps: announce, send the data, start the run, await
// the final report. Each step needs the one before it, so the first failure ends the exchange.
bool Kestrel2Normal::sendTunnel(std::uint8_t fun, std::uint32_t parameter, const Bytes &data, int timeout)
{
    // The announcement is 13 bytes: fun, then data size, checksum and parameter with four
    // little-endian bytes each. The size and checksum go first because the data packets themselves
    // are not answered.
    Bytes start{fun};
    appendLe(start, data.size(), 4);
    appendLe(start, pack_.calcTranDatasCrc(data), 4);
    appendLe(start, parameter, 4);
    if (!sendExpecting(SEND_DATA_START_CMD, start, {fun, KST_RPT_RET_SUCCESS}, timeout))
        return false;
    if (!sendDataPackets(SEND_DATA_CMD, data))
        return false;
    if (!sendExpecting(SEND_DATA_RUN_CMD, {fun}, {fun, KST_RPT_RET_SUCCESS}, timeout))
        return false;
    // Arrives when the function has finished, so timeout bounds its run time.
    const auto done = kestrel_.readRpt(timeout);
    return done && pack_.checkCmdRpt(*done, SEND_DATA_RET_CMD, {fun, KST_RPT_RET_SUCCESS});
}

// Second half of both reading tunnels. It takes the result report (fun, status, length, checksum),
// requests the data and joins the pieces. Any returned Bytes has exactly the requested length, so
// callers may index it without a further size check.
std::optional<Bytes> Kestrel2Normal::fetchTunnelData(std::uint8_t ret_cmd, std::uint8_t read_cmd, std::uint8_t fun,
                                                     std::uint32_t length, int timeout)
{
    constexpr std::size_t ret_len = 10;
    const auto ret = kestrel_.readRpt(timeout);
    if (!ret)
        return std::nullopt;
    const auto r = pack_.reportDataView(ret_cmd, *ret);
    if (!r || r->size() != ret_len || (*r)[0] != fun || (*r)[1] != KST_RPT_RET_SUCCESS)
        return std::nullopt;
    // The device must announce the length that was asked for, since the gathering loop below uses
    // length as its end.
    if (readLe(*r, 2, 4) != length)
        return std::nullopt;
    const std::uint32_t checksum = readLe(*r, 6, 4);

    const auto first = kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(read_cmd, Bytes{fun}), timeout);
    if (!first)
        return std::nullopt;
    const auto piece = pack_.reportDataView(read_cmd, *first);
    // A refusal arrives under the same command as the data, so it has to be recognised before the
    // bytes are taken as content.
    if (!piece || pack_.checkCmdRpt(*first, read_cmd, {fun, KST_RPT_RET_FAIL}))
        return std::nullopt;
    // The answer to the read command already holds the first piece; later pieces arrive without
    // being requested.
    Bytes gathered(piece->begin(), piece->end());
    gathered.reserve(length);
    while (gathered.size() < length) {
        const auto rpt = kestrel_.readRpt(timeout);
        if (!rpt)
            return std::nullopt;
        const auto more = pack_.reportDataView(read_cmd, *rpt);
        // An empty piece makes no progress; a device repeating it must not keep us here.
        if (!more || more->empty())
            return std::nullopt;
        gathered.insert(gathered.end(), more->begin(), more->end());
    }
    // The last piece may carry the total past length, which ends the loop as well, so the size is
    // compared exactly before the checksum.
    if (gathered.size() != length || pack_.calcTranDatasCrc(gathered) != checksum)
        return std::nullopt;
    return gathered;
}

// Only announces fun, length and parameter, nine bytes in all. There is no run step as in the
// other tunnels; the result report follows directly.
std::optional<Bytes> Kestrel2Normal::readTunnel(std::uint8_t fun, std::uint32_t parameter, std::uint32_t length,
                                                int timeout)
{
    Bytes start{fun};
    appendLe(start, length, 4);
    appendLe(start, parameter, 4);
    if (!sendExpecting(READ_DATA_START_CMD, start, {fun, KST_RPT_RET_SUCCESS}, timeout))
        return std::nullopt;
    return fetchTunnelData(READ_DATA_RET_CMD, READ_DATA_READ_CMD, fun, length, timeout);
}

// Sends data and then reads the function's result. The start command has no parameter field, its
// last four bytes being the length to read, so settings must travel inside data, as spiWriteRead
// does.
std::optional<Bytes> Kestrel2Normal::writeReadTunnel(std::uint8_t fun, const Bytes &data, std::uint32_t length,
                                                     int timeout)
{
    if (data.empty())
        return std::nullopt;
    Bytes start{fun};
    appendLe(start, data.size(), 4);
    appendLe(start, pack_.calcTranDatasCrc(data), 4);
    appendLe(start, length, 4);
    if (!sendExpecting(WR_DATA_START_CMD, start, {fun, KST_RPT_RET_SUCCESS}, timeout))
        return std::nullopt;
    if (!sendDataPackets(WR_DATA_SEND_CMD, data))
        return std::nullopt;
    if (!sendExpecting(WR_DATA_RUN_CMD, {fun}, {fun, KST_RPT_RET_SUCCESS}, timeout))
        return std::nullopt;
    return fetchTunnelData(WR_DATA_RET_CMD, WR_DATA_READ_CMD, fun, length, timeout);
}

// --- external flash, SPI, TWI, UART -------------------------------------------

bool Kestrel2Normal::writeExtFlash(std::uint32_t address, const Bytes &data, int timeout)
{
    return sendTunnel(EXT_FLASH_WRITE, address, data, timeout);
}

std::optional<Bytes> Kestrel2Normal::readExtFlash(std::uint32_t address, std::uint32_t length, int mode, int timeout)
{
    // The mode takes the top byte, so a wider address would read elsewhere.
    if (address > ADDR24_MAX)
        return std::nullopt;
    // Mode 2 with address 0x001000 gives 0x02001000. A mode of zero or below leaves the top byte
    // clear.
    std::uint32_t parameter = address;
    if (mode > 0)
        parameter += static_cast<std::uint32_t>(mode & 0xFF) << 24;
    return readTunnel(EXT_FLASH_READ, parameter, length, timeout);
}

bool Kestrel2Normal::eraseExtFlash(std::uint32_t address, std::uint32_t size, int timeout)
{
    // The size field has 24 bits; a larger size would erase a different range.
    if (size > ADDR24_MAX)
        return false;
    // The size is the payload and the address is the parameter: size 0x1000 is sent as 00 10 00.
    Bytes data;
    appendLe(data, size, 3);
    return sendTunnel(EXT_FLASH_ERASE, address, data, timeout);
}

// Uses the same function code as a ranged erase but with an empty payload. A ranged erase of size
// 0 is a different request, as it still sends three zero bytes.
bool Kestrel2Normal::eraseExtFlashAll(int timeout)
{
    return sendTunnel(EXT_FLASH_ERASE, 0, {}, timeout);
}

bool Kestrel2Normal::spiWrite(const Bytes &data, int rate, int mode, int timeout)
{
    return sendTunnel(SPI_WRITE, rateModeByte(rate, mode), data, timeout);
}

std::optional<Bytes> Kestrel2Normal::spiRead(std::uint32_t length, int rate, int mode, int timeout)
{
    return readTunnel(SPI_READ, rateModeByte(rate, mode), length, timeout);
}

std::optional<Bytes> Kestrel2Normal::spiWriteRead(const Bytes &data, std::uint32_t length, int rate, int mode,
                                                  int timeout)
{
    // The clock and mode byte alone is a valid tunnel payload: a plain read.
    Bytes sent{rateModeByte(rate, mode)};
    // The settings byte must stay in front of the caller's data, and it counts towards the size
    // and checksum of the tunnel.
    sent.insert(sent.end(), data.begin(), data.end());
    return writeReadTunnel(SPI_WRITE_READ, sent, length, timeout);
}

bool Kestrel2Normal::twiWrite(std::uint32_t twi_address, const Bytes &data, int timeout)
{
    return sendTunnel(TWI_WRITE, twi_address, data, timeout);
}

std::optional<Bytes> Kestrel2Normal::twiRead(std::uint32_t twi_address, std::uint32_t length, int timeout)
{
    return readTunnel(TWI_READ, twi_address, length, timeout);
}

// The speed is the parameter and there is no payload, so only the start and run commands are
// exchanged.
bool Kestrel2Normal::twiSpeed(std::uint32_t speed_khz, int timeout)
{
    return sendTunnel(TWI_SPEED, speed_khz, {}, timeout);
}

bool Kestrel2Normal::uartWrite(const Bytes &data, int rate, int enc, int clr_rx, int timeout)
{
    // Packs rate, enc and clr_rx into bytes 2, 1 and 0: rate 1, enc 0, clr_rx 1 gives 0x010001.
    // Each is cut to eight bits so that none can reach its neighbour.
    const std::uint32_t parameter = static_cast<std::uint32_t>(rate & 0xFF) << 16 |
                                    static_cast<std::uint32_t>(enc & 0xFF) << 8 |
                                    static_cast<std::uint32_t>(clr_rx & 0xFF);
    return sendTunnel(UART_WRITE, parameter, data, timeout);
}

std::optional<Bytes> Kestrel2Normal::uartRead(std::uint32_t length, int timeout)
{
    // The timeout is sent as an unsigned parameter, where a negative value would turn into a huge
    // collection time.
    if (timeout < 0)
        return std::nullopt;
    // The wait for each report is longer than the collection time, so a programmer that uses all
    // of it can still answer: 2000 ms of collecting allows 2100 ms.
    return readTunnel(UART_READ, static_cast<std::uint32_t>(timeout), length, timeout + KST_UART_READ_EXTRA_MS);
}

// --- IO control ----------------------------------------------------------------

bool Kestrel2Normal::setTrig(int mode, std::uint32_t delay_us, int timeout)
{
    // The delay has three bytes on the wire, so about 16.7 seconds is the longest; anything above
    // is refused, not cut.
    if (delay_us > ADDR24_MAX)
        return false;
    Bytes data{static_cast<std::uint8_t>(mode)};
    appendLe(data, delay_us, 3);
    return sendTunnel(IO_CTRL, IO_CTRL_SET_TRIG, data, timeout);
}

// IO reads share one function code, and the sub code travels as the tunnel parameter.
std::optional<Bytes> Kestrel2Normal::readIoValue(std::uint8_t sub_code, std::uint32_t length, int timeout)
{
    return readTunnel(IO_CTRL, sub_code, length, timeout);
}

std::optional<ExtInterruptCount> Kestrel2Normal::getExtInterrupt(int timeout)
{
    const auto d = readIoValue(IO_CTRL_GET_INT, 2, timeout);
    if (!d)
        return std::nullopt;
    // The tunnel returned exactly two bytes, so both indexes exist. Each count is one byte and
    // cannot exceed 255.
    return ExtInterruptCount{(*d)[0], (*d)[1]};
}

bool Kestrel2Normal::setPowOutput(bool on, int timeout)
{
    return sendTunnel(IO_CTRL, IO_CTRL_SET_POW, {static_cast<std::uint8_t>(on ? 1 : 0)}, timeout);
}

bool Kestrel2Normal::setPowVddOutput(bool on, int timeout)
{
    return sendTunnel(IO_CTRL, IO_CTRL_SET_VDD, {static_cast<std::uint8_t>(on ? 1 : 0)}, timeout);
}

bool Kestrel2Normal::setPowVddOutputVol(int level, int timeout)
{
    constexpr int max_level = 3;
    if (level < 0 || level > max_level)
        return false;
    return sendTunnel(IO_CTRL, IO_CTRL_SET_VDD_VOL, {static_cast<std::uint8_t>(level)}, timeout);
}

bool Kestrel2Normal::setHightPowOutput(bool on, int timeout)
{
    return sendTunnel(IO_CTRL, IO_CTRL_SET_HPOW, {static_cast<std::uint8_t>(on ? 1 : 0)}, timeout);
}

bool Kestrel2Normal::setBeepOutputRun(int count, int on_ms, int off_ms, int timeout)
{
    constexpr int max_ms = 0xFFFF;
    // Checked before the casts, which would otherwise wrap: a count of 256 would become 0. Count 2
    // with 100 ms on and 50 ms off is sent as 02 64 00 32 00.
    if (count < 1 || count > 0xFF || on_ms < 1 || on_ms > max_ms || off_ms < 1 || off_ms > max_ms)
        return false;
    Bytes data{static_cast<std::uint8_t>(count)};
    appendLe(data, static_cast<std::uint32_t>(on_ms), 2);
    appendLe(data, static_cast<std::uint32_t>(off_ms), 2);
    return sendTunnel(IO_CTRL, IO_CTRL_SET_BEEP, data, timeout);
}

std::optional<double> Kestrel2Normal::getOutputVoltage(int timeout)
{
    const auto d = readIoValue(IO_CTRL_GET_OUT_VOL, 2, timeout);
    if (!d)
        return std::nullopt;
    // The measured pin sees half the output voltage: raw 2048 is 1.644 V there and 3.288 V at the
    // output.
    return adcVolts(*d, 0) * OUT_VOL_DIVIDER;
}

std::optional<double> Kestrel2Normal::getLoadElectricity(int timeout)
{
    const auto d = readIoValue(IO_CTRL_GET_LOAD_I, 2, timeout);
    if (!d)
        return std::nullopt;
    // One volt at the converter stands for 50 mA, so raw 2048 gives 82.2 mA.
    return adcVolts(*d, 0) * LOAD_I_GAIN;
}

std::optional<AdcVoltage> Kestrel2Normal::getAdcVoltage(int timeout)
{
    const auto d = readIoValue(IO_CTRL_GET_ADC_VOL, 4, timeout);
    if (!d)
        return std::nullopt;
    return AdcVoltage{adcVolts(*d, 0), adcVolts(*d, 2)};
}

// --- chip functions ------------------------------------------------------------

bool Kestrel2Normal::setChipFun(int chip_fun, const Bytes &data, int timeout)
{
    // Here the chip function fills the whole parameter, whereas getChipFun shares that field with
    // an argument.
    return sendTunnel(SET_CHIP_FUN, static_cast<std::uint32_t>(chip_fun), data, timeout);
}

std::optional<Bytes> Kestrel2Normal::getChipFun(int chip_fun, std::uint32_t parameter, std::uint32_t length,
                                                int timeout)
{
    // The chip function takes the top byte and the argument the lower three. Argument bits above
    // 24 are dropped silently, so callers that need an error must check the range first.
    const std::uint32_t p = (parameter & ADDR24_MAX) + (static_cast<std::uint32_t>(chip_fun & 0xFF) << 24);
    return readTunnel(GET_CHIP_FUN, p, length, timeout);
}

bool Kestrel2Normal::setConnectChipCheck(int check_flag, int timeout)
{
    return setChipFun(CHIP_CONNECT_CHECK, {static_cast<std::uint8_t>(check_flag)}, timeout);
}

bool Kestrel2Normal::setResetChip(int mode, int timeout)
{
    return setChipFun(CHIP_RESET, {static_cast<std::uint8_t>(mode)}, timeout);
}

bool Kestrel2Normal::setEraseChip(int timeout)
{
    return setChipFun(CHIP_ERASE, {}, timeout);
}

std::optional<Bytes> Kestrel2Normal::readChipFlash(std::uint32_t address, std::uint32_t size, int area, int timeout)
{
    // The area takes the bits above the 20-bit address.
    if (address > CHIP_ADDR_MAX)
        return std::nullopt;
    // Area 1 with address 0x1000 gives 0x101000. Four area bits above 20 address bits fill exactly
    // the 24 that getChipFun keeps.
    const std::uint32_t parameter = address + (static_cast<std::uint32_t>(area & 0xF) << 20);
    return getChipFun(READ_CHIP, parameter, size, timeout);
}

std::optional<Bytes> Kestrel2Normal::readChipEfuse(std::uint32_t address, std::uint32_t size, int timeout)
{
    // Without this test getChipFun would mask the address, and 0x1000010 would read from 0x10.
    if (address > ADDR24_MAX)
        return std::nullopt;
    return getChipFun(READ_CHIP_EFUSE, address, size, timeout);
}

std::optional<Bytes> Kestrel2Normal::readChipInfo(int timeout)
{
    constexpr std::uint32_t info_len = 8;
    return getChipFun(READ_CHIP_INFO, 0, info_len, timeout);
}
