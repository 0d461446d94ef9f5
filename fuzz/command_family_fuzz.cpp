// Every command family fed fuzzed replies: a programmer that answers each read
// from the input. No reply crashes an operation or makes it hang; when the
// input runs out the programmer is unplugged, so every operation ends.
#include "fuzz_check.h"
#include "kestrel/hid_backend.h"
#include "kestrel/kestrel2_codes.h"
#include "kestrel/kestrel2_control.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each read takes one control byte c from the script: c & 0x40 is "nothing
// came"; otherwise c & 0x3F bytes follow as the report, after the code of the
// last packet written when c & 0x80 is set (so that most replies pass the
// first check and the fuzzer reaches the deeper ones).
class ScriptedProgrammer : public HidBackend {
public:
    // The programmer object is reused for all inputs, so the position and the last command are
    // reset with the script. Otherwise the result of an input would depend on the one before it,
    // and a finding could not be reproduced alone.
    void setScript(const std::uint8_t *data, std::size_t size)
    {
        script_.assign(data, data + size);
        at_ = 0;
        last_cmd_ = 0;
    }

    std::vector<HidDeviceInfo> enumerate() override
    {
        // The ids and names come from the driver's own constants, so its search accepts the
        // device. The script is not touched here, which lets even an input without replies be
        // opened.
        const HidId id = KESTREL2_ID_LIST[OBJ_DEV_IDX];
        return {{path_, id.vendor_id, id.product_id, KESTREL2_manufacturer_str, KESTREL2_product_str, "1"}};
    }

    std::unique_ptr<HidConnection> open(const std::string &path) override
    {
        // The connection keeps a reference to this object, which must therefore outlive it; the
        // entry function holds the programmer in a static for that reason.
        return path == path_ ? std::make_unique<Connection>(*this) : nullptr;
    }

private:
    class Connection : public HidConnection {
    public:
        explicit Connection(ScriptedProgrammer &peer) : peer_(peer) {}
        int write(const std::uint8_t *report, std::size_t size) override
        {
            // A write uses no script bytes, but it fails once they are used up. An operation that
            // only writes therefore sees the unplugged programmer too.
            if (peer_.at_ >= peer_.script_.size() || size != OUTPUT_REPORT_SIZE)
                return -1;
            // The command code is at index 1 of the output report; next() puts it at the front of
            // replies whose control byte has 0x80 set.
            peer_.last_cmd_ = report[1];
            return int(size);
        }
        // The timeout is ignored: a reply, silence or an error is returned at once.
        int read(std::uint8_t *buf, std::size_t size, int) override { return peer_.next(buf, size); }

    private:
        ScriptedProgrammer &peer_;
    };

    int next(std::uint8_t *buf, std::size_t size)
    {
        // A negative result means the device is gone, while the 0 below means that nothing came in
        // time and the caller may try again.
        if (at_ >= script_.size())
            return -1;
        // Each successful call uses at least this byte, so a script of n bytes answers at most n
        // reads. This is what ends an operation that keeps polling.
        const std::uint8_t c = script_[at_++];
        if (c & 0x40)
            return 0;
        // Clears the part the script does not fill, so a reply depends on the input alone and not
        // on what the buffer held before.
        std::memset(buf, 0, size);
        std::size_t put = 0;
        // Example: with last command 0x20, the script bytes 83 11 22 33 give the report 20 11 22
        // 33 followed by zeros. With 03 as control byte it would start at 11.
        if (c & 0x80)
            buf[put++] = last_cmd_;
        // The smallest of the length asked for, the script left and the room in the buffer. A
        // control byte of 0xBF asks for 63 bytes, but with 10 left only 10 are copied.
        const std::size_t n = std::min<std::size_t>({std::size_t(c & 0x3F), script_.size() - at_, size - put});
        std::memcpy(buf + put, script_.data() + at_, n);
        at_ += n;
        // The full report length is returned however few bytes were scripted, so a short reply
        // looks like one padded with zeros.
        return int(HidConnection::INPUT_REPORT_SIZE);
    }

    // The process id keeps the paths of fuzzers running side by side apart.
    std::string path_ = "fuzz:kestrel_" + std::to_string(::getpid());
    std::vector<std::uint8_t> script_;
    std::size_t at_ = 0;
    std::uint8_t last_cmd_ = 0;
};

constexpr int WAIT = 1;  // ms; the scripted programmer never waits

// Decoded once per input and shared by all operations; each takes the fields it needs and reduces
// them to its own range.
struct Args {
    std::uint32_t a, b;
    Bytes data;          // a few bytes of payload
    std::vector<std::uint32_t> table;  // one program: address, size, checksum, CRC-32
};

using Operation = std::function<void(Kestrel2Control &, const Args &)>;

