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

    // How the tool was started: 0 not from an ".exe", 1 a single executable,
    // 2 an executable inside a program folder (marked by PROGRAM_FOLDER_MARKER beside it).
    static int checkSelfMode();
    static int checkSelfMode(const QString &program_path);
    static const char *const PROGRAM_FOLDER_MARKER;
};
