/*
 * Keeps a list of threads that are still finishing and waits for them at process exit.
 */
#include "records/ending_threads.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

std::vector<QPointer<QThread>> &endingThreads()
{
    static std::vector<QPointer<QThread>> threads;
    return threads;
}

void waitForEndingThreads()
{
    for (const QPointer<QThread> &thread : endingThreads())
        if (thread)
            thread->wait();
}

}  // namespace

void letThreadEnd(QThread *thread)
{
    // The static list must be constructed before atexit registers the wait, so that the handler
    // runs before the list is destroyed.
    auto &threads = endingThreads();
    if (threads.empty())
        std::atexit(waitForEndingThreads);
    threads.erase(std::remove_if(threads.begin(), threads.end(), [](const QPointer<QThread> &t) { return t.isNull(); }),
                  threads.end());
    threads.emplace_back(thread);
}
