// Commands that work on files only: no programmer is needed.
#include "cli_session.h"
#include "commands.h"
#include "project_files.h"
#include "text_in.h"

#include "fun/hex_text.h"
#include "project/key_file.h"
#include "project/program.h"
#include "project/programs.h"

#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Every failed check returns through usageError before the first printLine, so a refused file
// leaves no half-printed report. The chip in force supplies the program area, the sector alignment
// and the name used in the messages.
int imageInfo(CliSession &session, const CommandArgs &args)
{
    Gol &gol = session.gol();
    const QString path = args.positional[0];
    // Without --chip the session's current chip stays in force. The name has to be set before the
    // area and sector are read from chip_ctrl below, or the limits would be those of the previous
    // chip.
    if (args.has(QStringLiteral("chip")) && !gol.chip.setNameOfChip(args.value(QStringLiteral("chip"))))
        return usageError(QStringLiteral("unknown chip \"%1\"; the chips are: %2")
                              .arg(args.value(QStringLiteral("chip")), gol.chip.getChipNames().join(QStringLiteral(", "))));
    const Vkr386x &chip = gol.chip.chip_ctrl;
    const auto flash = chip.getFlash();
    // A chip that gives no flash parameters falls back to an area starting at 0 with the default
    // size, so the range checks below work in either case.
    const std::int64_t area_start = flash ? (*flash)[MemParamIndex::start_addr_index] : 0;
    const std::int64_t area_size = flash ? (*flash)[MemParamIndex::size_index] : Programs::DEFAULT_AREA_SIZE;
    std::int64_t address = area_start;
    const bool given = args.has(QStringLiteral("addr"));
    if (given) {
        // The area is half open: with start 0 and size 0x1000, 0xFFF is accepted and 0x1000
        // refused. The message shows the last valid address, hence its - 1.
        const long long addr = args.number(QStringLiteral("addr"));
        // The program file dialog takes only an address inside the program area.
        if (addr < area_start || addr >= area_start + area_size)
            return usageError(QStringLiteral("--addr %1 lies outside the program area %2 ~ %3 of %4")
                                  .arg(hexText(addr, 6), hexText(area_start, 6), hexText(area_start + area_size - 1, 6),
                                       chip.getName().value_or(QString())));
        address = addr;
    }
    const QString load_error = gol.language.getStr(QStringLiteral("load_pg_err"));
    if (!QFileInfo(path).isFile())
        return usageError(QStringLiteral("%1: no such file. %2").arg(path, load_error));

    // As the program file dialog loads: the chip's sector alignment, the file
    // at the dialog address; the file's own start (HEX, S-record, ELF) is taken unless an address was given.
    Program program({.align = std::int64_t(chip.getSector().value_or(1))});
    const ProgramLoad load = program.loadProgramFile(path, address);
    if (!load.ok)
        return usageError(QStringLiteral("%1: %2. %3").arg(path, load.reason, load_error));
    // With no --addr, a file start of 0x2000 replaces an area start of 0 as the program address.
    // That start comes from the file and has not been compared with the area yet; the check on
    // both ends below does so. With --addr the file's start is only reported as file_start.
    if (!given && load.start != address)
        program.setParam({.addr = load.start});
    // Runs once the address is settled and before crc() and crc32() are read for the report.
    program.resetProgramCrc();
    // As a project would take it: every byte inside the chip's program area.
    const std::int64_t end = program.addr() + program.getAlignSize();
    // The end is exclusive and built from the aligned size, so the padding must fit as well: a
    // file whose own bytes fit is still refused when its aligned size passes the end of the area.
    if (program.addr() < area_start || end > area_start + area_size)
        return usageError(QStringLiteral("%1: its data %2 ~ %3 lies outside the program area %4 ~ %5 of %6")
                              .arg(path, hexText(program.addr(), 6), hexText(end - 1, 6), hexText(area_start, 6),
                                   hexText(area_start + area_size - 1, 6), chip.getName().value_or(QString())));

    // ordered_json keeps the keys in the order they are inserted, so the order of these lines is
    // the order of the output. Addresses and checksums go in as plain numbers; only the text form
    // below uses hex.
    Json data = Json::object();
    data["file_start"] = load.start;
    data["address"] = program.addr();
    data["size"] = program.size();
    data["aligned_size"] = program.getAlignSize();
    data["crc"] = program.crc();
    data["crc32"] = program.crc32();
    // The text lines are for the non-JSON mode only, while data is handed to report in both modes.
    if (!session.json()) {
        printLine(QStringLiteral("File:            %1").arg(path));
        printLine(QStringLiteral("File start:      %1").arg(hexText(load.start, 6)));
        printLine(QStringLiteral("Program address: %1").arg(hexText(program.addr(), 6)));
        printLine(QStringLiteral("Size:            %1 (%2 bytes)").arg(hexText(program.size())).arg(program.size()));
        printLine(QStringLiteral("Aligned size:    %1 (sector %2)").arg(hexText(program.getAlignSize())).arg(program.align()));
        printLine(QStringLiteral("Checksum:        %1").arg(hexText(program.crc(), 8)));
        printLine(QStringLiteral("CRC-32:          %1").arg(hexText(program.crc32(), 8)));
    }
    return session.report(QStringLiteral("image-info"), true, data);
}

