// Commands on the programmer: its link and firmware, the projects and triads
// it stores, and its test hardware.
#include "cli_session.h"
#include "commands.h"
#include "password_input.h"
#include "project_files.h"

#include "chip/self_test_run.h"
#include "language/language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

using Json = nlohmann::ordered_json;

int programmerInfo(CliSession &session, const CommandArgs &)
{
    KestrelConnectCtrl &monitor = session.monitor();
    monitor.setSuspend();
    const bool linked = monitor.checkKestrelConnnectAndView();
    monitor.setContinue();
    const KestrelLinkView link = monitor.lastView();
    Json data = Json::object();
    if (linked && link.version.size() >= 2) {
        data["hw"] = link.version[0];
        data["fw"] = link.version[1];
        data["chips"] = std::vector<int>(link.version.begin() + 2, link.version.end());
        data["chip_state"] = link.chip ? 1 : 0;
        data["chip_check"] = link.chip_check ? 1 : 0;
        data["current_ma"] = link.current;
    }
    if (!session.json()) {
        printLine(session.view().status());
        if (linked && link.version.size() >= 2) {
            QStringList chips;
            for (std::size_t i = 2; i < link.version.size(); ++i)
                chips << QString::number(link.version[i]);
            printLine(QStringLiteral("Hardware version: %1").arg(link.version[0]));
            printLine(QStringLiteral("Firmware version: %1").arg(link.version[1]));
            printLine(QStringLiteral("Chip types:       %1").arg(chips.join(QStringLiteral(", "))));
            printLine(QStringLiteral("Chip connected:   %1").arg(link.chip ? QStringLiteral("yes") : QStringLiteral("no")));
            printLine(QStringLiteral("Chip check:       %1").arg(link.chip_check ? QStringLiteral("on") : QStringLiteral("off")));
            printLine(QStringLiteral("Load current:     %1").arg(link.current < 0 ? QStringLiteral("not measured")
                                                                              : QString::number(link.current) + QStringLiteral(" mA")));
        }
    }
    if (!linked)
        TerminalView::error(QStringLiteral("error: the programmer does not answer the link check"));
    return session.report(QStringLiteral("programmer info"), linked, data);
}

int updateFirmware(CliSession &session, const CommandArgs &)
{
    const bool offered = session.updateOffered();
    const bool ok = !offered || session.monitor().updateResult();
    if (!offered && !session.json())
        printLine(QStringLiteral("The programmer firmware is current."));
    Json data = Json::object();
    data["updated"] = offered && ok;
    return session.report(QStringLiteral("programmer update-firmware"), ok, data);
}

// "KESTREL_V" and the expected version list, as the firmware export names it.
QString firmwareExportName(const std::vector<int> &version, const QString &suffix)
{
    QString name = QStringLiteral("KESTREL_V");
    for (std::size_t i = 0; i < version.size(); ++i)
        name += i == 0 ? QString::number(version[i]) : QStringLiteral(".%1").arg(version[i], 4, 10, QLatin1Char('0'));
    return name + (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
}

int exportFirmware(CliSession &session, const CommandArgs &args)
{
    Gol &gol = session.gol();
    const QString dir = absoluteArg(args.positional[0]);
    if (!QFileInfo(dir).isDir())
        return usageError(QStringLiteral("no such directory: %1").arg(dir));
    const QString source = gol.res.findFile(QStringLiteral("kst_full_app"));
    QFile in(source);
    if (source.isEmpty() || !in.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("the programmer firmware file is missing"));
    const QByteArray image = in.readAll();
    const QString target = QDir(dir).filePath(firmwareExportName(gol.version.kestrel_version, QFileInfo(source).suffix()));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit())
        return failure(QStringLiteral("cannot write %1").arg(target));
    if (!session.json())
        printLine(target);
    Json data = Json::object();
    data["file"] = target.toStdString();
    data["size"] = image.size();
    return session.report(QStringLiteral("programmer export-firmware"), true, data);
}

int runKestrel(CliSession &session, const QString &command, const std::function<void(KestrelControl &)> &start)
{
    return session.runAction(command, session.kestrelControl(), start);
}

