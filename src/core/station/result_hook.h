#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// How the line's result command ended.
struct HookOutcome {
    int exit_status = -1;  // -1 when it did not start, crashed or ran out of time
    QStringList first_lines;  // of its output and error output together
    QString error;            // why there is no exit status
    bool ok() const { return exit_status == 0; }
};

// How many lines of the command's output are kept.
inline constexpr int HOOK_KEPT_LINES = 5;

// Runs command with the shell, input on its standard input and environment
// added to this process's. The command text is used as given: values reach
// it only through its input and its environment, so no field of a record can
// change what runs. Ended when it takes longer than timeout_ms.
HookOutcome runResultHook(const QString &command, const QByteArray &input, const QMap<QString, QString> &environment,
                          int timeout_ms);