// Gives one object per program, in the project's own order, for projectShow. The keys shared with
// image-info carry the same names there.
Json programsJson(const Project &project)
{
    // Made an array explicitly so that a project without programs gives [] and not null, which is
    // what a default-made JSON value would be.
    Json list = Json::array();
    for (const Program &p : project.program.pg()) {
        Json item = Json::object();
        // toStdString encodes as UTF-8, the encoding the JSON library expects of its strings.
        item["file"] = p.name().toStdString();
        item["address"] = p.addr();
        item["size"] = p.size();
        item["aligned_size"] = p.getAlignSize();
        item["crc"] = p.crc();
        item["crc32"] = p.crc32();
        list.push_back(item);
    }
    return list;
}

// The text counterpart of the JSON that projectShow builds; it reads the project and changes
// nothing in it.
void printProject(CliSession &session, const Project &p)
{
    const LanguageControl &language = session.gol().language;
    // Language keys indexed by the download mode, so mode 1 looks up "dld_kst". The order must
    // follow the mode numbers.
    static const char *const modes[] = {"dld_kst_chip", "dld_kst", "dld_chip"};
    const int mode = p.dld_mode.getMode();
    printLine(QStringLiteral("Project:    %1").arg(p.name.getName()));
    printLine(QStringLiteral("Chip:       %1").arg(p.chip_name));
    // A mode outside 0 to 2 is printed with empty brackets instead of reading past the array. A
    // further mode needs both a new key above and a higher bound here.
    printLine(QStringLiteral("Mode:       %1 (%2)").arg(mode).arg(mode >= 0 && mode < 3 ? language.getStr(modes[mode]) : QString()));
    printLine(QStringLiteral("Full erase: %1").arg(onOff(p.program.er())));
    int n = 0;
    // Programs are numbered from 1. The number is filled in first and the other six values in one
    // arg call, which replaces them in a single pass, so a file name containing something like
    // "%2" is printed as it stands.
    for (const Program &pg : p.program.pg())
        printLine(QStringLiteral("Program %1:  %2 size %3 aligned %4 checksum %5 CRC-32 %6 %7")
                .arg(++n)
                .arg(hexText(pg.addr(), 6), hexText(pg.size()), hexText(pg.getAlignSize()), hexText(pg.crc(), 8),
                     hexText(pg.crc32(), 8), pg.name()));
    const Mac &mac = p.mac;
    QString mac_text = QStringLiteral("select %1, enable %2").arg(onOff(mac.isSelect()), onOff(mac.isEnable()));
    // Area, address, size and value are shown only when the MAC is both selected and enabled;
    // otherwise the line ends after the two switches.
    if (mac.isSelect() && mac.isEnable()) {
        mac_text += QStringLiteral(", %1 %2, %3 bytes: %4")
                        .arg(mac.getArea() == INFO_AREA ? QStringLiteral("INFO") : QStringLiteral("flash"),
                             hexText(mac.getAddr(), 6))
                        .arg(mac.getSize())
                        .arg(spacedHex(macValue(mac)));
        // The auto add range and step are appended only when adding is on, and only inside the
        // selected and enabled case.
        if (mac.isAdd())
            mac_text += QStringLiteral(", auto add bytes %1-%2 step %3").arg(mac.getSidx()).arg(mac.getEidx()).arg(mac.getStep());
    }
    printLine(QStringLiteral("MAC:        %1").arg(mac_text));
    printLine(QStringLiteral("Triad:      select %1, enable %2, slots %3")
            .arg(onOff(p.triad.isSelect()), onOff(p.triad.isEnable()), hexText(p.triad.getSel(), 4)));
    printLine(QStringLiteral("Encryption: select %1, enable %2, key file %3")
            .arg(onOff(p.encrypt.isSelect()), onOff(p.encrypt.isEnable()), p.encrypt.getPath()));
    printLine(QStringLiteral("Reset:      %1").arg(onOff(p.rst.getEnable())));
    printLine(QStringLiteral("Auto start: %1").arg(onOff(p.auto_start.getEnable())));
    printLine(QStringLiteral("Offline:    %1, times %2").arg(onOff(p.offline.isEnable())).arg(p.offline.getTimes()));
}

