#include "station/result_hook.h"

#include <QProcess>
#include <QProcessEnvironment>

HookOutcome runResultHook(const QString &command, const QByteArray &input, const QMap<QString, QString> &environment,
                          int timeout_ms)
{
    HookOutcome outcome;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForStarted(timeout_ms)) {
        outcome.error = QStringLiteral("did not start: ") + process.errorString();
        return outcome;
    }
    process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(timeout_ms);
    if (!finished) {
        process.kill();
        process.waitForFinished();
        outcome.error = QStringLiteral("ended after %1 s without an exit").arg(timeout_ms / 1000.0);
    } else if (process.exitStatus() != QProcess::NormalExit) {
        outcome.error = QStringLiteral("crashed");
    } else {
        outcome.exit_status = process.exitCode();
    }
    const QStringList lines =
        QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(0, HOOK_KEPT_LINES))
        outcome.first_lines << line.trimmed();
    return outcome;
}
