// Commands on the programmer: its link and firmware, the projects and triads
// it stores, and its test hardware.
#include "cli_session.h"
#include "commands.h"
#include "password_input.h"
#include "project_files.h"

#include "chip/self_test_run.h"
#include "fun/hex_text.h"
#include "language/language.h"
#include "platform/file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;

// Operates the programmer from the command line: link check, firmware, stored projects, offline
// downloads, external flash, power, trigger, ADC, self-test and triads. Many handlers only turn
// their arguments into numbers and pass a small lambda to runKestrel or runTriad, which give it to
// session.runAction with the control object that does the work. The list, info, firmware and
// self-test handlers call the session's objects directly and end in session.report.
// addProgrammerCommands builds the command table, where device() marks the commands that need a
// programmer; offline set clears that mark and connects by itself once it has the password.
int programmerList(CliSession &session, const CommandArgs &)
{
    const std::vector<ProgrammerEntry> found = session.programmers();
    Json list = Json::array();
    for (const ProgrammerEntry &p : found) {
        list.push_back({{"path", p.path.toStdString()}, {"mode", p.mode.toStdString()}, {"serial", p.serial.toStdString()}});
        if (!session.json())
            printLine(QStringLiteral("%1  %2  %3").arg(p.path, p.mode, p.serial.isEmpty() ? QStringLiteral("-") : p.serial));
    }
    if (found.empty() && !session.json())
        printLine(QStringLiteral("No programmer found."));
    Json data = Json::object();
    data["programmers"] = list;
    return session.report(QStringLiteral("programmer list"), true, data);
}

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
    return session.report(QStringLiteral("programmer info"), linked, data,
                          linked ? QString() : QStringLiteral("the programmer stopped answering the link check"),
                          EXIT_NO_PROGRAMMER);
}

int updateFirmware(CliSession &session, const CommandArgs &)
{
    // When no update is offered, the || below stops before updateResult is called, and the command
    // still succeeds.
    const bool offered = session.updateOffered();
    const bool ok = !offered || session.monitor().updateResult();
    if (!offered && !session.json())
        printLine(QStringLiteral("The programmer firmware is current."));
    Json data = Json::object();
    // Separates the two kinds of success: nothing offered gives ok true and updated false, a
    // finished update gives both true. A failed update gives both false.
    data["updated"] = offered && ok;
    return session.report(QStringLiteral("programmer update-firmware"), ok, data);
}

