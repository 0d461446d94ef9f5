#include "commands.h"

#include "terminal_view.h"
#include "text_out.h"

void printLine(const QString &line)
{
    writeText(stdout, line, true);
}

int usageError(const QString &text)
{
    TerminalView::error(QStringLiteral("error: ") + text);
    return EXIT_USAGE;
}

int failure(const QString &text)
{
    TerminalView::error(QStringLiteral("error: ") + text);
    return EXIT_FAILED;
}

std::optional<long long> numberArg(const QString &name, const QString &text, long long min, long long max)
{
    const auto value = parseNumber(text);
    if (!value || *value < min || *value > max) {
        usageError(QStringLiteral("%1 takes a number from %2 to %3, not \"%4\"").arg(name).arg(min).arg(max).arg(text));
        return std::nullopt;
    }
    return value;
}

QString hexText(long long value, int digits)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}
