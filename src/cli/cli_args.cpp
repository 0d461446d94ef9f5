/*
 * Turns argument text into numbers and describes arguments together with the checks that accept or
 * refuse them. A check returns an empty string to accept, else the reason. The number accessors
 * parse the stored text again and give 0 for text that is missing or does not parse, so they count
 * on the argument's check having run before.
 */
#include "cli_args.h"

#include <QFileInfo>

#include <limits>

std::optional<long long> parseNumber(const QString &text)
{
    QString t = text.trimmed();
    long long unit = 1;
    if (t.endsWith(QLatin1Char('K'), Qt::CaseInsensitive))
        unit = 1024;
    else if (t.endsWith(QLatin1Char('M'), Qt::CaseInsensitive))
        unit = 1024 * 1024;
    if (unit != 1)
        t.chop(1);
    bool ok = false;
    // "0x10K" has lost its K here: "10" is read in base 16 as 16, and the result is 16 * 1024 =
    // 16384. A bare "K" leaves empty text, which fails to convert.
    const long long value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                     : t.toLongLong(&ok, 10);
    // A sign or a space before the unit is no size: "-4K", "4 K".
    if (!ok || (unit != 1 && (value < 0 || t.isEmpty() || !t.back().isLetterOrNumber()
                              || value > std::numeric_limits<long long>::max() / unit)))
        return std::nullopt;
    return value * unit;
}

long long CommandArgs::number(const QString &name) const
{
    return parseNumber(value(name)).value_or(0);
}

long long CommandArgs::number(qsizetype index) const
{
    return parseNumber(positional.value(index)).value_or(0);
}

long long CommandArgs::number(const QString &name, long long fallback) const
{
    // The fallback stands in for an absent option, not for a bad one: text that does not parse
    // gives 0.
    return has(name) ? number(name) : fallback;
}

QString ArgSpec::key() const
{
    QString k = name;
    while (k.startsWith(QLatin1Char('-')))
        k.remove(0, 1);
    return k;
}

ArgSpec positional(const QString &name, const QString &help, ArgCheck check)
{
    return {name, {}, help, std::move(check)};
}

ArgSpec option(const QString &name, const QString &value, const QString &help, ArgCheck check)
{
    return {name, value, help, std::move(check)};
}

ArgSpec flag(const QString &name, const QString &help)
{
    ArgSpec spec{name, {}, help, {}};
    spec.flag = true;
    return spec;
}

ArgCheck numberIn(long long min, long long max)
{
    return [min, max](const QString &text) {
        const auto value = parseNumber(text);
        if (value && *value >= min && *value <= max)
            return QString();
        // The upper bound sets the notation of both limits: 0 to 65535 is shown in decimal, 0 to
        // 65536 as 0x0 to 0x10000.
        const bool hex = max > 0xFFFF;
        const auto shown = [hex](long long v) {
            return hex ? QStringLiteral("0x") + QString::number(v, 16).toUpper() : QString::number(v);
        };
        // One arg call fills all three places in a single pass, so a "%1" typed by the user stays
        // as it is.
        return QStringLiteral("takes a number from %1 to %2, not \"%3\"").arg(shown(min), shown(max), text);
    };
}

ArgCheck oneOf(const QStringList &choices)
{
    return [choices](const QString &text) {
        return choices.contains(text) ? QString()
                                      : QStringLiteral("takes %1, not \"%2\"").arg(choices.join(QStringLiteral(", ")), text);
    };
}

ArgCheck existingFile()
{
    return [](const QString &text) {
        return QFileInfo(text).isFile() ? QString() : QStringLiteral("no such file: %1").arg(text);
    };
}

ArgCheck existingDirectory()
{
    return [](const QString &text) {
        return QFileInfo(text).isDir() ? QString() : QStringLiteral("no such directory: %1").arg(text);
    };
}
