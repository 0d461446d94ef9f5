/*
 * Turns command-line input into what the core works with: a strictly loaded project, an absolute
 * path, the bytes of a typed MAC. The functions share no state. Load warnings are printed at once,
 * while a load error is handed back for the caller to report.
 */
#include "project_files.h"

#include "terminal_view.h"

#include <QDir>

bool readProjectFile(Gol &gol, const QString &path, Project &project, QString &error, BesideFiles *beside,
                     bool *pooled)
{
    // The command line takes a project whole or not at all.
    const ProjectFileLoad load = loadProjectFile(gol, path, project, {.strict = true});
    for (const QString &warning : load.warnings)
        TerminalView::error(QStringLiteral("warning: ") + warning);
    if (!load.ok) {
        error = load.error;
        return false;
    }
    // Written only after a successful load; a failed one leaves both optional outputs as the
    // caller set them.
    if (beside)
        *beside = load.beside;
    if (pooled)
        *pooled = load.pooled;
    return true;
}

QString absoluteArg(const QString &path)
{
    // An empty argument stays empty instead of turning into the current directory.
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

std::optional<Bytes> parseMacText(QString text)
{
    // "00:1A-2b" becomes "001A2b" and gives the bytes 00 1A 2B; "0:1A" leaves three digits and is
    // refused.
    text.remove(QLatin1Char(' ')).remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    if (text.isEmpty() || text.size() % 2 != 0)
        return std::nullopt;
    for (const QChar c : text)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return std::nullopt;
    const QByteArray raw = QByteArray::fromHex(text.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

