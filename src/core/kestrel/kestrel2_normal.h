#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "fun/bytes.h"
#include "kestrel/kestrel2.h"
#include "kestrel/kestrel2_command_pack.h"

inline constexpr int KST_LINK_CHECK_WAIT_MS = 100;
inline constexpr int KST_NORMAL_WAIT_MS = 2000;
inline constexpr int KST_EXT_FLASH_ERASE_ALL_WAIT_MS = 100000;
inline constexpr int KST_SELF_TEST_REPORT_WAIT_MS = 100;
// Extra wait per report of a UART read, beyond the time the programmer collects data.
inline constexpr int KST_UART_READ_EXTRA_MS = 100;

// What the programmer answers to the link check.
struct KestrelLinkCheck {
    int hw = 0;
    int fw = 0;
    std::vector<int> chips;
    std::optional<int> chip_state;  // absent when the report ends after the chip codes
    int chip_check = 1;             // 0: the programmer does not watch the chip connection
    double load_current = -1.0;     // mA; -1 when not measured
};

struct ExtInterruptCount {
    int rising = 0;
    int falling = 0;
};

struct AdcVoltage {
    double a1 = 0.0;
    double a2 = 0.0;
};

// General commands: link check, self-test and the function-coded operations
// that travel through the send, read and write-read tunnels. Every call blocks
// until its last report arrived or one is missing; timeouts are per report.
class Kestrel2Normal {
public:
    // Gets the data of one self-test report; false marks the test as failed.
    using SelfTestCallback = std::function<bool(const Bytes &report_data)>;

    Kestrel2Normal(Kestrel2 &kestrel, Kestrel2CommandPack &pack);

    std::optional<KestrelLinkCheck> checkKestrel(const Bytes &data = {}, int timeout = KST_LINK_CHECK_WAIT_MS);
    bool doKestrelSelfTest(std::uint8_t mask, const SelfTestCallback &callback,
                           int timeout = KST_NORMAL_WAIT_MS);

    // External flash of the programmer; addresses and sizes are 24-bit.
    bool writeExtFlash(std::uint32_t address, const Bytes &data, int timeout = KST_NORMAL_WAIT_MS);
    std::optional<Bytes> readExtFlash(std::uint32_t address, std::uint32_t length, int mode = 0,
                                      int timeout = KST_NORMAL_WAIT_MS);
    bool eraseExtFlash(std::uint32_t address, std::uint32_t size, int timeout = KST_NORMAL_WAIT_MS);
    bool eraseExtFlashAll(int timeout = KST_EXT_FLASH_ERASE_ALL_WAIT_MS);

    bool spiWrite(const Bytes &data, int rate = 5, int mode = 0, int timeout = KST_NORMAL_WAIT_MS);
    std::optional<Bytes> spiRead(std::uint32_t length, int rate = 5, int mode = 0,
                                 int timeout = KST_NORMAL_WAIT_MS);
    std::optional<Bytes> spiWriteRead(const Bytes &data, std::uint32_t length, int rate = 5, int mode = 0,
                                      int timeout = KST_NORMAL_WAIT_MS);
    bool twiWrite(std::uint32_t twi_address, const Bytes &data, int timeout = KST_NORMAL_WAIT_MS);
    std::optional<Bytes> twiRead(std::uint32_t twi_address, std::uint32_t length,
                                 int timeout = KST_NORMAL_WAIT_MS);
    bool twiSpeed(std::uint32_t speed_khz, int timeout = KST_NORMAL_WAIT_MS);
    bool uartWrite(const Bytes &data, int rate = 0, int enc = 0, int clr_rx = 1, int timeout = KST_NORMAL_WAIT_MS);
    // timeout is also how long the programmer collects UART data.
    std::optional<Bytes> uartRead(std::uint32_t length, int timeout = KST_NORMAL_WAIT_MS);

    // IO control of the programmer's outputs and measurements.
    bool setTrig(int mode, std::uint32_t delay_us, int timeout = KST_NORMAL_WAIT_MS);
    std::optional<ExtInterruptCount> getExtInterrupt(int timeout = KST_NORMAL_WAIT_MS);
    bool setPowOutput(bool on, int timeout = KST_NORMAL_WAIT_MS);
    bool setPowVddOutput(bool on, int timeout = KST_NORMAL_WAIT_MS);
    // level 0 = 1.8 V, 1 = 2.6 V, 2 = 3.3 V, 3 = 5 V
    bool setPowVddOutputVol(int level, int timeout = KST_NORMAL_WAIT_MS);
    bool setHightPowOutput(bool on, int timeout = KST_NORMAL_WAIT_MS);
    bool setBeepOutputRun(int count, int on_ms, int off_ms, int timeout = KST_NORMAL_WAIT_MS);
    std::optional<double> getOutputVoltage(int timeout = KST_NORMAL_WAIT_MS);    // volts
    std::optional<double> getLoadElectricity(int timeout = KST_NORMAL_WAIT_MS);  // mA
    std::optional<AdcVoltage> getAdcVoltage(int timeout = KST_NORMAL_WAIT_MS);

    // Chip functions.
    bool setChipFun(int chip_fun, const Bytes &data = {}, int timeout = KST_NORMAL_WAIT_MS);
    std::optional<Bytes> getChipFun(int chip_fun, std::uint32_t parameter, std::uint32_t length,
                                    int timeout = KST_NORMAL_WAIT_MS);
    bool setConnectChipCheck(int check_flag = 0, int timeout = KST_NORMAL_WAIT_MS);
    bool setResetChip(int mode = 0, int timeout = KST_NORMAL_WAIT_MS);
    bool setEraseChip(int timeout = KST_NORMAL_WAIT_MS);
    // area 0 = main flash, 1 = information area; address is 20-bit.
    std::optional<Bytes> readChipFlash(std::uint32_t address, std::uint32_t size, int area,
                                       int timeout = KST_NORMAL_WAIT_MS);
    std::optional<Bytes> readChipEfuse(std::uint32_t address, std::uint32_t size, int timeout = KST_NORMAL_WAIT_MS);
    std::optional<Bytes> readChipInfo(int timeout = KST_NORMAL_WAIT_MS);

private:
    bool sendTunnel(std::uint8_t fun, std::uint32_t parameter, const Bytes &data, int timeout);
    std::optional<Bytes> readTunnel(std::uint8_t fun, std::uint32_t parameter, std::uint32_t length,
                                    int timeout);
    std::optional<Bytes> writeReadTunnel(std::uint8_t fun, const Bytes &data, std::uint32_t length, int timeout);
    bool sendDataPackets(std::uint8_t cmd, const Bytes &data);
    std::optional<Bytes> fetchTunnelData(std::uint8_t ret_cmd, std::uint8_t read_cmd, std::uint8_t fun,
                                         std::uint32_t length, int timeout);
    bool sendExpecting(std::uint8_t cmd, const Bytes &data, const Bytes &expected, int timeout);
    std::optional<Bytes> readIoValue(std::uint8_t sub_code, std::uint32_t length, int timeout);

    Kestrel2 &kestrel_;
    Kestrel2CommandPack &pack_;
};
