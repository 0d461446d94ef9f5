// The triad data file: no input crashes the reader or the masking of a line,
// and the triads read, written one per line, read back the same.
#include "chip/offline_triad_file.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QStringList lines =
        splitTriadLines(QString::fromLocal8Bit(reinterpret_cast<const char *>(data), qsizetype(size)));
    const TriadParse parse = parseTriadLines(lines);
    if (parse.error_line) {
        FUZZ_CHECK(*parse.error_line >= 1 && *parse.error_line <= lines.size());
        const QString masked = maskTriadLine(lines.at(*parse.error_line - 1));
        FUZZ_CHECK(masked.size() <= lines.at(*parse.error_line - 1).size());
        return 0;
    }
    QString text;
    for (const Bytes &triad : parse.triads) {
        FUZZ_CHECK(triad.size() == TRIAD_SIZE);
        text += QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(triad.data()), qsizetype(triad.size())).toHex(','))
                + QStringLiteral("\r\n");
    }
    const TriadParse again = parseTriadLines(splitTriadLines(text));
    FUZZ_CHECK(!again.error_line);
    FUZZ_CHECK(again.triads == parse.triads);
    return 0;
}