int projectsDelete(CliSession &session, const CommandArgs &args)
{
    const auto number = numberArg(QStringLiteral("N"), args.positional[0], 0, 255);
    if (!number)
        return EXIT_USAGE;
    return runKestrel(session, QStringLiteral("projects delete"),
                      [&](KestrelControl &c) { c.deleteProject(static_cast<int>(*number)); });
}

int projectsSelect(CliSession &session, const CommandArgs &args)
{
    const auto number = numberArg(QStringLiteral("N"), args.positional[0], 1, 10);
    if (!number)
        return EXIT_USAGE;
    return runKestrel(session, QStringLiteral("projects select"),
                      [&](KestrelControl &c) { c.setToCurrent(static_cast<int>(*number)); });
}

int offlineSet(CliSession &session, const CommandArgs &args)
{
    const auto number = numberArg(QStringLiteral("N"), args.positional[0], 0, 255);
    const auto times = number ? numberArg(QStringLiteral("TIMES"), args.positional[1], 1, 0xFFFFFFFF) : std::nullopt;
    if (!times)
        return EXIT_USAGE;
    const auto password = offlinePassword(args);
    if (!password)
        return EXIT_USAGE;
    return runKestrel(session, QStringLiteral("offline set"), [&](KestrelControl &c) {
        c.setOffline(static_cast<int>(*number), static_cast<std::uint32_t>(*times), *password);
    });
}

int offlineGet(CliSession &session, const CommandArgs &args)
{
    const auto number = numberArg(QStringLiteral("N"), args.positional[0], 0, 255);
    if (!number)
        return EXIT_USAGE;
    return runKestrel(session, QStringLiteral("offline get"),
                      [&](KestrelControl &c) { c.getOffline(static_cast<int>(*number)); });
}

int offlineStart(CliSession &session, const CommandArgs &)
{
    return runKestrel(session, QStringLiteral("offline start"), [](KestrelControl &c) { c.setStartOfflineDownload(); });
}

int macRead(CliSession &session, const CommandArgs &args)
{
    const auto number = numberArg(QStringLiteral("N"), args.positional[0], 0, 255);
    if (!number)
        return EXIT_USAGE;
    return runKestrel(session, QStringLiteral("mac read"), [&](KestrelControl &c) { c.readMac(static_cast<int>(*number)); });
}

int extFlashRead(CliSession &session, const CommandArgs &args)
{
    const auto address = numberArg(QStringLiteral("ADDR"), args.positional[0], 0, 0xFFFFFF);
    const auto size = address ? numberArg(QStringLiteral("SIZE"), args.positional[1], 1, 0x1000000) : std::nullopt;
    const auto mode = size ? numberArg(QStringLiteral("--mode"), args.has(QStringLiteral("mode")) ? args.value(QStringLiteral("mode")) : QStringLiteral("0"), 0, 255)
                           : std::nullopt;
    if (!mode)
        return EXIT_USAGE;
    return runKestrel(session, QStringLiteral("ext-flash read"), [&](KestrelControl &c) {
        c.readExtFlash(static_cast<std::uint32_t>(*address), static_cast<std::uint32_t>(*size), static_cast<int>(*mode));
    });
}

int extFlashErase(CliSession &session, const CommandArgs &)
{
    return runKestrel(session, QStringLiteral("ext-flash erase"), [](KestrelControl &c) { c.eraseExtFlash(); });
}

int powerVdd(CliSession &session, const CommandArgs &args)
{
    static const QStringList levels{QStringLiteral("1.8"), QStringLiteral("2.6"), QStringLiteral("3.3"), QStringLiteral("5")};
    QString level = args.positional[0];
    if (level.endsWith(QLatin1Char('V'), Qt::CaseInsensitive))
        level.chop(1);
    const int index = static_cast<int>(levels.indexOf(level == QLatin1String("5.0") ? QStringLiteral("5") : level));
    if (index < 0)
        return usageError(QStringLiteral("power vdd takes 1.8, 2.6, 3.3 or 5, not \"%1\"").arg(args.positional[0]));
    return runKestrel(session, QStringLiteral("power vdd"), [&](KestrelControl &c) { c.setVddOutVoltage(index); });
}

