/*
 * Builds filter strings and then either runs Qt's static file dialogs or, in scripted mode,
 * answers from a queue. The ask functions only prepare arguments and go through the get functions,
 * so the choice between real and scripted is made in those two. Open and save calls draw on the
 * same queue of names, first in, first out.
 */
#include "file_dialog.h"

#include <QDir>
#include <QFileDialog>

#include <utility>

namespace {
QString filterOf(const QString &patterns) { return QStringLiteral("File (%1)").arg(patterns); }
}  // namespace

QString FileDialog::openFilter(const QStringList &patterns)
{
    return filterOf(patterns.isEmpty() ? QStringLiteral("*.*") : patterns.join(QLatin1Char(' ')));
}

QString FileDialog::saveFilters(const QStringList &patterns)
{
    if (patterns.isEmpty())
        return filterOf(QStringLiteral("*.*"));
    QStringList filters;
    for (const QString &pattern : patterns)
        filters << filterOf(pattern);
    // Qt splits the filter string at ";;" and offers each part as a separate choice.
    return filters.join(QStringLiteral(";;"));
}

QString FileDialog::getOpenFileName(QWidget *parent, const QString &title, const QString &folder,
                                    const QString &filter)
{
    if (scripted_)
        return answerScripted({Kind::Open, title, folder, filter});
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &title, const QString &proposed,
                                    const QString &filter)
{
    if (scripted_)
        return answerScripted({Kind::Save, title, proposed, filter});
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

QString FileDialog::askOpenFile(QWidget *parent, const QString &title, const QStringList &patterns,
                                const QString &folder)
{
    return getOpenFileName(parent, title, folder, openFilter(patterns));
}

QString FileDialog::askSaveFile(QWidget *parent, const QString &title, const QStringList &patterns,
                                const QString &folder, const QString &name)
{
    // filePath joins the two with a slash: folder C:/out and name a.hex give C:/out/a.hex. An
    // absolute name is returned as it is, without the folder.
    const QString proposed = folder.isEmpty() ? name : QDir(folder).filePath(name);
    return getSaveFileName(parent, title, proposed, saveFilters(patterns));
}

QString FileDialog::answerScripted(Asked asked)
{
    // Recorded before the queue is looked at, so takeAsked also reports the calls answered as
    // cancelled.
    asked_.push_back(std::move(asked));
    if (names_.empty())
        return {};
    QString name = std::move(names_.front());
    names_.pop_front();
    return name;
}

void FileDialog::setScripted(bool scripted) { scripted_ = scripted; }

void FileDialog::setNextFileName(const QString &path) { names_.push_back(path); }

std::vector<FileDialog::Asked> FileDialog::takeAsked() { return std::exchange(asked_, {}); }

// Drops unused names and records but leaves the scripted mode as set.
void FileDialog::reset()
{
    names_.clear();
    asked_.clear();
}
