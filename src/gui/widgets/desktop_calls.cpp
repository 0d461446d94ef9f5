/*
 * Forwards each call to the global function of the same name, or in scripted mode appends it to
 * one shared list that takeCalls empties as it hands it over.
 */
#include "desktop_calls.h"

#include "platform/desktop.h"

#include <utility>

bool DesktopCalls::openWithDefaultApp(const QString &path)
{
    if (!scripted_)
        return ::openWithDefaultApp(path);
    calls_ << QStringLiteral("open:") + path;
    return open_succeeds_;
}

void DesktopCalls::revealInFileManager(const QString &path)
{
    if (!scripted_) {
        ::revealInFileManager(path);
        return;
    }
    calls_ << QStringLiteral("reveal:") + path;
}

void DesktopCalls::setScripted(bool scripted) { scripted_ = scripted; }

void DesktopCalls::setOpenSucceeds(bool succeeds) { open_succeeds_ = succeeds; }

QStringList DesktopCalls::takeCalls() { return std::exchange(calls_, {}); }

// Leaves scripted_ as set, so a test can reset between cases without starting real programs.
void DesktopCalls::reset()
{
    open_succeeds_ = true;
    calls_.clear();
}
