/*
 * Turns the argument list into an Invocation: a command with its arguments, a help or version
 * text, or a usage error. The table of Command entries is the single source for the parser, the
 * help texts and the hints; parseCommandLine() builds a CLI11 parser tree from it, runs it, and
 * then finds the table entry again through the subcommand that was reached. Words the parser
 * cannot place are collected and explained here rather than by the library. Checks that span
 * several options come last, after the parse has succeeded. The help functions need nothing but
 * the table and also work without a parse.
 */
#include "command_line.h"

#include "language/language.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <deque>
#include <map>

namespace {

// Ends right after "Commands:" because toolHelp() appends the list there. It is read as Latin-1,
// so keep it to plain ASCII. The options are listed by hand and have to match those
// parseCommandLine() registers.
const char GLOBAL_HELP[] = R"(Usage: vkr38xx-cli [global options] COMMAND ...

Global options (anywhere on the line; --opt=value works too):
  --simulator         use an embedded simulated programmer with a chip attached
  --sim-chip N        the simulated chip's catalogue index, 0 256K, 1 512K, 2 1M
                      (default: the chip the project or the settings choose)
  --link PATH         use the programmer on a programmer-link socket (repeatable)
  --no-usb            do not look for programmers on USB
  --device PATH|SERIAL
                      the programmer to use when several are attached
                      (see programmer list); download takes it repeated
                      and runs on each of them at once
  --lang zh|en        language of the texts (default: the window's setting, else English)
  --yes               answer the command's questions Yes (without it a terminal is
                      asked, anything else is answered No); never the firmware update
  --update-firmware   update an outdated programmer firmware before the command
  --json              one JSON object per finished operation, also for errors
                      (its "kind" names the exit status's class)
  -q, --quiet         results and errors only
  -v, --verbose       also say which programmer is used and how it was found
  --progress-lines    progress as lines on standard error ("progress: " and a
                      step or a percentage), for logs and programs that run the tool
  --rate N            communication rate index 0-7 for the chip
  -V, --version       the tool's version
  -h, --help          this text; COMMAND --help shows a command's text

Numbers are decimal or 0x hexadecimal; K and M multiply by 1024 and 1048576
(4K, 1M, 0x10K). FILE "-" of -o is standard output.

Exit status (JSON "kind"):
  0    passed
  1    chip: the chip failed the operation (a verify that differs included)
  2    usage: bad usage or bad input (arguments, project or settings file)
  3    no-programmer: no usable programmer, or it stopped answering
  4    station: the station failed (record database, pool, identity store, files)
  130  stopped: stopped by Ctrl-C at the next step
  143  stopped: stopped by SIGTERM or SIGHUP at the next step

Commands:
)";

QStringList words(const QString &name)
{
    return name.split(QLatin1Char(' '));
}

// The first word of a name with several words: "tool set-password" is in group "tool", while
// "station" has none and gives an empty text.
QString groupOf(const Command &command)
{
    const QStringList w = words(command.name);
    return w.size() > 1 ? w.first() : QString();
}

// Builds the argument part of a usage line. Required positionals stand bare and everything else is
// bracketed, as in: WHICH [--password-file F].
QString syntax(const Command &command)
{
    QStringList parts;
    for (const ArgSpec &arg : command.args) {
        QString part = arg.name;
        if (!arg.value.isEmpty())
            part += QLatin1Char(' ') + arg.value;
        parts << ((arg.isPositional() && !arg.optional) ? part : QLatin1Char('[') + part + QLatin1Char(']'));
    }
    return parts.join(QLatin1Char(' '));
}

QString commandList(const std::vector<const Command *> &commands)
{
    // The longest name sets the column. With "tool set-password" at 17 characters, "station" with
    // 7 gets 17 - 7 + 2 = 12 spaces before its arguments.
    qsizetype width = 0;
    for (const Command *c : commands)
        width = std::max<qsizetype>(width, c->name.size());
    QString text;
    for (const Command *c : commands) {
        QString entry = QStringLiteral("  ") + c->name;
        const QString arguments = syntax(*c);
        // A command without arguments gets no padding, which would only leave trailing spaces.
        if (!arguments.isEmpty())
            entry += QString(width - c->name.size() + 2, QLatin1Char(' ')) + arguments;
        text += entry + QLatin1Char('\n');
    }
    return text;
}

// Levenshtein distance, for the "did you mean" hint.
int distance(const QString &first, const QString &second)
{
    const std::u16string a = first.toStdU16String();
    const std::u16string b = second.toStdU16String();
    // One row of the distance table is enough: after round i, row[j] is the distance between the
    // first i characters of a and the first j of b. It starts with the row for an empty a, where j
    // characters must be inserted.
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value at j - 1, which the loop has already overwritten by the
        // time it is needed.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            // The cheapest of leaving out a character of a, adding one of b, or replacing one,
            // which is free when they match. Two swapped letters cost two edits: "lits" to "list"
            // gives 2.
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    // The row has at least one entry even for two empty words, so back() is valid.
    return row.back();
}

// Returns the nearest choice, or an empty text when none is within two edits. On a tie the earlier
// choice stays, because a later one has to be strictly better.
QString didYouMean(const QString &word, const QStringList &choices)
{
    QString best;
    int best_distance = 3;  // more than two edits is no typo
    for (const QString &choice : choices) {
        // A typed beginning counts as one edit however much is missing: "stat" suggests "station",
        // though three letters short.
        const int d = choice.startsWith(word) ? 1 : distance(word, choice);
        if (d < best_distance) {
            best = choice;
            best_distance = d;
        }
    }
    return best;
}

// Joins the two kinds of check: both return an empty text for a good value and a message for a bad
// one. The check is captured by copy, so the validator does not depend on the original.
CLI::Validator validator(const ArgCheck &check)
{
    return CLI::Validator([check](std::string &text) { return check(QString::fromStdString(text)).toStdString(); },
                          std::string());
}

// The subcommand chain the parser entered, deepest last.
std::vector<CLI::App *> chain(CLI::App &root)
{
    std::vector<CLI::App *> apps{&root};
    for (;;) {
        // Without a filter CLI11 returns just the subcommands met in the parse, not all that are
        // defined.
        const auto subs = apps.back()->get_subcommands();
        if (subs.empty())
            return apps;
        apps.push_back(subs.front());
    }
}

QString nameOf(const std::vector<CLI::App *> &apps)
{
    QStringList names;
    // Starts at 1 to skip the root. With nothing but the root the name is empty, which the callers
    // take as "no command chosen".
    for (std::size_t i = 1; i < apps.size(); ++i)
        names << QString::fromStdString(apps[i]->get_name());
    return names.join(QLatin1Char(' '));
}

// Ties a parser subcommand back to its table entry, and each argument to its parser option. The
// pointers lead into the caller's table and into the parser, and own nothing.
struct Bound {
    const Command *command = nullptr;
    std::vector<std::pair<const ArgSpec *, CLI::Option *>> args;
};

} // namespace

