#include "text_out.h"

#include <algorithm>

void writeText(std::FILE *out, const QString &text, bool newline)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
    if (newline)
        std::fputc('\n', out);
    std::fflush(out);
}

QStringList tableLines(QStringList head, std::vector<QStringList> rows, const QStringList &last)
{
    rows.insert(rows.begin(), std::move(head));
    std::vector<qsizetype> width;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (std::size_t(c) >= width.size())
                width.push_back(0);
            width[std::size_t(c)] = std::max(width[std::size_t(c)], row[c].size());
        }
    QStringList lines;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        QString text;
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            text += rows[r][c].leftJustified(width[std::size_t(c)] + 2);
        lines << (text + last.value(qsizetype(r))).trimmed();
    }
    return lines;
}