// Shows whatever readProjectFile accepts. It does not call checkProject, so a project that would
// fail that check can still be inspected here.
int projectShow(CliSession &session, const CommandArgs &args)
{
    Project project;
    QString error;
    if (!readProjectFile(session.gol(), args.positional[0], project, error))
        return usageError(error);
    if (!session.json())
        printProject(session, project);
    Json data = Json::object();
    // The chip name stands beside the project dictionary, and the programs with their sizes and
    // checksums form a list of their own.
    data["cur_chip"] = project.chip_name.toStdString();
    data["project"] = project.getProjectDict();
    data["programs"] = programsJson(project);
    return session.report(QStringLiteral("project show"), true, data);
}

// Where the MAC lies in a program, as the check found it.
QString macInProgram(const Project &project)
{
    // Compares addresses alone and does not look at getArea(), so it suits only a project whose
    // check has already reported an overlap, as in projectCheck.
    const Mac &mac = project.mac;
    const std::int64_t a = mac.getAddr();
    const std::int64_t n = mac.getSize();
    // Counts from 1 to match the program numbers printed by printProject.
    int index = 0;
    for (const Program &pg : project.program.pg()) {
        ++index;
        // Two half-open ranges overlap when each starts before the other ends. A 6-byte MAC at
        // 0x1FFE ends before 0x2004, so it meets a program at 0x2000; a MAC starting exactly at a
        // program's end does not. The size here is the unaligned one, and the first program hit is
        // the one reported.
        if (a < pg.addr() + pg.size() && pg.addr() < a + n)
            return QStringLiteral("the MAC at %1 ~ %2 lies in program %3 (%4 ~ %5)")
                .arg(hexText(a, 6), hexText(a + n - 1, 6))
                .arg(index)
                .arg(hexText(pg.addr(), 6), hexText(pg.addr() + pg.size() - 1, 6));
    }
    // No program holds the MAC by its unaligned size; the caller then leaves its message without a
    // location.
    return {};
}

int projectCheck(CliSession &session, const CommandArgs &args)
{
    Project project;
    QString error;
    if (!readProjectFile(session.gol(), args.positional[0], project, error))
        return usageError(error);
    // The numeric result serves twice: the view turns it into the message, and it goes into the
    // JSON as code for scripts to test.
    const ProjectResult result = project.checkProject();
    const int code = static_cast<int>(result);
    const ProjectCheckMessage check = session.view().checkProjectResult(code);
    QString message = check.ok ? QStringLiteral("Project check passed") : check.message;
    // Only the overlap result gets a location, and only when macInProgram finds one. The addition
    // is made before the message is printed and reported, so both forms carry it.
    if (result == ProjectResult::pg_mac_overlap)
        if (const QString where = macInProgram(project); !where.isEmpty())
            message += QStringLiteral(" (%1)").arg(where);
    if (!session.json())
        printLine(message);
    Json data = Json::object();
    data["code"] = code;
    data["message"] = message.toStdString();
    // A project that fails its check is bad input, as download takes it.
    return session.report(QStringLiteral("project check"), check.ok, data, message, EXIT_USAGE);
}

