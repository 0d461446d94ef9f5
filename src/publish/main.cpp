// vkr38xx-publish: the publisher's tool for update packages. It makes the
// signing key pair and signs a package for the update server's version reply.

#include "package_signer.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// Goes to standard output with exit code 0 for --help, and to standard error with exit code 2 for
// a wrong call.
const char *const USAGE =
    "usage: vkr38xx-publish keygen SECRET_KEY_FILE\n"
    "         makes a key pair: writes the secret key (readable by you only) and prints\n"
    "         the public key that the tool is built with (VKR_UPDATE_PUBLIC_KEY)\n"
    "       vkr38xx-publish public SECRET_KEY_FILE\n"
    "         prints the public key of a secret key\n"
    "       vkr38xx-publish sign SECRET_KEY_FILE PACKAGE [VERSION URL]\n"
    "         prints the package's \"sign=\" line; with VERSION and URL the whole\n"
    "         version reply (version=, fileurl=, sign= lines)\n";

// Writes exactly the given bytes and adds no line end, so callers append their own. Results go to
// standard output and messages to standard error, which keeps redirected output free of messages.
void out(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
}

// Returns the exit code 1, so that a command can end with its message in one statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "vkr38xx-publish: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int keygen(const QString &secret_path)
{
    const PublisherKeys keys = makePublisherKeys();
    // An empty secret means that no key pair could be made, and it ends in the same message as a
    // refused write. The public key is printed only after its secret was stored.
    if (keys.secret.isEmpty() || !writeSecretKeyFile(secret_path, keys.secret))
        return fail(QStringLiteral("cannot write a new secret key file %1 (an existing file is never replaced)")
                        .arg(secret_path));
    out(keys.public_key.toHex() + '\n');
    return 0;
}

int printPublic(const QString &secret_path)
{
    const QByteArray secret = readSecretKeyFile(secret_path);
    if (secret.isEmpty())
        return fail(QStringLiteral("%1 holds no secret key").arg(secret_path));
    out(publicKeyOf(secret).toHex() + '\n');
    return 0;
}

// main has checked that args holds two or four entries: key file, package and, together, version
// and URL.
int sign(const QStringList &args)
{
    const QByteArray secret = readSecretKeyFile(args[0]);
    if (secret.isEmpty())
        return fail(QStringLiteral("%1 holds no secret key").arg(args[0]));
    QFile package(args[1]);
    if (!package.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(args[1]));
    // The signature and the version check both come before the first output, so a failure never
    // leaves part of a reply on standard output.
    const QByteArray signature = signPackage(package, secret);
    if (signature.isEmpty())
        return fail(QStringLiteral("cannot sign %1").arg(args[1]));
    if (args.size() == 4) {
        bool number = false;
        // The conversion only tests the text, which is then printed as it was typed: 8000 passes,
        // 0.0.008 is refused.
        args[2].toLongLong(&number, 10);
        if (!number)
            return fail(QStringLiteral("VERSION must be a whole number, as the tool encodes it (8000 = 0.0.008)"));
        out("version=" + args[2].toUtf8() + "\nfileurl=" + args[3].toUtf8() + '\n');
    }
    out("sign=" + signature.toHex() + '\n');
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The command is taken out of the list, so the size tests below count only its operands.
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("keygen") && args.size() == 1)
        return keygen(args[0]);
    if (command == QLatin1String("public") && args.size() == 1)
        return printPublic(args[0]);
    if (command == QLatin1String("sign") && (args.size() == 2 || args.size() == 4))
        return sign(args);
    std::fputs(USAGE, command == QLatin1String("--help") ? stdout : stderr);
    return command == QLatin1String("--help") ? 0 : 2;
}
