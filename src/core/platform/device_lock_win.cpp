/*
 * Marks a device as taken through a named mutex: the existence of the name is the mark, and nobody
 * ever waits for it.
 */
#include "platform/device_lock.h"

#include <windows.h>

#include <QString>

std::unique_ptr<DeviceLock> DeviceLock::acquire(const std::string &name)
{
    // A backslash would name a kernel namespace; the rest of the name is kept.
    QString mutex_name = QString::fromStdString(name);
    mutex_name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    HANDLE h = ::CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(mutex_name.utf16()));
    if (!h)
        return nullptr;
    // CreateMutexW also succeeds for an existing name, so only the last error tells the cases
    // apart, and it must be read before another call changes it.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        // The extra handle had to be closed, or it would keep the name alive after the real holder
        // is gone.
        return nullptr;
    }
    return std::unique_ptr<DeviceLock>(new DeviceLock(reinterpret_cast<std::intptr_t>(h)));
}

DeviceLock::~DeviceLock()
{
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    ::ReleaseMutex(h);
    ::CloseHandle(h);
}