// "KESTREL_V" and the expected version list, as the firmware export names it.
QString firmwareExportName(const std::vector<int> &version, const QString &suffix)
{
    QString name = QStringLiteral("KESTREL_V");
    // The first number is written as it is, each later one after a dot and padded with zeros to
    // four digits: {2, 105} with suffix "bin" gives "KESTREL_V2.0105.bin". A number with more than
    // four digits is not cut.
    for (std::size_t i = 0; i < version.size(); ++i)
        name += i == 0 ? QString::number(version[i]) : QStringLiteral(".%1").arg(version[i], 4, 10, QLatin1Char('0'));
    // The dot is added together with the suffix, so a source file without one gives a name that
    // does not end in a dot.
    return name + (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
}

int exportFirmware(CliSession &session, const CommandArgs &args)
{
    Gol &gol = session.gol();
    const QString dir = absoluteArg(args.positional[0]);
    const QString source = gol.res.findFile(QStringLiteral("kst_full_app"));
    QFile in(source);
    if (source.isEmpty() || !in.open(QIODevice::ReadOnly))
        return stationFault(QStringLiteral("the programmer firmware file is missing from this installation"));
    const QByteArray image = in.readAll();
    const QString target = QDir(dir).filePath(firmwareExportName(gol.version.kestrel_version, QFileInfo(source).suffix()));
    QString why;
    if (!FileWriter::write(target, image, &why))
        return stationFault(QStringLiteral("cannot write %1: %2").arg(target, why));
    if (!session.json())
        printLine(target);
    Json data = Json::object();
    data["file"] = target.toStdString();
    data["size"] = image.size();
    return session.report(QStringLiteral("programmer export-firmware"), true, data);
}

// The VDD levels the programmer sets, by index; "3.3V" and "5.0" are taken too.
const QStringList VDD_LEVELS{QStringLiteral("1.8"), QStringLiteral("2.6"), QStringLiteral("3.3"), QStringLiteral("5")};

// Gives the position in VDD_LEVELS, or -1 for a level that is not in the list. "3.3V" loses its
// letter and gives 2, and "5.0v" becomes "5.0", then "5", and gives 3. The comparison is on text,
// so "3.30" gives -1.
int vddIndex(QString level)
{
    if (level.endsWith(QLatin1Char('V'), Qt::CaseInsensitive))
        level.chop(1);
    return static_cast<int>(VDD_LEVELS.indexOf(level == QLatin1String("5.0") ? QStringLiteral("5") : level));
}

// The handlers' lambdas capture local variables by reference, so start may only be used while this
// call runs and must not be stored for later.
int runKestrel(CliSession &session, const QString &command, const std::function<void(KestrelControl &)> &start)
{
    return session.runAction(command, session.kestrelControl(), start);
}

int projectsDelete(CliSession &session, const CommandArgs &args)
{
    // The argument spec keeps the number within 0 to 255, so the cast loses nothing. Here 0 means
    // every stored project, unlike in the offline and mac commands, where it means the current
    // one.
    const int number = static_cast<int>(args.number(0));
    return runKestrel(session, QStringLiteral("projects delete"), [&](KestrelControl &c) { c.deleteProject(number); });
}

int projectsSelect(CliSession &session, const CommandArgs &args)
{
    // The spec starts at 1 for this command, so the 0 with a special meaning elsewhere cannot
    // arrive here.
    const int number = static_cast<int>(args.number(0));
    return runKestrel(session, QStringLiteral("projects select"), [&](KestrelControl &c) { c.setToCurrent(number); });
}

int offlineSet(CliSession &session, const CommandArgs &args)
{
    const int number = static_cast<int>(args.number(0));
    // The spec allows 1 to 0xFFFFFFFF, which fills an unsigned 32-bit value exactly; a plain int
    // could not hold the upper half.
    const auto times = static_cast<std::uint32_t>(args.number(1));
    // The password is read and checked before anything connects.
    const auto password = offlinePassword(args);
    // Without a usable password the command ends before any connection is made, so the programmer
    // is not touched.
    if (!password)
        return EXIT_USAGE;
    // The table entry switches off the usual requirement for a programmer, so this handler has to
    // connect before it runs the action. The status from connect() is returned unchanged, which
    // keeps its cause visible in the exit status.
    if (const int connected = session.connect(); connected != EXIT_OK)
        return connected;
    return runKestrel(session, QStringLiteral("offline set"),
                      [&](KestrelControl &c) { c.setOffline(number, times, *password); });
}

int offlineGet(CliSession &session, const CommandArgs &args)
{
    // 0 asks for the current project's counts.
    const int number = static_cast<int>(args.number(0));
    return runKestrel(session, QStringLiteral("offline get"), [&](KestrelControl &c) { c.getOffline(number); });
}

int offlineStart(CliSession &session, const CommandArgs &)
{
    return runKestrel(session, QStringLiteral("offline start"), [](KestrelControl &c) { c.setStartOfflineDownload(); });
}

int macRead(CliSession &session, const CommandArgs &args)
{
    const int number = static_cast<int>(args.number(0));
    return runKestrel(session, QStringLiteral("mac read"), [&](KestrelControl &c) { c.readMac(number); });
}

int extFlashRead(CliSession &session, const CommandArgs &args)
{
    const auto address = static_cast<std::uint32_t>(args.number(0));
    const auto size = static_cast<std::uint32_t>(args.number(1));
    const int mode = static_cast<int>(args.number(QStringLiteral("mode"), 0));
    const QString target = outputTarget(args);
    KestrelControl &control = session.kestrelControl();
    // The bytes are in the result's data as hex text; with -o they go to the file instead.
    const auto save = [&]() -> QString {
        const std::optional<OperationResult> result = control.lastResult();
        const auto bytes = result ? hexToBytes(QString::fromStdString(result->data.value("data", std::string()))) : std::nullopt;
        if (!bytes)
            return QStringLiteral("nothing was read");
        return writeReadOutput(session, target, *bytes, address);
    };
    session.view().hideLog(!target.isEmpty());
    const int status = session.runAction<KestrelControl>(
        QStringLiteral("ext-flash read"), control, [&](KestrelControl &c) { c.readExtFlash(address, size, mode); },
        target.isEmpty() ? std::function<QString()>() : save);
    session.view().hideLog(false);
    return status;
}

int extFlashErase(CliSession &session, const CommandArgs &)
{
    return runKestrel(session, QStringLiteral("ext-flash erase"), [](KestrelControl &c) { c.eraseExtFlash(); });
}

int powerVdd(CliSession &session, const CommandArgs &args)
{
    // The argument check for VOLTS uses vddIndex too and refuses a level that gives -1, so the
    // index here is 0 to 3.
    const int index = vddIndex(args.positional[0]);
    return runKestrel(session, QStringLiteral("power vdd"), [&](KestrelControl &c) { c.setVddOutVoltage(index); });
}

int trigger(CliSession &session, const CommandArgs &args)
{
    // The specs limit the delay to TRIGER_DELAY_MAX and the mode to 0 or 1 before these casts.
    const auto delay = static_cast<std::uint32_t>(args.number(0));
    const int mode = static_cast<int>(args.number(1));
    return runKestrel(session, QStringLiteral("trigger"), [&](KestrelControl &c) { c.sendTriger(delay, mode); });
}

int adc(CliSession &session, const CommandArgs &)
{
    return runKestrel(session, QStringLiteral("adc"), [](KestrelControl &c) { c.getAdc(); });
}

// A self-test by its report index: the self-test window's fixed Chinese
// label, or a short English name.
QString selfTestName(int index, bool chinese)
{
    // The position in this table and the next is the test's report index, so both must keep the
    // same order. SELF_TEST_COUNT fixes their length, and an entry left out would be a null
    // pointer.
    static const char *const english[SELF_TEST_COUNT] = {"external flash", "UART",     "I2C",     "<B5> - B6",
                                                         "C3 - C4",        "A2 - AD1", "C2 - AD2"};
    static const char *const window[SELF_TEST_COUNT] = {"外挂 Flash 测试", "UART 测试",    "I2C 测试",
                                                        "<B5> - B6 测试",  "C3 - C4 测试", "A2 - AD1 测试",
                                                        "C2 - AD2 测试"};
    // An index outside the tables is shown as its number, so an unexpected report still gets a
    // line and nothing is read past the end.
    if (index < 0 || index >= SELF_TEST_COUNT)
        return QString::number(index);
    // The window labels hold Chinese text, so the bytes must be decoded as UTF-8; the English
    // names are plain ASCII and come out the same.
    return QString::fromUtf8(chinese ? window[index] : english[index]);
}

int selfTest(CliSession &session, const CommandArgs &args)
{
    const bool chinese = session.gol().language.getMode() == LANGUAGE_CHINESE;
    // Bits 0-6 select the tests and bit 7 the high-voltage output. The default 0xFF turns on all
    // of them, while 0x05 sets bits 0 and 2 and leaves the high voltage off.
    const auto mask = args.number(QStringLiteral("mask"), 0xFF);
    Kestrel2Control &kestrel = session.gol().kestrel;
    // The run gets the connection test as a function, so it can ask for the current state each
    // time it needs it. The captured object belongs to the session's state and outlives this local
    // run.
    SelfTestRun run(kestrel.normal, [&kestrel] { return kestrel.isConnect(); }, session.monitor());
    Json reports = Json::array();
    // The callback fills reports while the run goes on, so the list is complete only after run()
    // returns. The spec keeps the mask within 0 to 0xFF, so the cast to 8 bits drops nothing.
    const int result = run.run(static_cast<std::uint8_t>(mask), [&](int index, int verdict) {
        // A test without a report has pass false as well, so pass alone does not show a failure.
        // Readers of the JSON need "reported" to tell FAIL from "not reported".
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
        // Escaped because two of the labels contain "<B5>", which would otherwise be read as a tag
        // and vanish from the line. The JSON item above keeps the plain name.
        session.view().note(QStringLiteral("%1: %2").arg(name.toHtmlEscaped(), shown));
    });
    // Indexed by the overall result. The clamp keeps an unexpected number inside the table: 7
    // shows as "FAIL" and -1 as "KESTREL2.0 Fail".
    static const char *const verdicts[] = {"KESTREL2.0 Fail", "PASS", "FAIL"};
    session.view().note(QString::fromLatin1(verdicts[std::clamp(result, 0, 2)]));
    Json data = Json::object();
    data["mask"] = mask;
    // The result goes out unclamped, so JSON keeps a value that the text line folds into one of
    // three verdicts.
    data["result"] = result;
    data["tests"] = reports;
    // Success depends on the run's overall result and not on a count of the single passes.
    return session.report(QStringLiteral("self-test"), result == SELF_TEST_PASS, data);
}

// The same path as runKestrel, with the triad store as the object that does the work; the rule
// about captured locals holds here too.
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
    // Made absolute before the action starts. The lambda refers to this local, which lives until
    // runTriad returns.
    const QString path = absoluteArg(args.positional[0]);
    return runTriad(session, QStringLiteral("triads load"), [&](OfflineTriad &t) { t.download(path); });
}