// The target's suffix picks the output format and is tested before the input is read, so a wrong
// suffix costs no loading. It is lowered first, so "OUT.INI" counts as ini.
int projectConvert(CliSession &session, const CommandArgs &args)
{
    const QString target = absoluteArg(args.positional[1]);
    const QString suffix = QFileInfo(target).suffix().toLower();
    if (suffix != QLatin1String("json") && suffix != QLatin1String("ini"))
        return usageError(QStringLiteral("%1: the converted file ends in .ini or .json").arg(target));
    Project project;
    QString error;
    // Filled while reading and passed on to the JSON writer; the ini branch makes no use of it.
    BesideFiles beside;
    if (!readProjectFile(session.gol(), args.positional[0], project, error, &beside))
        return usageError(error);
    bool saved = false;
    QString why;
    if (suffix == QLatin1String("ini")) {
        // A project file is only written from a project that passes its check.
        const ProjectCheckMessage check = session.view().checkProjectResult(static_cast<int>(project.checkProject()));
        if (!check.ok)
            return usageError(QStringLiteral("%1: %2").arg(args.positional[0], check.message));
        saved = project.saveToConfigFile(target, &why);
    } else {
        // Unlike the ini branch, this one writes without calling checkProject, so an unfinished
        // project can still be turned into JSON.
        saved = saveJsonProjectFile(project, target, beside, &why);
    }
    // Both writers leave their reason in why. By now the arguments and the input have been
    // accepted, so a failed write is reported as a station fault and not as a usage error.
    if (!saved)
        return stationFault(QStringLiteral("%1: %2 (%3)").arg(target, session.gol().language.getStr(QStringLiteral("save_fail")), why));
    if (!session.json())
        printLine(QStringLiteral("%1: %2").arg(target, session.gol().language.getStr(QStringLiteral("save_success"))));
    Json data = Json::object();
    data["file"] = target.toStdString();
    return session.report(QStringLiteral("project convert"), true, data);
}

// A key as hex text read from a file, or from standard input for "-", so
// that it never stands on a command line other users can list.
std::optional<Bytes> readKey(const QString &option, const QString &source, std::size_t size)
{
    // "-" takes a single line from standard input; any other source is read as a small file.
    // Either way no value means it could not be read.
    const auto text = source == QLatin1String("-") ? readStdinLine() : readSmallFile(source);
    if (!text) {
        // usageError is called for its message only. The empty result tells keyfileMake to return
        // EXIT_USAGE itself, without a second message.
        usageError(QStringLiteral("%1: cannot read %2 (one line or a regular file of at most %3 bytes)")
                       .arg(option, source)
                       .arg(SMALL_INPUT_MAX));
        return std::nullopt;
    }
    // simplified() trims the ends and turns each run of whitespace, line breaks included, into one
    // space; removing the spaces then joins the digits. "00 11", a line break and "22" become
    // "001122".
    const auto key = hexToBytes(QString::fromLatin1(*text).simplified().remove(QLatin1Char(' ')));
    // The size is in bytes and the message in digits: 16 bytes ask for 32 digits. The message
    // names the option but does not repeat the text that was read.
    if (!key || key->size() != size) {
        usageError(QStringLiteral("%1: the key must be %2 hexadecimal digits").arg(option).arg(size * 2));
        return std::nullopt;
    }
    return key;
}

// Collects all settings in params and writes the file once at the end, so a key that cannot be
// read or parsed leaves the target untouched.
int keyfileMake(CliSession &session, const CommandArgs &args)
{
    const QString target = absoluteArg(args.positional[0]);
    const QString suffix = QFileInfo(target).suffix().toLower();
    if (suffix != QLatin1String("bin") && suffix != QLatin1String("yaml"))
        return usageError(QStringLiteral("%1: a key file ends in .bin or .yaml").arg(target));
    // Tested before either key is read, so the command stops without taking a line from standard
    // input.
    if (args.has(QStringLiteral("aes-key-file")) && args.value(QStringLiteral("aes-key-file")) == QLatin1String("-")
        && args.value(QStringLiteral("debug-key-file")) == QLatin1String("-"))
        return usageError(QStringLiteral("only one key can come from standard input"));
    KeyFileParams params;
    params.secure_enable = args.has(QStringLiteral("secure"));
    params.anti_injection_enable = args.has(QStringLiteral("anti-injection"));
    params.debug_protect_enable = args.has(QStringLiteral("debug-protect"));
    // Without --offset the value that KeyFileParams starts with is kept.
    if (args.has(QStringLiteral("offset")))
        params.encrypt_flash_offset = args.number(QStringLiteral("offset"));
    // An omitted key stays empty in params, and the tests below rely on emptiness to mean "not
    // given".
    if (args.has(QStringLiteral("aes-key-file"))) {
        const auto key = readKey(QStringLiteral("--aes-key-file"), args.value(QStringLiteral("aes-key-file")), 16);
        if (!key)
            return EXIT_USAGE;
        params.encrypt_key = *key;
    }
    // The debug key is 8 bytes, so 16 digits, read by the same rules as the AES key.
    if (args.has(QStringLiteral("debug-key-file"))) {
        const auto key = readKey(QStringLiteral("--debug-key-file"), args.value(QStringLiteral("debug-key-file")), 8);
        if (!key)
            return EXIT_USAGE;
        params.debug_key = *key;
    }
    // One key is enough. The mode switches or an offset alone do not make a key file.
    if (params.encrypt_key.empty() && params.debug_key.empty())
        return usageError(QStringLiteral("keyfile make needs --aes-key-file or --debug-key-file"));
    QString why;
    if (!writeKeyFile(target, params, &why))
        return stationFault(QStringLiteral("%1: cannot write the key file: %2").arg(target, why));
    // Text and JSON tell only whether each key was set, not its digits, so the output can be
    // logged without exposing them. Keep it so when adding fields.
    if (!session.json())
        printLine(QStringLiteral("%1: key file written (AES key %2, debug key %3)")
                .arg(target, params.encrypt_key.empty() ? QStringLiteral("none") : QStringLiteral("set"),
                     params.debug_key.empty() ? QStringLiteral("none") : QStringLiteral("set")));
    Json data = Json::object();
    data["file"] = target.toStdString();
    data["aes_key"] = !params.encrypt_key.empty();
    data["debug_key"] = !params.debug_key.empty();
    return session.report(QStringLiteral("keyfile make"), true, data);
}

} // namespace