QString toolHelp(const std::vector<Command> &commands)
{
    std::vector<const Command *> all;
    for (const Command &c : commands)
        all.push_back(&c);
    return QString::fromLatin1(GLOBAL_HELP) + commandList(all);
}

// Lists the commands of one group; a name that is no group gives an empty list.
QString groupHelp(const std::vector<Command> &commands, const QString &group)
{
    std::vector<const Command *> members;
    for (const Command &c : commands)
        if (groupOf(c) == group)
            members.push_back(&c);
    return QStringLiteral("Usage: vkr38xx-cli [global options] %1 COMMAND ...\n\nCommands:\n").arg(group)
           + commandList(members) + QStringLiteral("\nvkr38xx-cli %1 COMMAND --help explains one.\n").arg(group);
}

QString commandHelp(const Command &command)
{
    // Without arguments the syntax is empty and the pattern leaves a space at the end, which
    // trimmed() removes.
    QString text = QStringLiteral("Usage: vkr38xx-cli [global options] %1 %2").arg(command.name, syntax(command)).trimmed();
    text += QStringLiteral("\n  ") + command.help + QLatin1Char('\n');
    qsizetype width = 0;
    const auto label = [](const ArgSpec &arg) { return arg.value.isEmpty() ? arg.name : arg.name + QLatin1Char(' ') + arg.value; };
    // The width is taken over all arguments, so the help texts line up across both sections.
    for (const ArgSpec &arg : command.args)
        width = std::max<qsizetype>(width, label(arg).size());
    // Two passes, positionals first and then options; a section without entries gets no heading.
    for (const bool positionals : {true, false}) {
        QString section;
        for (const ArgSpec &arg : command.args)
            if (arg.isPositional() == positionals)
                section += QStringLiteral("  ") + label(arg).leftJustified(width + 2) + arg.help + QLatin1Char('\n');
        if (!section.isEmpty())
            text += (positionals ? QStringLiteral("\nArguments:\n") : QStringLiteral("\nOptions:\n")) + section;
    }
    return text;
}

