/*
 * Reads short inputs from standard input or a regular file, each up to a limit, and returns
 * nothing rather than a cut-off value when the limit is passed.
 */
#include "text_in.h"

#include "stop_signal.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

std::optional<QByteArray> readStdinLine(qsizetype max)
{
    QByteArray line;
    // Watched signals restart a blocked read, so for as long as this one lives they end the
    // process instead.
    const stop_signal::AtOnce waiting;
    for (;;) {
        const int c = std::getchar();
        if (c == EOF) {
            // Text before the end of the input still counts as a line, though its newline is
            // missing.
            if (std::ferror(stdin) || line.isEmpty())
                return std::nullopt;
            break;
        }
        if (c == '\n')
            break;
        if (line.size() == max)
            return std::nullopt;
        line.append(static_cast<char>(c));
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<QByteArray> readSmallFile(const QString &path, qsizetype max)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than allowed tells a file that is too long.
    const QByteArray data = in.read(max + 1);
    if (data.size() > max || in.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}
