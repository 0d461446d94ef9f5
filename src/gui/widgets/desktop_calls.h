#pragma once

#include <QString>
#include <QStringList>

// The window's calls out to the desktop: opening a file with its associated
// application and showing one in the file manager. In scripted mode (tests)
// nothing is started: the calls are recorded and opening succeeds unless a
// test says otherwise.
class DesktopCalls {
public:
    // False when nothing could be started.
    static bool openWithDefaultApp(const QString &path);
    static void revealInFileManager(const QString &path);

    // Test seam.
    static void setScripted(bool scripted);
    static void setOpenSucceeds(bool succeeds);
    // "open:<path>" and "reveal:<path>" in call order, since the last call.
    static QStringList takeCalls();
    static void reset();

private:
    static inline bool scripted_ = false;
    static inline bool open_succeeds_ = true;
    static inline QStringList calls_;
};
