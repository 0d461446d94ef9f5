#pragma once

#include "fun/html_color.h"

#include <QString>

// General helpers shared by the operations and both front ends. All are pure or
// touch only the file system, so worker threads may call them.
class Function {
public:
    // "<font color=#rrggbb>text</font>"; an empty text stays empty.
    static QString getHtmlColorStr(const QString &text, HtmlColor color = COLOR_BLACK);
    // "<font color=#rrggbb size=N>text</font>", inside <b></b> when bold; an empty text stays empty.
    static QString getHtmlStr(const QString &text, HtmlColor color = COLOR_BLACK, int size = 3,
                              bool bold = false);
    // value with that many decimals, then trailing zeros and a trailing point removed.
    static QString getFloatText(double value, int decimals);

    // Relative to the working directory; unchanged when no relative form exists.
    static QString getRelPath(const QString &path);
    // Absolute and cleaned; an empty path stays empty.
    static QString getAbsPath(const QString &path);
    // name if free in folder, else stem + "_" + n + extension for the first free n.
    static QString getFileName(const QString &folder, const QString &name);
    // Shows the file in the system file manager; failures are ignored.
    static void explorerViewFile(const QString &path);

    // How the tool is installed (selfRunMode): 0 a development run or a copy
    // of the package manager, 1 a single-file program, 2 a program folder.
    static int checkSelfMode();

    // Starts the program at path; with change_dir its folder first becomes the
    // working directory.
    static bool openAndRun(const QString &path, bool change_dir);
};