// The result has either exit set, with a text or an error, or command set, ready to run. command
// points into the given table, which therefore must outlive the result.
Invocation parseCommandLine(const std::vector<Command> &commands, const QStringList &arguments, const QString &version)
{
    Invocation inv;
    GlobalOptions &g = inv.global;
    CLI::App app(std::string(), "vkr38xx-cli");
    app.set_help_flag("-h,--help");
    app.set_version_flag("-V,--version", version.toStdString());
    // Leftover words come back to the root, where they get a message of our own.
    app.allow_extras();

    // These values are kept as text during the parse and converted at the end; an empty text then
    // means that the option was not given.
    std::vector<std::string> links, devices;
    std::string language, rate, sim_chip;
    app.add_flag("--simulator", g.simulator);
    app.add_option("--sim-chip", sim_chip)->check(validator(numberIn(0, 2)));
    app.add_option("--link", links);
    app.add_flag("--no-usb", g.no_usb);
    // One value each time: a word after it is never taken for a second programmer.
    app.add_option("--device", devices)->allow_extra_args(false);
    app.add_option("--lang", language)->check(validator(oneOf({QStringLiteral("zh"), QStringLiteral("en")})));
    app.add_flag("--yes", g.yes);
    app.add_flag("--update-firmware", g.update_firmware);
    app.add_flag("--json", g.json);
    CLI::Option *quiet = app.add_flag("-q,--quiet", g.quiet);
    // CLI11 refuses --quiet and --verbose together as a parse error.
    app.add_flag("-v,--verbose", g.verbose)->excludes(quiet);
    app.add_flag("--progress-lines", g.progress_lines);
    app.add_option("--rate", rate)->check(validator(numberIn(0, 7)));

    std::map<QString, CLI::App *> groups;
    std::map<const CLI::App *, Bound> leaves;
    std::deque<std::string> values;  // stable storage the options write into
    for (const Command &command : commands) {
        const QString group = groupOf(command);
        CLI::App *parent = &app;
        if (!group.isEmpty()) {
            // A reference into the map: null at the first command of a group, which creates the
            // subcommand, and filled for the later ones, which share it.
            CLI::App *&sub = groups[group];
            if (!sub) {
                sub = app.add_subcommand(group.toStdString());
                // Lets a global option written after the command word reach the root, which is
                // what allows them anywhere on the line. The command below needs the same setting.
                sub->fallthrough();
            }
            parent = sub;
        }
        CLI::App *leaf = parent->add_subcommand(words(command.name).last().toStdString(), command.help.toStdString());
        leaf->fallthrough();
        // Elements of a std::map stay in place when others are added, so this reference holds for
        // the inner loop.
        Bound &bound = leaves[leaf];
        bound.command = &command;
        for (const ArgSpec &arg : command.args) {
            CLI::Option *opt = nullptr;
            if (arg.flag) {
                opt = leaf->add_flag(arg.name.toStdString());
            } else {
                // The option keeps a reference to its string. Adding at the end of a deque does
                // not move earlier elements, where a vector could and would leave those references
                // dangling.
                opt = leaf->add_option(arg.name.toStdString(), values.emplace_back());
                if (arg.isPositional() && !arg.optional)
                    opt->required();
                if (arg.check)
                    opt->check(validator(arg.check));
            }
            bound.args.emplace_back(&arg, opt);
        }
    }

    // CLI11 takes a vector of arguments in reverse order, last one first, hence the backward walk.
    std::vector<std::string> args;
    for (auto it = arguments.crbegin(); it != arguments.crend(); ++it)
        args.push_back(it->toStdString());
    // Fills in a usage error and points to the help that fits: the chosen command's or group's, or
    // the tool's when about is empty.
    const auto usage = [&](const QString &about, const QString &text) {
        inv.exit = EXIT_USAGE;
        inv.error_command = about;
        inv.error = text + QStringLiteral("; see vkr38xx-cli ") + (about.isEmpty() ? QString() : about + QLatin1Char(' '))
                    + QStringLiteral("--help");
        return inv;
    };
    // The JSON form of an error is known even when the line does not parse.
    g.json = arguments.contains(QStringLiteral("--json"));
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp &) {
        // The depth reached decides which help is shown: a command's own, a group's list, or the
        // whole tool's.
        const std::vector<CLI::App *> apps = chain(app);
        const auto leaf = leaves.find(apps.back());
        inv.exit = EXIT_OK;
        inv.text = leaf != leaves.end() ? commandHelp(*leaf->second.command)
                   : apps.size() > 1    ? groupHelp(commands, nameOf(apps))
                                        : toolHelp(commands);
        return inv;
    } catch (const CLI::CallForVersion &) {
        inv.exit = EXIT_OK;
        inv.text = version + QLatin1Char('\n');
        return inv;
    } catch (const CLI::ParseError &e) {
        const QString about = nameOf(chain(app));
        const QString what = QString::fromStdString(e.what());
        // A message that starts with a dash already names its option and stays as it is; others
        // get the command's name in front.
        return usage(about, about.isEmpty() || what.startsWith(QLatin1Char('-')) ? what : about + QStringLiteral(": ") + what);
    }

    const std::vector<CLI::App *> apps = chain(app);
    const QString chosen = nameOf(apps);
    const auto leaf = leaves.find(apps.back());
    const std::vector<std::string> rest = app.remaining();
    // Only the first leftover word is explained. It is an unknown option if it starts with a dash,
    // a surplus argument if a command was reached, and otherwise a command name that does not
    // exist.
    if (!rest.empty()) {
        const QString word = QString::fromStdString(rest.front());
        if (word.startsWith(QLatin1Char('-')))
            return usage(chosen, chosen.isEmpty() ? QStringLiteral("unknown option %1").arg(word)
                                                  : QStringLiteral("%1: unknown option %2").arg(chosen, word));
        if (leaf != leaves.end())
            return usage(chosen, QStringLiteral("%1: unexpected argument \"%2\"").arg(chosen, word));
        QStringList choices;
        // The empty filter makes CLI11 return all subcommands defined at this level, not just
        // those parsed.
        for (const CLI::App *sub : apps.back()->get_subcommands({}))
            choices << QString::fromStdString(sub->get_name());
        const QString typed = chosen.isEmpty() ? word : chosen + QLatin1Char(' ') + word;
        QString text = QStringLiteral("unknown command \"%1\"").arg(typed);
        // The hint compares the last word alone but shows the full name: "tool set-pasword" is one
        // edit away and suggests "tool set-password".
        if (const QString near = didYouMean(word, choices); !near.isEmpty())
            text += QStringLiteral("; did you mean \"%1\"?").arg(chosen.isEmpty() ? near : chosen + QLatin1Char(' ') + near);
        return usage(chosen, text);
    }
    // No word is left over, yet no command was reached: either the line named none, or it stopped
    // at a group, whose commands are then listed.
    if (leaf == leaves.end()) {
        if (chosen.isEmpty()) {
            inv.exit = EXIT_USAGE;
            inv.error = QStringLiteral("a command is needed; see vkr38xx-cli --help");
            return inv;
        }
        QStringList choices;
        for (const CLI::App *sub : apps.back()->get_subcommands({}))
            choices << QString::fromStdString(sub->get_name());
        return usage(chosen, QStringLiteral("%1 needs a command: %2").arg(chosen, choices.join(QStringLiteral(", "))));
    }

    inv.command = leaf->second.command;
    for (const auto &[arg, opt] : leaf->second.args) {
        // Arguments that were not given are left out altogether, so that has() can tell them from
        // those given with an empty value. A flag is stored with an empty text; its presence is
        // what counts.
        if (opt->count() == 0)
            continue;
        if (arg->isPositional())
            inv.args.positional << QString::fromStdString(opt->as<std::string>());
        else
            inv.args.options.insert(arg->key(), arg->flag ? QString() : QString::fromStdString(opt->as<std::string>()));
    }
    for (const std::string &link : links)
        g.links << QString::fromStdString(link);
    for (const std::string &device : devices) {
        const QString name = QString::fromStdString(device);
        // Names are compared as typed.
        if (g.devices.contains(name))
            return usage(chosen, QStringLiteral("--device %1 is named twice").arg(name));
        g.devices << name;
    }
    // Checked after the parse because the limit depends on the command that was chosen.
    if (g.devices.size() > 1 && !inv.command->several_programmers)
        return usage(chosen, QStringLiteral("%1 works on one programmer: --device is given %2 times")
                                 .arg(chosen)
                                 .arg(g.devices.size()));
    if (g.json && inv.args.value(QStringLiteral("o")) == QLatin1String("-"))
        return usage(chosen, QStringLiteral("-o - puts the bytes on standard output, where --json puts its objects; "
                                            "give one of them"));
    // The option's check lets only "zh" and "en" through, so anything else here is "en". Without
    // the option g.language keeps its default.
    if (!language.empty())
        g.language = language == "zh" ? LANGUAGE_CHINESE : LANGUAGE_ENGLISH;
    // The text has already passed the check for 0 to 7, decimal or hexadecimal; the fallback of 0
    // merely gives the conversion a value in all cases.
    if (!rate.empty())
        g.rate = static_cast<int>(parseNumber(QString::fromStdString(rate)).value_or(0));
    if (!sim_chip.empty())
        g.sim_chip = static_cast<int>(parseNumber(QString::fromStdString(sim_chip)).value_or(0));
    return inv;
}
