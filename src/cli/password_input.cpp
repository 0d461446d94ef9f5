#include "password_input.h"

#include "commands.h"

#include <QFile>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

std::optional<QString> askPassword()
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    std::fputs("Offline password: ", stderr);
    std::fflush(stderr);
    termios old_mode{};
    tcgetattr(STDIN_FILENO, &old_mode);
    termios quiet = old_mode;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
    std::fputc('\n', stderr);
    if (!read)
        return std::nullopt;
    return QString::fromStdString(line);
}

} // namespace

std::optional<QString> offlinePassword(const CommandArgs &args)
{
    if (!args.has(QStringLiteral("password-file"))) {
        const auto typed = askPassword();
        if (!typed)
            usageError(QStringLiteral("the offline password comes from the terminal or --password-file F"));
        return typed;
    }
    QFile in(args.value(QStringLiteral("password-file")));
    if (!in.open(QIODevice::ReadOnly) || in.size() > 1024) {
        usageError(QStringLiteral("cannot read the password file %1").arg(args.value(QStringLiteral("password-file"))));
        return std::nullopt;
    }
    QString text = QString::fromUtf8(in.readLine());
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}
