/*
 * Carries out device commands on the shared SimState, with one dispatcher for sends, one for reads
 * and one for a combined SPI transfer. A refused command answers false or nullopt. SPI, TWI and
 * UART are loopbacks, so a read returns what an earlier send stored in s.io. IO and chip commands
 * go on to helpers that decode param further. Device time is worked out separately by
 * sendFunctionWorkMs, which runs nothing.
 */
#include "device_functions.h"

#include "checksums.h"
#include "device_time.h"
#include "kestrel/kestrel2_codes.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double ADC_REF = 3.288;
constexpr double ADC_STEPS = 4096.0;
// Fixed voltages on the two ADC inputs of the test connector.
constexpr double ADC1_VOLTS = 1.2;
constexpr double ADC2_VOLTS = 2.5;

// One ADC step is ADC_REF / ADC_STEPS volts, and scale is how many input units one volt at the ADC
// stands for. With scale 1, 1.2 V gives 1.2 / (3.288 / 4096) = 1494.9, rounded to 1495.
std::uint16_t adcRaw(double volts, double scale)
{
    return static_cast<std::uint16_t>(std::lround(volts / (ADC_REF / ADC_STEPS * scale)));
}

Bytes le16(std::uint16_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

Bytes padded(const Bytes &data, std::uint32_t length)
{
    Bytes out(data.begin(), data.begin() + std::min<std::size_t>(data.size(), length));
    out.resize(length, 0xFF);
    return out;
}

bool oneFlag(const Bytes &data) { return data.size() == 1 && data[0] <= 1; }

bool ioSend(SimState &s, std::uint32_t sub, const Bytes &data)
{
    Peripherals &io = s.io;
    switch (sub) {
    case IO_CTRL_SET_TRIG:
        if (data.size() != 4 || data[0] > 1)
            return false;
        // The delay is stored but not waited for. The trigger counts at once as one edge each way,
        // which IO_CTRL_GET_INT then reports.
        io.last_trigger_delay_us = readLe(data.data() + 1, 3);
        ++io.rising_edges;
        ++io.falling_edges;
        return true;
    case IO_CTRL_SET_POW:
        if (!oneFlag(data))
            return false;
        io.power_on = data[0];
        return true;
    case IO_CTRL_SET_VDD:
        if (!oneFlag(data))
            return false;
        io.vdd_on = data[0];
        return true;
    case IO_CTRL_SET_VDD_VOL:
        if (data.size() != 1 || data[0] > 3)
            return false;
        io.vdd_level = data[0];
        // Choosing a level also switches VDD on, so no separate IO_CTRL_SET_VDD is needed.
        io.vdd_on = true;
        return true;
    case IO_CTRL_SET_HPOW:
        if (!oneFlag(data))
            return false;
        io.high_power_on = data[0];
        return true;
    case IO_CTRL_SET_BEEP:
        if (data.size() != 5 || data[0] == 0 || readLe(data.data() + 1, 2) == 0 || readLe(data.data() + 3, 2) == 0)
            return false;
        io.beeps += data[0];
        return true;
    default:
        return false;
    }
}

std::optional<Bytes> ioRead(SimState &s, std::uint32_t sub, std::uint32_t length)
{
    Bytes out;
    switch (sub) {
    case IO_CTRL_GET_INT:
        out = {s.io.rising_edges, s.io.falling_edges};
        // Reading clears the counters, so the next read reports only newer edges.
        s.io.rising_edges = s.io.falling_edges = 0;
        break;
    case IO_CTRL_GET_OUT_VOL:
        out = le16(outputVoltageRaw(s));
        break;
    case IO_CTRL_GET_LOAD_I:
        out = le16(loadCurrentRaw(s));
        break;
    case IO_CTRL_GET_ADC_VOL:
        out = le16(adcRaw(ADC1_VOLTS, 1));
        for (std::uint8_t b : le16(adcRaw(ADC2_VOLTS, 1)))
            out.push_back(b);
        break;
    default:
        return std::nullopt;
    }
    // The caller must ask for the exact size: 4 bytes for IO_CTRL_GET_ADC_VOL, 2 for the other
    // three.
    if (out.size() != length)
        return std::nullopt;
    return out;
}

bool chipSend(SimState &s, std::uint32_t function, const Bytes &data)
{
    if (!s.chip_attached)
        return false;
    switch (function) {
    case CHIP_CONNECT_CHECK:
        if (data.size() != 1)
            return false;
        // Lock (0) stops the periodic connection check, anything else resumes it.
        s.chip_check = data[0] != 0;
        return true;
    case CHIP_RESET:
        if (data.size() != 1 || data[0] > 1)
            return false;
        s.chip.reset();
        return true;
    case CHIP_ERASE:
        if (!data.empty())
            return false;
        s.chip.eraseFlash();
        return true;
    default:
        return false;
    }
}

std::optional<Bytes> chipRead(SimState &s, std::uint32_t param, std::uint32_t length)
{
    if (!s.chip_attached)
        return std::nullopt;
    // The top byte selects the function. For READ_CHIP the next four bits are the area and the low
    // 20 the address, so low bits 0x100C01 mean INFO at 0xC01.
    const std::uint32_t function = param >> 24;
    switch (function) {
    case READ_CHIP: {
        // A locked debug port keeps the chip's memory unreadable.
        if (s.chip.encryption().debug_protect)
            return std::nullopt;
        const int area = static_cast<int>((param >> 20) & 0xF);
        if (area > ChipModel::INFO)
            return std::nullopt;
        return s.chip.read(area, param & 0xFFFFF, length);
    }
    case READ_CHIP_EFUSE:
        return s.chip.readEfuse(param & 0xFFFFFF, length);
    case READ_CHIP_INFO:
        if (length != 8)
            return std::nullopt;
        return s.chip.chipInfo();
    default:
        return std::nullopt;
    }
}

} // namespace

