// The chip utilities of the chip download window.
#include "cli_session.h"
#include "commands.h"
#include "project_files.h"

#include "project/project_param.h"

#include <QSaveFile>

#include <mutex>

namespace {

int runFun(CliSession &session, const QString &command, const std::function<void(FunControl &)> &start)
{
    return session.runAction(command, session.fun(), start);
}

int chipLock(CliSession &session, const CommandArgs &)
{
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

// A flash read whose bytes are in its result and, with -o, go to a file.
int readFlash(CliSession &session, const QString &command, const QString &title, std::uint32_t address,
              std::uint32_t size, int area, bool decode, const CommandArgs &args)
{
    const QString target = absoluteArg(args.value(QStringLiteral("o")));
    std::mutex mutex;
    std::optional<Bytes> read;
    const auto keep = [&](const Bytes &bytes) {
        std::lock_guard lock(mutex);
        read = bytes;
    };
    const int status = runFun(
        session, command, [&](FunControl &f) { f.readChipFlash(title, address, size, area, decode, keep); });
    if (status != EXIT_OK || target.isEmpty())
        return status;
    std::lock_guard lock(mutex);
    if (!read)
        return failure(QStringLiteral("%1: nothing was read").arg(command));
    QSaveFile file(target);
    const qint64 n = qint64(read->size());
    if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(read->data()), n) != n
        || !file.commit())
        return failure(QStringLiteral("cannot write %1").arg(target));
    return EXIT_OK;
}

int chipReadInfo(CliSession &session, const CommandArgs &args)
{
    return readFlash(session, QStringLiteral("chip read-info"), session.gol().language.getStr(QStringLiteral("rd_info")),
                     16, 240, INFO_AREA, true, args);
}

int chipReadPhy(CliSession &session, const CommandArgs &args)
{
    return readFlash(session, QStringLiteral("chip read-phy"),
                     session.gol().language.getStr(QStringLiteral("rd_phy_info")), 1024, 3072, INFO_AREA, false, args);
}

int chipReadMac(CliSession &session, const CommandArgs &args)
{
    return readFlash(session, QStringLiteral("chip read-mac"), session.gol().language.getStr(QStringLiteral("rd_mac")),
                     256, 32, INFO_AREA, true, args);
}

int chipRead(CliSession &session, const CommandArgs &args)
{
    const auto address = numberArg(QStringLiteral("ADDR"), args.positional[0], 0, 0xFFFFF);
    const auto size = address ? numberArg(QStringLiteral("SIZE"), args.positional[1], 1, 0x100000) : std::nullopt;
    if (!size)
        return EXIT_USAGE;
    const QString area = args.has(QStringLiteral("area")) ? args.value(QStringLiteral("area")) : QStringLiteral("flash");
    if (area != QLatin1String("flash") && area != QLatin1String("info"))
        return usageError(QStringLiteral("--area takes flash or info, not \"%1\"").arg(area));
    return readFlash(session, QStringLiteral("chip read"), QString(), static_cast<std::uint32_t>(*address),
                     static_cast<std::uint32_t>(*size), area == QLatin1String("info") ? INFO_AREA : 0, false, args);
}

Command chip(const QString &name, const QString &usage, int (*run)(CliSession &, const CommandArgs &),
             int positional = 0, QStringList values = {})
{
    return {{QStringLiteral("chip ") + name, std::move(values), {}, positional, positional, usage}, true, false, run};
}

} // namespace

void addChipCommands(std::vector<Command> &commands)
{
    commands.push_back(chip(QStringLiteral("lock"), QStringLiteral("\n  Locks the programmer's chip connection check."), chipLock));
    commands.push_back(chip(QStringLiteral("unlock"), QStringLiteral("\n  Unlocks the programmer's chip connection check."), chipUnlock));
    commands.push_back(chip(QStringLiteral("reset"), QStringLiteral("\n  Resets the chip."), chipReset));
    commands.push_back(chip(QStringLiteral("erase"), QStringLiteral("\n  Erases the chip's whole program area; asks first."), chipErase));
    commands.push_back(chip(QStringLiteral("info"), QStringLiteral("\n  Reads the chip information (flash size)."), chipInfo));
    commands.push_back(chip(QStringLiteral("efuse"), QStringLiteral("\n  Reads the chip's eFuse."), chipEfuse));
    commands.push_back(chip(QStringLiteral("read-info"),
                            QStringLiteral("[-o FILE]\n  Reads the INFO area's factory block and decodes it."), chipReadInfo, 0,
                            {QStringLiteral("o")}));
    commands.push_back(chip(QStringLiteral("read-phy"), QStringLiteral("[-o FILE]\n  Reads the INFO area's PHY data."),
                            chipReadPhy, 0, {QStringLiteral("o")}));
    commands.push_back(chip(QStringLiteral("read-mac"), QStringLiteral("[-o FILE]\n  Reads the INFO area's MAC range."),
                            chipReadMac, 0, {QStringLiteral("o")}));
    commands.push_back(chip(QStringLiteral("read"),
                            QStringLiteral("ADDR SIZE [--area flash|info] [-o FILE]\n"
                                           "  Reads a range of the chip's program or INFO area; -o saves the bytes."),
                            chipRead, 2, {QStringLiteral("area"), QStringLiteral("o")}));
}
