#include "cli_args.h"

#include "language/language.h"

namespace {

std::optional<int> languageOf(const QString &text)
{
    if (text == QLatin1String("zh"))
        return LANGUAGE_CHINESE;
    if (text == QLatin1String("en"))
        return LANGUAGE_ENGLISH;
    return std::nullopt;
}

} // namespace

std::optional<long long> parseNumber(const QString &text)
{
    bool ok = false;
    const QString t = text.trimmed();
    const long long value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                     : t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

ParsedLine parseGlobal(const QStringList &arguments, QString &error)
{
    ParsedLine line;
    GlobalOptions &g = line.global;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        const auto next = [&](QString &out) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("option %1 needs a value").arg(arg);
                return false;
            }
            out = arguments[++i];
            return true;
        };
        QString value;
        if (!arg.startsWith(QLatin1String("--"))) {
            line.words = arguments.mid(i);
            return line;
        }
        if (arg == QLatin1String("--simulator")) {
            g.simulator = true;
        } else if (arg == QLatin1String("--no-usb")) {
            g.no_usb = true;
        } else if (arg == QLatin1String("--yes")) {
            g.yes = true;
        } else if (arg == QLatin1String("--json")) {
            g.json = true;
        } else if (arg == QLatin1String("--help")) {
            g.help = true;
        } else if (arg == QLatin1String("--link")) {
            if (!next(value))
                return line;
            g.links << value;
        } else if (arg == QLatin1String("--lang")) {
            if (!next(value))
                return line;
            g.language = languageOf(value);
            if (!g.language) {
                error = QStringLiteral("--lang takes zh or en, not \"%1\"").arg(value);
                return line;
            }
        } else if (arg == QLatin1String("--rate")) {
            if (!next(value))
                return line;
            const auto rate = parseNumber(value);
            if (!rate || *rate < 0 || *rate > 7) {
                error = QStringLiteral("--rate takes a rate index 0 to 7, not \"%1\"").arg(value);
                return line;
            }
            g.rate = static_cast<int>(*rate);
        } else {
            error = QStringLiteral("unknown option %1").arg(arg);
            return line;
        }
    }
    return line;
}

CommandArgs parseCommand(const CommandSyntax &syntax, const QStringList &words, QString &error)
{
    CommandArgs args;
    bool only_positional = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        const bool is_option = !only_positional && word.size() > 1 && word.startsWith(QLatin1Char('-'))
                               && !parseNumber(word);
        if (!is_option) {
            args.positional << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            only_positional = true;
            continue;
        }
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            args.help = true;
            continue;
        }
        const QString name = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
        if (syntax.flag_options.contains(name)) {
            args.options.insert(name, QString());
        } else if (syntax.value_options.contains(name)) {
            if (i + 1 >= words.size()) {
                error = QStringLiteral("option %1 needs a value").arg(word);
                return args;
            }
            args.options.insert(name, words[++i]);
        } else {
            error = QStringLiteral("%1: unknown option %2").arg(syntax.name, word);
            return args;
        }
    }
    if (args.help)
        return args;
    if (args.positional.size() < syntax.min_positional)
        error = QStringLiteral("%1: missing arguments").arg(syntax.name);
    else if (args.positional.size() > syntax.max_positional)
        error = QStringLiteral("%1: too many arguments").arg(syntax.name);
    return args;
}
