/*
 * Small static helpers for rich-text markup, number text, paths and free file names, plus thin
 * calls into the platform code for the install mode, starting programs and showing files. Relative
 * paths are resolved against the working directory, which openAndRun can change for the whole
 * process.
 */
#include "fun/function.h"

#include "platform/desktop.h"
#include "platform/self_install.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

QString Function::getHtmlColorStr(const QString &text, HtmlColor color)
{
    if (text.isEmpty())
        return text;
    return QString("<font color=%1>%2</font>").arg(color.name(), text);
}

QString Function::getHtmlStr(const QString &text, HtmlColor color, int size, bool bold)
{
    if (text.isEmpty())
        return text;
    // The text goes in last, so a %1 inside it is not taken for a placeholder.
    const QString font = QString("<font color=%1 size=%2>%3</font>").arg(color.name()).arg(size).arg(text);
    return bold ? "<b>" + font + "</b>" : font;
}

QString Function::getFloatText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Without a point the zeros are significant: 100 with no decimals stays 100, while 2.50
    // becomes 2.5 and 3.00 becomes 3.
    if (text.indexOf('.') > 0) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    return text;
}

QString Function::getRelPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QString rel = QDir::current().relativeFilePath(getAbsPath(path));
    // Another drive has no relative form; Qt then hands back an absolute path.
    return QDir::isAbsolutePath(rel) ? path : rel;
}

QString Function::getAbsPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString Function::getFileName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (!dir.exists(name))
        return name;
    // The extension is the part from the last point, unless that point starts the name.
    const qsizetype dot = name.lastIndexOf('.');
    // The name a.tar.gz splits into a.tar and .gz, giving a.tar_1.gz; .profile has nothing before
    // its point and becomes .profile_1.
    const bool has_ext = dot > 0 && name.left(dot).contains(QRegularExpression("[^.]"));
    const QString stem = has_ext ? name.left(dot) : name;
    const QString ext = has_ext ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = QString("%1_%2%3").arg(stem).arg(n).arg(ext);
        if (!dir.exists(candidate))
            return candidate;
    }
}

int Function::checkSelfMode()
{
    return selfRunMode();
}

bool Function::openAndRun(const QString &path, bool change_dir)
{
    // Resolved before the directory changes; otherwise a relative path would be looked up from the
    // new folder.
    const QFileInfo program(getAbsPath(path));
    if (change_dir)
        QDir::setCurrent(program.absolutePath());
    return startProgram(program.absoluteFilePath());
}

void Function::explorerViewFile(const QString &path)
{
    revealInFileManager(path);
}