const std::vector<Operation> &operations()
{
    // The first input byte selects an entry by position, so inserting or reordering entries
    // changes what saved inputs test. The reductions keep arguments in range: x.b % 300 gives read
    // lengths from 0 to 299, and x.a >> 31 gives 0 or 1.
    static const std::vector<Operation> list{
        [](Kestrel2Control &k, const Args &) { k.normal.checkKestrel({}, WAIT); },
        [](Kestrel2Control &k, const Args &x) {
            k.normal.doKestrelSelfTest(std::uint8_t(x.a), [](const Bytes &) { return true; }, WAIT);
        },
        [](Kestrel2Control &k, const Args &x) { k.normal.readExtFlash(x.a & 0xFFFFFF, x.b % 300, 0, WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.normal.writeExtFlash(x.a & 0xFFFFFF, x.data, WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.normal.eraseExtFlash(x.a & 0xFFFFFF, x.b & 0xFFFFFF, WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.normal.spiWriteRead(x.data, x.b % 300, 5, 0, WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.normal.twiRead(x.a & 0x7F, x.b % 300, WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.normal.uartRead(x.b % 300, WAIT); },
        [](Kestrel2Control &k, const Args &) { k.normal.getExtInterrupt(WAIT); },
        [](Kestrel2Control &k, const Args &) { k.normal.getOutputVoltage(WAIT); },
        [](Kestrel2Control &k, const Args &) { k.normal.getLoadElectricity(WAIT); },
        [](Kestrel2Control &k, const Args &) { k.normal.getAdcVoltage(WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.normal.readChipFlash(x.a & 0xFFFFF, x.b % 300, int(x.a >> 31), WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.normal.readChipEfuse(x.a & 0x7F, x.b % 130, WAIT); },
        [](Kestrel2Control &k, const Args &) { k.normal.readChipInfo(WAIT); },
        [](Kestrel2Control &k, const Args &) { k.normal.setEraseChip(WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.dld.startDldProjectToKestrel(Bytes(26, 'p'), x.table); },
        [](Kestrel2Control &k, const Args &x) { k.dld.dldProjectToKestrel({x.data}); },
        [](Kestrel2Control &k, const Args &x) { k.dld.dldProjectToKestrelOver(x.data); },
        [](Kestrel2Control &k, const Args &x) { k.dld.getProjectMacFromKestrel(int(x.a % 10)); },
        [](Kestrel2Control &k, const Args &x) { k.dld.getProjectOffline(int(x.a % 10)); },
        [](Kestrel2Control &k, const Args &) { k.dld.getProjectEncryptFromKestrel(); },
        [](Kestrel2Control &k, const Args &x) { k.dld.deleteKestrelProject(int(x.a % 10)); },
        [](Kestrel2Control &k, const Args &) { k.dld.readKestrelTriadNumImage(); },
        [](Kestrel2Control &k, const Args &) { k.dld.getKestrelCurrentTriadConfig(); },
        [](Kestrel2Control &k, const Args &) { k.dld.saveTriadConfigDatasToKestrel({Bytes(26, 1), Bytes(26, 2)}); },
        [](Kestrel2Control &k, const Args &) { k.dld_chip.startProjectToChipFromKestrel(); },
        [](Kestrel2Control &k, const Args &) { k.dld_chip.dldProjectToChipFromKestrel(WAIT); },
        [](Kestrel2Control &k, const Args &) { k.dld_chip.dldMacToChipFromKestrel(); },
        [](Kestrel2Control &k, const Args &) { k.dld_chip.dldTriadConfigToChipFromKestrel(); },
        [](Kestrel2Control &k, const Args &) { k.dld_chip.dldEncryptToChipFromKestrel(); },
        [](Kestrel2Control &k, const Args &) { k.dld_chip.dldToChipOverFromKestrel(); },
        [](Kestrel2Control &k, const Args &x) { k.dld_chip.startProjectToChip(x.table, x.data); },
        [](Kestrel2Control &k, const Args &x) { k.dld_chip.dldProjectToChipFronPc({x.data}); },
        [](Kestrel2Control &k, const Args &) { k.dld_chip.dldTriadConfigToChipFromPc(); },
        [](Kestrel2Control &k, const Args &) { k.dld_chip.dldToChipOverFromPc(); },
        [](Kestrel2Control &k, const Args &x) { k.dld_chip.setAutoDownload(int(x.a % 3)); },
        [](Kestrel2Control &k, const Args &x) { k.dld_chip.dldMacToChipFromPc(x.data); },
        [](Kestrel2Control &k, const Args &) { k.update.jumpToBootloader(WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.update.checkApp(x.data, WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.update.eraseApp(x.a, x.b, WAIT); },
        [](Kestrel2Control &k, const Args &x) { k.update.checkAppAndJumpRun(x.a, x.b, WAIT); },
    };
    return list;
}

std::uint32_t le32(const std::uint8_t *p)
{
    // Each byte is widened before the shift, since shifting a promoted int by 24 could reach the
    // sign bit. The bytes 78 56 34 12 give 0x12345678 on any host, at any alignment.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Operation, two numbers, payload length, payload, then the replies.
    constexpr std::size_t HEAD = 1 + 4 + 4 + 1;
    // Guarantees that data[0] to data[9] exist. An input of exactly 10 bytes is accepted and has
    // neither payload nor replies.
    if (size < HEAD)
        return 0;
    // Built once and kept for all inputs. What one input leaves behind is undone by setScript(),
    // setStop(false) and the close() at the end.
    static const auto programmer = std::make_shared<ScriptedProgrammer>();
    static Kestrel2Control kestrel(programmer);
    Args args{le32(data + 1), le32(data + 5), {}, {}};
    // The length byte gives 0 to 127, cut to what is left. For example 200 % 128 = 72, but in an
    // input of 50 bytes the payload takes the remaining 40 and the script is empty.
    const std::size_t payload = std::min<std::size_t>(data[9] % 128, size - HEAD);
    args.data.assign(data + HEAD, data + HEAD + payload);
    // The address is a multiple of 4096 below 16 MiB and the size is 1 to 65536, never 0. With a =
    // 0x12345678 the address is 0x345000.
    args.table = {args.a & 0xFFF000, (args.b & 0xFFFF) + 1, args.a, args.b};
    programmer->setScript(data + HEAD + payload, size - HEAD - payload);

    kestrel.setStop(false);
    // Neither listing nor opening uses the script, so this must hold for every input.
    FUZZ_CHECK(kestrel.kestrel.findAndOpen() == OPEN_SUCCESS);
    const auto &list = operations();
    // There are 42 entries, so a first byte of 43 selects entry 1, the self-test.
    list[data[0] % list.size()](kestrel, args);
    kestrel.kestrel.close();
    return 0;
}
