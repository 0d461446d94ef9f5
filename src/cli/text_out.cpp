/*
 * Writes text to a stream, remembers the first failure on standard output and lays out tables.
 * writeText() passes failures to noteFailure(), and standardOutputError() flushes once more and
 * returns the one that was kept.
 */
#include "text_out.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

// The first failure to write standard output, as an errno value.
std::atomic<int> standard_output_error{0};

void noteFailure(std::FILE *out)
{
    // The exchange succeeds only while the value is still 0, so a later failure never replaces the
    // first. EIO stands in for an unset errno, since 0 would read as success.
    int expected = 0;
    if (out == stdout)
        standard_output_error.compare_exchange_strong(expected, errno ? errno : EIO);
}

}  // namespace

void writeText(std::FILE *out, const QString &text, bool newline)
{
    const QByteArray bytes = text.toUtf8();
    // Cleared first, so that noteFailure() does not pick up an older error.
    errno = 0;
    bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out) == std::size_t(bytes.size());
    if (newline)
        written = std::fputc('\n', out) != EOF && written;
    if (std::fflush(out) != 0 || !written)
        noteFailure(out);
}

int standardOutputError()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        noteFailure(stdout);
    return standard_output_error.load();
}

QStringList tableLines(QStringList head, std::vector<QStringList> rows, const QStringList &last)
{
    rows.insert(rows.begin(), std::move(head));
    std::vector<qsizetype> width;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (std::size_t(c) >= width.size())
                width.push_back(0);
            width[std::size_t(c)] = std::max<qsizetype>(width[std::size_t(c)], row[c].size());
        }
    QStringList lines;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        QString text;
        // Two spaces part the columns: an entry of 3 characters in a column of 5 is padded to 7.
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            text += rows[r][c].leftJustified(width[std::size_t(c)] + 2);
        // Entry 0 of last belongs to the head; value() gives an empty text past the end, so last
        // may be shorter than the table.
        lines << (text + last.value(qsizetype(r))).trimmed();
    }
    return lines;
}
