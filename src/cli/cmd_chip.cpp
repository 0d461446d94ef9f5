// The chip utilities of the chip download window.
#include "cli_session.h"
#include "commands.h"
#include "project_files.h"

#include "platform/file_writer.h"
#include "chip/fun_control_decode.h"
#include "kestrel/kestrel2_control.h"
#include "project/project_param.h"

#include <mutex>

QString saveReadBytes(CliSession &session, const QString &target, const Bytes &bytes, std::uint32_t address)
{
    QString why;
    if (!FileWriter::write(target, bytes, &why))
        return QStringLiteral("cannot write %1: %2").arg(target, why);
    if (!session.json())
        printLine(QStringLiteral("%1 bytes from %2 written to %3").arg(bytes.size()).arg(hexText(address, 6), target));
    return {};
}

namespace {

int runFun(CliSession &session, const QString &command, const std::function<void(FunControl &)> &start)
{
    // runAction clears the worker's last result before the start, so an action that yields none is
    // not reported with an older outcome.
    return session.runAction(command, session.fun(), start);
}

int chipLock(CliSession &session, const CommandArgs &)
{
    // This name goes into the report and is written separately from the one chip() registers, so a
    // rename has to change both.
    return runFun(session, QStringLiteral("chip lock"), [](FunControl &f) { f.lock(); });
}

int chipUnlock(CliSession &session, const CommandArgs &)
{
    return runFun(session, QStringLiteral("chip unlock"), [](FunControl &f) { f.unlock(); });
}

int chipReset(CliSession &session, const CommandArgs &)
{
    return runFun(session, QStringLiteral("chip reset"), [](FunControl &f) { f.resetChip(); });
}

int chipErase(CliSession &session, const CommandArgs &)
{
    return runFun(session, QStringLiteral("chip erase"), [](FunControl &f) { f.eraseChip(); });
}

int chipInfo(CliSession &session, const CommandArgs &)
{
    return runFun(session, QStringLiteral("chip info"), [](FunControl &f) { f.readChipInfo(); });
}

int chipEfuse(CliSession &session, const CommandArgs &)
{
    return runFun(session, QStringLiteral("chip efuse"), [](FunControl &f) { f.readEfuse(); });
}

// A flash read whose bytes are in its result and, with -o, go to a file
// instead of the terminal; the file is written before the result is reported.
int readFlash(CliSession &session, const QString &command, const QString &title, std::uint32_t address,
              std::uint32_t size, int area, bool decode, const CommandArgs &args)
{
    const QString target = outputTarget(args);
    std::mutex mutex;
    std::optional<Bytes> read;
    const auto keep = [&](const Bytes &bytes) {
        std::lock_guard lock(mutex);
        read = bytes;
    };
    const auto save = [&]() -> QString {
        std::lock_guard lock(mutex);
        if (!read)
            return QStringLiteral("nothing was read");
        return writeReadOutput(session, target, *read, address);
    };
    session.view().hideLog(!target.isEmpty());
    const int status = session.runAction<FunControl>(
        command, session.fun(), [&](FunControl &f) { f.readChipFlash(title, address, size, area, decode, keep); },
        target.isEmpty() ? std::function<QString()>() : save);
    session.view().hideLog(false);
    return status;
}

int chipReadInfo(CliSession &session, const CommandArgs &args)
{
    // Covers INFO addresses 16 to 255 (16 + 240 = 256), which ends just where chipReadMac begins.
    return readFlash(session, QStringLiteral("chip read-info"), session.gol().language.getStr(QStringLiteral("rd_info")),
                     16, 240, INFO_AREA, true, args);
}

int chipReadPhy(CliSession &session, const CommandArgs &args)
{
    // Covers INFO addresses 1024 to 4095 (1024 + 3072 = 4096), without decoding.
    return readFlash(session, QStringLiteral("chip read-phy"),
                     session.gol().language.getStr(QStringLiteral("rd_phy_info")), 1024, 3072, INFO_AREA, false, args);
}

int chipReadMac(CliSession &session, const CommandArgs &args)
{
    return readFlash(session, QStringLiteral("chip read-mac"), session.gol().language.getStr(QStringLiteral("rd_mac")),
                     256, 32, INFO_AREA, true, args);
}

// The sizes of the chip on the connector as it reports them; empty when it does not say.
std::optional<ChipFlashMode> chipSizes(CliSession &session)
{
    MonitorPause pause(session.monitor());
    const std::optional<Bytes> info = session.gol().kestrel.normal.readChipInfo();
    return info && !info->empty() ? chipFlashMode(info->front()) : std::nullopt;
}

int chipRead(CliSession &session, const CommandArgs &args)
{
    const bool info = args.value(QStringLiteral("area")) == QLatin1String("info");
    const long long address = args.number(0);
    const long long size = args.number(1);
    if (const std::optional<ChipFlashMode> chip = chipSizes(session)) {
        const long long area = info ? chip->total - chip->program : chip->program;
        if (address + size > area)
            return usageError(QStringLiteral("chip read: %1 bytes from %2 run past the end of the %3 area: the %4 has "
                                             "%5 bytes there (%6)")
                                  .arg(size)
                                  .arg(hexText(address), info ? QStringLiteral("INFO") : QStringLiteral("program"),
                                       chip->chip)
                                  .arg(area)
                                  .arg(hexText(area)));
    }
    return readFlash(session, QStringLiteral("chip read"), QString(), static_cast<std::uint32_t>(address),
                     static_cast<std::uint32_t>(size), info ? INFO_AREA : 0, false, args);
}

Command chip(const QString &name, const QString &help, int (*run)(CliSession &, const CommandArgs &),
             std::vector<ArgSpec> args = {})
{
    return {QStringLiteral("chip ") + name, help, std::move(args), true, false, run};
}

} // namespace