// With VDD off the result is 0. Scale 2 halves the voltage before conversion, so 5.0 V becomes
// 3114, the same count as 2.5 V with scale 1. Masking the level keeps the index within the four
// entries.
std::uint16_t outputVoltageRaw(const SimState &s)
{
    static constexpr double levels[] = {1.8, 2.6, 3.3, 5.0};
    const double volts = s.io.vdd_on ? levels[s.io.vdd_level & 3] : 0.0;
    return adcRaw(volts, 2);
}

// load_current is in hundredths of a milliampere: 5000 is 50 mA, which with scale 50 equals 1 V at
// the ADC, or 1246.
std::uint16_t loadCurrentRaw(const SimState &s)
{
    const double milliamperes = s.chip_attached ? s.load_current / 100.0 : 0.0;
    return adcRaw(milliamperes, 50);
}

double sendFunctionWorkMs(std::uint8_t function, std::uint32_t param, const Bytes &data)
{
    // Erasing the chip, or sectors of the external flash; a whole-flash erase
    // is left instant, its tens of seconds would stall every test that uses it.
    if (function == SET_CHIP_FUN && param == CHIP_ERASE)
        return device_time::CHIP_FULL_ERASE_MS;
    if (function == EXT_FLASH_ERASE && data.size() == 3) {
        const std::uint64_t first = param / device_time::SECTOR_SIZE;
        // Counts from the sector holding the start address, so an erase that begins mid-sector
        // pays for that whole sector. The 64-bit sum cannot wrap.
        return static_cast<double>(device_time::sectorsOf(std::uint64_t{param} + readLe(data.data(), 3)) - first) *
               device_time::STORE_SECTOR_ERASE_MS;
    }
    return 0;
}

bool runSendFunction(SimState &s, std::uint8_t function, std::uint32_t param, const Bytes &data)
{
    switch (function) {
    case EXT_FLASH_WRITE:
        return s.ext_flash.write(param, data);
    case EXT_FLASH_ERASE:
        // No data means the whole flash; otherwise the data is a three-byte length, lowest byte
        // first.
        if (data.empty()) {
            s.ext_flash.eraseAll();
            return true;
        }
        return data.size() == 3 && s.ext_flash.erase(param, readLe(data.data(), 3));
    case SPI_WRITE:
        if (data.empty() || (param & 0x0F) > 7 || (param >> 4) > 3)
            return false;
        s.io.spi_loopback = data;
        return true;
    case TWI_WRITE:
        if (data.empty() || param > 0xFF)
            return false;
        // An address keeps only its latest write, and that entry is also what makes it answer a
        // read.
        s.io.twi_devices[param] = data;
        return true;
    case TWI_SPEED:
        if (param == 0 || param > 1000 || !data.empty())
            return false;
        s.io.twi_speed_khz = param;
        return true;
    case UART_WRITE: {
        const std::uint32_t rate = (param >> 16) & 0xFF;
        if (data.empty() || rate > 3)
            return false;
        s.io.uart_rate = static_cast<std::uint8_t>(rate);
        // A nonzero low byte empties the queue before the new bytes join it; zero appends. Param
        // 0x020001 selects rate 2 and starts afresh.
        if (param & 0xFF)
            s.io.uart_rx.clear();
        s.io.uart_rx.insert(s.io.uart_rx.end(), data.begin(), data.end());
        return true;
    }
    case IO_CTRL:
        return ioSend(s, param, data);
    case SET_CHIP_FUN:
        return chipSend(s, param, data);
    default:
        return false;
    }
}

std::optional<Bytes> runReadFunction(SimState &s, std::uint8_t function, std::uint32_t param,
                                     std::uint32_t length)
{
    switch (function) {
    case EXT_FLASH_READ:
        return s.ext_flash.read(param & 0xFFFFFF, length);
    case SPI_READ:
        if ((param & 0x0F) > 7 || ((param >> 4) & 0x0F) > 3)
            return std::nullopt;
        // The read does not use up the stored bytes, so repeating it returns the same ones.
        return padded(s.io.spi_loopback, length);
    case TWI_READ: {
        // Only an address that was written to answers.
        const auto it = s.io.twi_devices.find(param);
        if (it == s.io.twi_devices.end())
            return std::nullopt;
        return padded(it->second, length);
    }
    case UART_READ: {
        // All or nothing: with 3 bytes queued, a read of 4 fails and leaves them in place. A
        // successful read takes the oldest bytes out.
        if (s.io.uart_rx.size() < length)
            return std::nullopt;
        Bytes out(s.io.uart_rx.begin(), s.io.uart_rx.begin() + length);
        s.io.uart_rx.erase(s.io.uart_rx.begin(), s.io.uart_rx.begin() + length);
        return out;
    }
    case IO_CTRL:
        return ioRead(s, param, length);
    case GET_CHIP_FUN:
        return chipRead(s, param, length);
    default:
        return std::nullopt;
    }
}

std::optional<Bytes> runWriteReadFunction(SimState &s, std::uint8_t function, const Bytes &data,
                                          std::uint32_t length)
{
    // The first byte is the SPI clock and mode; MISO is wired to MOSI and idles high.
    if (function != SPI_WRITE_READ || data.empty() || (data[0] & 0x0F) > 7 || (data[0] >> 4) > 3)
        return std::nullopt;
    const Bytes mosi(data.begin() + 1, data.end());
    // Stored as well as returned, so a later SPI_READ sees the same bytes. Data 13 AA BB with
    // length 4 answers AA BB FF FF; the first byte is not echoed.
    s.io.spi_loopback = mosi;
    return padded(mosi, length);
}

} // namespace sim