int triadsClear(CliSession &session, const CommandArgs &args)
{
    // The first question follows --yes; whether the store's area is erased too is --erase.
    session.view().answerNext(std::nullopt);
    // Answers are matched to questions by order, so this call must stay second and both must come
    // before runTriad. The second question gets a plain true or false from --erase, so --yes alone
    // does not erase the area.
    session.view().answerNext(args.has(QStringLiteral("erase")));
    return runTriad(session, QStringLiteral("triads clear"), [](OfflineTriad &t) { t.deleteAll(); });
}

// Builds an entry whose first switch is true, meaning that it needs the programmer, and whose
// second is false. A command that differs changes the returned object before it is added, as the
// firmware update and offline set do.
Command device(const QString &name, const QString &help, int (*run)(CliSession &, const CommandArgs &),
               std::vector<ArgSpec> args = {})
{
    return {name, help, std::move(args), true, false, run};
}

// A check returns an empty string to accept a value and a message to refuse it. "-" is accepted at
// once, because it means standard input and would fail as a file name; other values go to the
// existing-file check.
ArgCheck passwordSource()
{
    return [](const QString &text) { return text == QLatin1String("-") ? QString() : existingFile()(text); };
}

ArgSpec projectNumber(long long min, const QString &help)
{
    // The lower bound also selects the upper one: a minimum of 1 gives 1 to 10, and a minimum of 0
    // gives 0 to 255.
    return positional(QStringLiteral("N"), help, numberIn(min, min == 1 ? 10 : 255));
}

} // namespace