void addChipCommands(std::vector<Command> &commands)
{
    commands.push_back(chip(QStringLiteral("lock"), QStringLiteral("Locks the programmer's chip connection check."), chipLock));
    commands.push_back(chip(QStringLiteral("unlock"), QStringLiteral("Unlocks the programmer's chip connection check."), chipUnlock));
    commands.push_back(chip(QStringLiteral("reset"), QStringLiteral("Resets the chip."), chipReset));
    commands.push_back(chip(QStringLiteral("erase"), QStringLiteral("Erases the chip's whole program area; asks first."), chipErase));
    commands.push_back(chip(QStringLiteral("info"), QStringLiteral("Reads the chip information (flash size)."), chipInfo));
    commands.push_back(chip(QStringLiteral("efuse"), QStringLiteral("Reads the chip's eFuse."), chipEfuse));
    commands.push_back(chip(QStringLiteral("read-info"), QStringLiteral("Reads the INFO area's factory block and decodes it."),
                            chipReadInfo, {outputOption()}));
    commands.push_back(chip(QStringLiteral("read-phy"), QStringLiteral("Reads the INFO area's PHY data."), chipReadPhy,
                            {outputOption()}));
    commands.push_back(chip(QStringLiteral("read-mac"), QStringLiteral("Reads the INFO area's MAC range."), chipReadMac,
                            {outputOption()}));
    commands.push_back(chip(QStringLiteral("read"), QStringLiteral("Reads a range of the chip's program or INFO area."),
                            chipRead,
                            {positional(QStringLiteral("ADDR"), QStringLiteral("the first address"), numberIn(0, 0xFFFFF)),
                             positional(QStringLiteral("SIZE"), QStringLiteral("the number of bytes"), numberIn(1, 0x100000)),
                             option(QStringLiteral("--area"), QStringLiteral("flash|info"),
                                    QStringLiteral("the area to read (default flash)"),
                                    oneOf({QStringLiteral("flash"), QStringLiteral("info")})),
                             outputOption()}));
}