// The only function here visible outside the unnamed namespace; the handlers are reached through
// the entries it appends.
void addFileCommands(std::vector<Command> &commands)
{
    // Options are declared with their dashes but looked up by the handler without them. The range
    // given for --addr is the general 32-bit one; imageInfo narrows it to the chip's program area.
    commands.push_back({QStringLiteral("image-info"),
                        QStringLiteral("Loads a program file (HEX, S-record, ELF or BIN) as the program file dialog\n"
                                       "  does and shows its start address, program address, size, aligned size,\n"
                                       "  checksum and CRC-32."),
                        {positional(QStringLiteral("FILE"), QStringLiteral("the program file")),
                         option(QStringLiteral("--addr"), QStringLiteral("A"),
                                QStringLiteral("the program address (default: a HEX file's own start, else the area's)"),
                                numberIn(0, 0xFFFFFFFF)),
                         option(QStringLiteral("--chip"), QStringLiteral("NAME"),
                                QStringLiteral("the chip whose program area and sector apply"))},
                        false, false, imageInfo});
    commands.push_back({QStringLiteral("project show"),
                        QStringLiteral("Shows a project file (.ini) or JSON project file (.json)."),
                        {positional(QStringLiteral("FILE"), QStringLiteral("the project file"))}, false, false,
                        projectShow});
    // The handler returns EXIT_USAGE through report for a failed check, so scripts can rely on the
    // status alone.
    commands.push_back({QStringLiteral("project check"),
                        QStringLiteral("Checks a project; the exit status and the message give the result."),
                        {positional(QStringLiteral("FILE"), QStringLiteral("the project file"))}, false, false,
                        projectCheck});
    // Handlers take positionals by index, so the order matters: IN is read as 0 and OUT as 1 in
    // projectConvert.
    commands.push_back({QStringLiteral("project convert"),
                        QStringLiteral("Converts between .json and .ini; a .ini is only written from a project\n"
                                       "  that passes its check."),
                        {positional(QStringLiteral("IN"), QStringLiteral("the project file to read")),
                         positional(QStringLiteral("OUT"), QStringLiteral("the project file to write (.json or .ini)"))},
                        false, false, projectConvert});
    // The digit counts in this help text must agree with the 16 and 8 bytes keyfileMake passes to
    // readKey.
    commands.push_back(
        {QStringLiteral("keyfile make"),
         QStringLiteral("Makes an encryption key file. Keys are hexadecimal text read from a file,\n"
                        "  or from standard input for \"-\" (32 digits AES key, 16 digits debug key)."),
         {positional(QStringLiteral("OUT"), QStringLiteral("the key file to write (.bin or .yaml)")),
          option(QStringLiteral("--aes-key-file"), QStringLiteral("F"), QStringLiteral("the AES key")),
          option(QStringLiteral("--debug-key-file"), QStringLiteral("F"), QStringLiteral("the debug key")),
          option(QStringLiteral("--offset"), QStringLiteral("N"), QStringLiteral("the encrypted flash offset"),
                 numberIn(0, 0xFFFFFF)),
          flag(QStringLiteral("--secure"), QStringLiteral("secure mode on")),
          flag(QStringLiteral("--anti-injection"), QStringLiteral("anti-injection on")),
          flag(QStringLiteral("--debug-protect"), QStringLiteral("debug protection on"))},
         false, false, keyfileMake});
}