int trigger(CliSession &session, const CommandArgs &args)
{
    const auto delay = numberArg(QStringLiteral("DELAY_US"), args.positional[0], 0, TRIGER_DELAY_MAX);
    const auto mode = delay ? numberArg(QStringLiteral("MODE"), args.positional[1], 0, 1) : std::nullopt;
    if (!mode)
        return EXIT_USAGE;
    return runKestrel(session, QStringLiteral("trigger"), [&](KestrelControl &c) {
        c.sendTriger(static_cast<std::uint32_t>(*delay), static_cast<int>(*mode));
    });
}

int adc(CliSession &session, const CommandArgs &)
{
    return runKestrel(session, QStringLiteral("adc"), [](KestrelControl &c) { c.getAdc(); });
}

// A self-test by its report index: the self-test window's fixed Chinese
// label, or a short English name.
QString selfTestName(int index, bool chinese)
{
    static const char *const english[SELF_TEST_COUNT] = {"external flash", "UART",     "I2C",     "<B5> - B6",
                                                         "C3 - C4",        "A2 - AD1", "C2 - AD2"};
    static const char *const window[SELF_TEST_COUNT] = {"外挂 Flash 测试", "UART 测试",    "I2C 测试",
                                                        "<B5> - B6 测试",  "C3 - C4 测试", "A2 - AD1 测试",
                                                        "C2 - AD2 测试"};
    if (index < 0 || index >= SELF_TEST_COUNT)
        return QString::number(index);
    return QString::fromUtf8(chinese ? window[index] : english[index]);
}

int selfTest(CliSession &session, const CommandArgs &args)
{
    const bool chinese = session.gol().language.getMode() == LANGUAGE_CHINESE;
    const auto mask = numberArg(QStringLiteral("--mask"),
                                args.has(QStringLiteral("mask")) ? args.value(QStringLiteral("mask")) : QStringLiteral("0xFF"), 0, 0xFF);
    if (!mask)
        return EXIT_USAGE;
    Kestrel2Control &kestrel = session.gol().kestrel;
    SelfTestRun run(kestrel.normal, [&kestrel] { return kestrel.isConnect(); }, session.monitor());
    Json reports = Json::array();
    const int result = run.run(static_cast<std::uint8_t>(*mask), [&](int index, int verdict) {
        const bool pass = verdict == KST_RPT_RET_SUCCESS;
        const bool reported = verdict != SELF_TEST_NOT_REPORTED;
        const QString name = selfTestName(index, chinese);
        Json item = Json::object();
        item["test"] = index;
        item["name"] = name.toStdString();
        item["pass"] = pass;
        item["reported"] = reported;
        reports.push_back(item);
        const QString shown = !reported ? QStringLiteral("not reported") : pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
        session.view().note(QStringLiteral("%1: %2").arg(name.toHtmlEscaped(), shown));
    });
    static const char *const verdicts[] = {"KESTREL2.0 Fail", "PASS", "FAIL"};
    session.view().note(QString::fromLatin1(verdicts[std::clamp(result, 0, 2)]));
    Json data = Json::object();
    data["mask"] = *mask;
    data["result"] = result;
    data["tests"] = reports;
    return session.report(QStringLiteral("self-test"), result == SELF_TEST_PASS, data);
}

int runTriad(CliSession &session, const QString &command, const std::function<void(OfflineTriad &)> &start)
{
    return session.runAction(command, session.triad(), start);
}

int triadsRead(CliSession &session, const CommandArgs &)
{
    return runTriad(session, QStringLiteral("triads read"), [](OfflineTriad &t) { t.read(); });
}

int triadsLoad(CliSession &session, const CommandArgs &args)
{
    const QString path = absoluteArg(args.positional[0]);
    if (!QFileInfo(path).isFile())
        return usageError(QStringLiteral("no such triad file: %1").arg(path));
    return runTriad(session, QStringLiteral("triads load"), [&](OfflineTriad &t) { t.download(path); });
}

int triadsClear(CliSession &session, const CommandArgs &args)
{
    // The first question follows --yes; whether the store's area is erased too is --erase.
    session.view().answerNext(std::nullopt);
    session.view().answerNext(args.has(QStringLiteral("erase")));
    return runTriad(session, QStringLiteral("triads clear"), [](OfflineTriad &t) { t.deleteAll(); });
}

