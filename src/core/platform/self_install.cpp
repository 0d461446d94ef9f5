/*
 * Builds the commands that delete an old copy of the tool, as a shell command and as a batch
 * script; nothing is run here. Both retry in a loop, because the target may not be removable until
 * the tool has exited.
 */
#include "platform/self_install.h"


namespace {

// Windows separators; a batch file expands %NAME% even inside quotes, and
// doubling keeps a path literal.
QString batchLiteral(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return out.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

}  // namespace

RemovalCommand removalCommand(const QString &target, bool whole_folder, int tries, int delay_ms)
{
    const QString remove = whole_folder ? QStringLiteral("rm -rf -- \"$1\"") : QStringLiteral("rm -f -- \"$1\"");
    // Testing with -L as well as -e also catches a dangling symbolic link, which -e alone reports
    // as missing. The delay is turned into seconds, so 100 ms becomes "sleep 0.100".
    const QString script = QStringLiteral(
                               "i=0\n"
                               "while [ \"$i\" -lt %1 ]; do\n"
                               "  [ -e \"$1\" ] || [ -L \"$1\" ] || exit 0\n"
                               "  %2\n"
                               "  if [ -e \"$1\" ] || [ -L \"$1\" ]; then sleep %3; fi\n"
                               "  i=$((i + 1))\n"
                               "done\n")
                               .arg(tries)
                               .arg(remove)
                               .arg(QString::number(delay_ms / 1000.0, 'f', 3));
    // After -c and the script, the next argument becomes $0 and the one after it $1, so the name
    // must stay in front of target.
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("vkr38xx-remove-old"), target}};
}

QString windowsRemovalScript(const QString &target, bool whole_folder, const QString &script_path)
{
    const QString remove = whole_folder ? QStringLiteral("rd /s /q \"%target%\"") : QStringLiteral("del /f /q \"%target%\"");
    // The three values go in with one arg call, which replaces the markers in a single pass. With
    // chained calls, a path holding "%2" would have its own text taken for a marker.
    return QStringLiteral(
               "@echo off\r\n"
               "set \"target=%1\"\r\n"
               "echo WScript.Sleep 100 > t.vbs\r\n"
               "for /l %%i in (1,1,200) do (\r\n"
               "  if exist \"%target%\" (\r\n"
               "    %2\r\n"
               "    if exist \"%target%\" cscript //nologo t.vbs\r\n"
               "  )\r\n"
               ")\r\n"
               "del t.vbs\r\n"
               "del \"%3\" & exit\r\n")
        .arg(batchLiteral(target), remove, batchLiteral(script_path));
}
