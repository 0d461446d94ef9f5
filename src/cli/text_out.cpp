/*
 * Converts the text to UTF-8, writes it with an optional newline, then flushes.
 */
#include "text_out.h"

void writeText(std::FILE *out, const QString &text, bool newline)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
    if (newline)
        std::fputc('\n', out);
    std::fflush(out);
}