void addProgrammerCommands(std::vector<Command> &commands)
{
    commands.push_back({QStringLiteral("programmer list"),
                        QStringLiteral("Lists every programmer found: path, mode and serial number."), {}, false, false,
                        programmerList});
    commands.push_back(device(QStringLiteral("programmer info"),
                              QStringLiteral("Link check: versions, chip types, chip state, chip check and load current."),
                              programmerInfo));
    Command update = device(QStringLiteral("programmer update-firmware"),
                            QStringLiteral("Updates the programmer firmware when it differs from the shipped one."),
                            updateFirmware);
    update.update_consent = true;
    commands.push_back(update);
    commands.push_back({QStringLiteral("programmer export-firmware"),
                        QStringLiteral("Copies the shipped programmer firmware file into DIR under its versioned name."),
                        {positional(QStringLiteral("DIR"), QStringLiteral("the directory to write to"), existingDirectory())},
                        false, false, exportFirmware});
    commands.push_back(device(QStringLiteral("projects delete"), QStringLiteral("Deletes a stored project; asks first."),
                              projectsDelete, {projectNumber(0, QStringLiteral("the stored project (0: all projects)"))}));
    commands.push_back(device(QStringLiteral("projects select"), QStringLiteral("Makes a stored project the current one."),
                              projectsSelect, {projectNumber(1, QStringLiteral("the stored project, 1-10"))}));
    Command offline_set = device(
        QStringLiteral("offline set"), QStringLiteral("Sets a stored project's offline count and password."), offlineSet,
        {projectNumber(0, QStringLiteral("the stored project (0: the current project)")),
         positional(QStringLiteral("TIMES"), QStringLiteral("how many chips it may program"), numberIn(1, 0xFFFFFFFF)),
         option(QStringLiteral("--password-file"), QStringLiteral("F"),
                QStringLiteral("the password: the first line of F, or standard input for \"-\"; else it is asked "
                               "on the terminal without echo (at most 8 bytes)"),
                passwordSource())});
    offline_set.programmer = false;  // it connects once the password is read
    commands.push_back(offline_set);
    commands.push_back(device(QStringLiteral("offline get"), QStringLiteral("Reads a stored project's offline counts."),
                              offlineGet, {projectNumber(0, QStringLiteral("the stored project (0: the current project)"))}));
    commands.push_back(device(QStringLiteral("offline start"),
                              QStringLiteral("Starts an offline download and waits for its result."), offlineStart));
    commands.push_back(device(QStringLiteral("mac read"), QStringLiteral("Reads a stored project's MAC settings."), macRead,
                              {projectNumber(0, QStringLiteral("the stored project (0: the current project)"))}));
    commands.push_back(device(QStringLiteral("ext-flash read"), QStringLiteral("Reads the programmer's external flash."),
                              extFlashRead,
                              {positional(QStringLiteral("ADDR"), QStringLiteral("the first address"), numberIn(0, 0xFFFFFF)),
                               positional(QStringLiteral("SIZE"), QStringLiteral("the number of bytes"), numberIn(1, 0x1000000)),
                               option(QStringLiteral("--mode"), QStringLiteral("M"), QStringLiteral("the read mode (default 0)"),
                                      numberIn(0, 255)),
                               outputOption()}));
    commands.push_back(device(QStringLiteral("ext-flash erase"), QStringLiteral("Erases the programmer's whole external flash."),
                              extFlashErase));
    commands.push_back(device(QStringLiteral("power vdd"), QStringLiteral("Sets the VDD output voltage."), powerVdd,
                              {positional(QStringLiteral("VOLTS"), QStringLiteral("1.8, 2.6, 3.3 or 5"), [](const QString &text) {
                                   return vddIndex(text) >= 0 ? QString()
                                                              : QStringLiteral("takes 1.8, 2.6, 3.3 or 5, not \"%1\"").arg(text);
                               })}));
    commands.push_back(device(QStringLiteral("trigger"),
                              QStringLiteral("Sends a trigger pulse (mode 0 from low level, 1 from high level)."), trigger,
                              {positional(QStringLiteral("DELAY_US"), QStringLiteral("the delay in microseconds"),
                                          numberIn(0, TRIGER_DELAY_MAX)),
                               positional(QStringLiteral("MODE"), QStringLiteral("0 or 1"), numberIn(0, 1))}));
    commands.push_back(device(QStringLiteral("adc"), QStringLiteral("Reads the two ADC inputs."), adc));
    commands.push_back(device(QStringLiteral("self-test"),
                              QStringLiteral("Runs the connector self-test."), selfTest,
                              {option(QStringLiteral("--mask"), QStringLiteral("M"),
                                      QStringLiteral("bits 0-6 the tests, bit 7 the high-voltage output (default 0xFF)"),
                                      numberIn(0, 0xFF))}));
    commands.push_back(device(QStringLiteral("triads read"), QStringLiteral("Shows the triad store's counts and its next triad."),
                              triadsRead));
    commands.push_back(device(QStringLiteral("triads load"),
                              QStringLiteral("Stores the triads of a triad data file in the programmer."), triadsLoad,
                              {positional(QStringLiteral("FILE"), QStringLiteral("the triad data file"), existingFile())}));
    commands.push_back(device(QStringLiteral("triads clear"), QStringLiteral("Deletes all stored triads; asks first."),
                              triadsClear, {flag(QStringLiteral("--erase"), QStringLiteral("also erases their area"))}));
}