Command device(const QString &name, int min, int max, const QString &usage,
               int (*run)(CliSession &, const CommandArgs &), QStringList values = {}, QStringList flags = {})
{
    return {{name, std::move(values), std::move(flags), min, max, usage}, true, false, run};
}

} // namespace

void addProgrammerCommands(std::vector<Command> &commands)
{
    commands.push_back(device(QStringLiteral("programmer info"), 0, 0,
                              QStringLiteral("\n  Link check: versions, chip types, chip state, chip check and load current."),
                              programmerInfo));
    Command update = device(QStringLiteral("programmer update-firmware"), 0, 0,
                            QStringLiteral("\n  Updates the programmer firmware when it differs from the shipped one."),
                            updateFirmware);
    update.update_consent = true;
    commands.push_back(update);
    commands.push_back({{QStringLiteral("programmer export-firmware"), {}, {}, 1, 1,
                         QStringLiteral("DIR\n  Copies the shipped programmer firmware file into DIR under its versioned name.")},
                        false, false, exportFirmware});
    commands.push_back(device(QStringLiteral("projects delete"), 1, 1,
                              QStringLiteral("N\n  Deletes stored project N (0: all projects); asks first."), projectsDelete));
    commands.push_back(device(QStringLiteral("projects select"), 1, 1,
                              QStringLiteral("N\n  Makes stored project N (1-10) the current one."), projectsSelect));
    commands.push_back(device(QStringLiteral("offline set"), 2, 2,
                              QStringLiteral("N TIMES [--password-file F]\n"
                                             "  Sets project N's offline count and password (0: the current project).\n"
                                             "  The password is read from the terminal without echo, or from the first\n"
                                             "  line of F."),
                              offlineSet, {QStringLiteral("password-file")}));
    commands.push_back(device(QStringLiteral("offline get"), 1, 1,
                              QStringLiteral("N\n  Reads project N's offline counts (0: the current project)."), offlineGet));
    commands.push_back(device(QStringLiteral("offline start"), 0, 0,
                              QStringLiteral("\n  Starts an offline download and waits for its result."), offlineStart));
    commands.push_back(device(QStringLiteral("mac read"), 1, 1,
                              QStringLiteral("N\n  Reads project N's MAC settings (0: the current project)."), macRead));
    commands.push_back(device(QStringLiteral("ext-flash read"), 2, 2,
                              QStringLiteral("ADDR SIZE [--mode M]\n  Reads the programmer's external flash."), extFlashRead,
                              {QStringLiteral("mode")}));
    commands.push_back(device(QStringLiteral("ext-flash erase"), 0, 0,
                              QStringLiteral("\n  Erases the programmer's whole external flash."), extFlashErase));
    commands.push_back(device(QStringLiteral("power vdd"), 1, 1,
                              QStringLiteral("1.8|2.6|3.3|5\n  Sets the VDD output voltage."), powerVdd));
    commands.push_back(device(QStringLiteral("trigger"), 2, 2,
                              QStringLiteral("DELAY_US MODE\n  Sends a trigger pulse (mode 0 from low level, 1 from high level)."),
                              trigger));
    commands.push_back(device(QStringLiteral("adc"), 0, 0, QStringLiteral("\n  Reads the two ADC inputs."), adc));
    commands.push_back(device(QStringLiteral("self-test"), 0, 0,
                              QStringLiteral("[--mask M]\n  Runs the connector self-test (bits 0-6 tests, bit 7 high-voltage output;\n"
                                             "  default 0xFF)."),
                              selfTest, {QStringLiteral("mask")}));
    commands.push_back(device(QStringLiteral("triads read"), 0, 0,
                              QStringLiteral("\n  Shows the triad store's counts and its next triad."), triadsRead));
    commands.push_back(device(QStringLiteral("triads load"), 1, 1,
                              QStringLiteral("FILE\n  Stores the triads of a triad data file in the programmer."), triadsLoad));
    commands.push_back(device(QStringLiteral("triads clear"), 0, 0,
                              QStringLiteral("[--erase]\n  Deletes all stored triads (asks first); --erase also erases their area."),
                              triadsClear, {}, {QStringLiteral("erase")}));
}
