// Commands on the tool's own settings.
#include "cli_session.h"
#include "commands.h"
#include "password_input.h"

#include "config/tool_settings.h"

namespace {

using Json = nlohmann::ordered_json;

// Asks for the password, loads the settings, changes the one password and saves. The file is
// written at the very end, so a refused password or a failed hash leaves it as it was.
int setPassword(CliSession &session, const CommandArgs &args)
{
    // The WHICH argument is checked against two words when parsed, so anything but "functions" is
    // "dialog".
    const bool functions = args.positional[0] == QLatin1String("functions");
    const auto kind = functions ? ToolSettings::PasswordKind::ToolFunctions : ToolSettings::PasswordKind::PasswordDialog;
    // No value means that none could be had and ends as bad usage; an empty password is a separate
    // case with its own message.
    const auto password = secretInput(args, QStringLiteral("new password"), true);
    if (!password)
        return EXIT_USAGE;
    if (password->isEmpty())
        return usageError(QStringLiteral("the new password is empty"));
    const QString path = ToolSettings::defaultPath();
    // The whole file is loaded first so that saving keeps the other settings.
    ToolSettings settings;
    QString error;
    // A settings file that does not read is not overwritten with defaults.
    if (!settings.loadFromFile(path, &error))
        return usageError(QStringLiteral("%1: %2").arg(path, error));
    if (!settings.setPassword(kind, *password))
        return stationFault(QStringLiteral("the password could not be hashed"));
    if (!settings.saveToFile(path, &error))
        return stationFault(QStringLiteral("%1: %2").arg(path, error));
    if (!session.json())
        printLine(QStringLiteral("The %1 password is set in %2.").arg(args.positional[0], path));
    // The "password" field names which password was set, "functions" or "dialog", not its value.
    Json data = Json::object();
    data["password"] = args.positional[0].toStdString();
    data["file"] = path.toStdString();
    return session.report(QStringLiteral("tool set-password"), true, data);
}

} // namespace

// The space in the name matters: the command line parser makes "tool" a group and "set-password" a
// command in it.
void addToolCommands(std::vector<Command> &commands)
{
    commands.push_back(
        {QStringLiteral("tool set-password"),
         QStringLiteral("Sets one of the window's passwords in the user's tool settings; only its hash is kept."),
         {positional(QStringLiteral("WHICH"),
                     QStringLiteral("functions: the test functions tab's, dialog: the password dialog's"),
                     oneOf({QStringLiteral("functions"), QStringLiteral("dialog")})),
          option(QStringLiteral("--password-file"), QStringLiteral("F"),
                 QStringLiteral("the new password: the first line of F, or standard input for \"-\"; else it is "
                                "asked twice on the terminal without echo"),
                 [](const QString &text) { return text == QLatin1String("-") ? QString() : existingFile()(text); })},
         false, false, setPassword});
}
