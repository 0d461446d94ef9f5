#pragma once

// A process a test starts, which ends with the test on every path, so that a
// failing test can never leave processes that hold the suite's output open.
// Its program runs as the leader of a process group of its own (setsid), the
// whole group (the program and whatever it started) is killed when this
// object goes, and the program gets SIGKILL when the thread that started it
// ends first (setpriv --pdeathsig): a crash or a sanitizer's abort runs no
// destructor. Both are exec'd in turn, so no code of ours runs between fork
// and exec in a parent with many threads.

#include <QProcess>
#include <QStringList>

#include <csignal>

#include <sys/types.h>

class TestProcess : public QProcess {
public:
    using QProcess::QProcess;
    ~TestProcess() override { killGroup(); }
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

    void start(const QString &program, const QStringList &arguments = {}, OpenMode mode = ReadWrite)
    {
        QProcess::start(QStringLiteral("setsid"),
                        QStringList{QStringLiteral("setpriv"), QStringLiteral("--pdeathsig"), QStringLiteral("KILL"),
                                    QStringLiteral("--"), program}
                            + arguments,
                        mode);
        group_ = pid_t(processId());
    }

    // SIGKILL to the whole group, then the program is reaped.
    void killGroup()
    {
        if (group_ > 0)
            ::kill(-group_, SIGKILL);
        if (state() != NotRunning)
            waitForFinished(5000);
        group_ = 0;
    }

private:
    pid_t group_ = 0;
};
