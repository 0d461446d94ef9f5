// vkr38xx-publish: the publisher's tool for update packages. It makes the
// signing key pair, describes and signs a package for the update server's
// version reply, and checks a reply as the tool will.

#include "package_signer.h"

#include "language/language.h"
#include "language/language_ctrl.h"
#include "update/package_signature.h"
#include "update/update_version.h"
#include "version/version.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

// The text is a printf format: its single %s takes this platform's name in usage(), so a percent
// sign added to the text has to be written twice.
const char *const USAGE =
    "usage: vkr38xx-publish keygen SECRET_KEY_FILE\n"
    "         makes a key pair: writes the secret key (readable by you only) and prints\n"
    "         the public key that the tool is built with (VKR_UPDATE_PUBLIC_KEY)\n"
    "       vkr38xx-publish public SECRET_KEY_FILE\n"
    "         prints the public key of a secret key\n"
    "       vkr38xx-publish sign SECRET_KEY_FILE PACKAGE VERSION URL [OPTIONS]\n"
    "         prints the version reply for PACKAGE, fetched from URL: the version, the\n"
    "         address, the package's signed description and its signature\n"
    "         --run-mode 1|2       a single-file program (1) or a program folder (2, default)\n"
    "         --platform NAME      the platform it runs on (default: this one, %s)\n"
    "         --version-name TEXT  the version's display name (default: the tool's name\n"
    "                              for VERSION, as in \"vkr38xx download tool V0.0.009\")\n"
    "         The package is saved under PACKAGE's own file name, which must end in \".zip\".\n"
    "       vkr38xx-publish check PUBLIC_KEY REPLY_FILE [PACKAGE] [--platform NAME]\n"
    "         checks a version reply as the tool does, and with PACKAGE that the package\n"
    "         is the one described; PUBLIC_KEY is 64 hexadecimal digits or a secret key file\n";

// Results go to stdout and messages to stderr, so "sign ... > reply" leaves just the reply in the
// file. The bytes are written by length and stay UTF-8, whereas fail() converts its text to the
// local encoding.
void out(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
}

// Returns the exit code 1, so a command can end with "return fail(...)".
int fail(const QString &message)
{
    std::fprintf(stderr, "vkr38xx-publish: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Help that was asked for is a result: stdout and exit code 0. After a wrong command line the same
// text goes to stderr with exit code 2, which scripts can tell from the 1 of fail().
int usage(bool asked)
{
    std::fprintf(asked ? stdout : stderr, USAGE, ownPlatform().toLocal8Bit().constData());
    return asked ? 0 : 2;
}

// Takes "--name VALUE" out of args; nullopt when absent, an empty value when
// the option has none.
std::optional<QString> takeOption(QStringList &args, const char *name)
{
    // The first match is taken; a repeated option stays in args and counts in the caller's size
    // check.
    const qsizetype at = args.indexOf(QLatin1String(name));
    if (at < 0)
        return std::nullopt;
    // Once the name is removed, its value stands at the same index: from [KEY, --platform, X] with
    // at = 1 comes [KEY, X], and takeAt(1) gives X. If the name was last, at equals the new size
    // and the value is empty. An empty value is still a value, so value_or() in the callers does
    // not replace it with the default.
    args.removeAt(at);
    return at < args.size() ? args.takeAt(at) : QString();
}

// The file is written before the public key is printed, so a key shown on stdout has its secret
// half on disk.
int keygen(const QString &secret_path)
{
    const PublisherKeys keys = makePublisherKeys();
    if (keys.secret.isEmpty() || !writeSecretKeyFile(secret_path, keys.secret))
        return fail(QStringLiteral("cannot write a new secret key file %1 (an existing file is never replaced)")
                        .arg(secret_path));
    // 64 hexadecimal digits, the form in which check takes PUBLIC_KEY.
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

// Options are taken out first and may stand anywhere; what remains must be the key file, package,
// version and URL, in args[0] to args[3]. The reply is printed after the last check, so a refused
// run leaves stdout empty.
int sign(QStringList args)
{
    const std::optional<QString> run_mode = takeOption(args, "--run-mode");
    const std::optional<QString> platform = takeOption(args, "--platform");
    const std::optional<QString> version_name = takeOption(args, "--version-name");
    if (args.size() != 4)
        return usage(false);
    const QByteArray secret = readSecretKeyFile(args[0]);
    if (secret.isEmpty())
        return fail(QStringLiteral("%1 holds no secret key").arg(args[0]));

    // Each field has to be set before canonicalText() is signed below, and the manifest must stay
    // unchanged until versionReply() has written it out.
    UpdateManifest manifest;
    manifest.product = QString::fromLatin1(UPDATE_PRODUCT);
    bool number = false;
    // Base 10 is given so that "0x2328" is refused and "010" means ten. Text that is no number or
    // does not fit 64 bits clears the flag.
    manifest.version = args[2].toLongLong(&number, 10);
    if (!number || manifest.version <= 0)
        return fail(QStringLiteral("VERSION must be a whole number, as the tool encodes it (9000 = 0.0.009)"));
    manifest.version_name = version_name.value_or(Version().getName(manifest.version));
    manifest.platform = platform.value_or(ownPlatform());
    // toInt() gives 0 for text that is no number, which is neither of the two modes.
    manifest.run_mode = run_mode.value_or(QStringLiteral("2")).toInt();
    manifest.file_name = QFileInfo(args[1]).fileName();
    QFile package(args[1]);
    // measurePackage() reads the whole package and fills in file_size and sha256.
    if (!package.open(QIODevice::ReadOnly) || !measurePackage(package, manifest))
        return fail(QStringLiteral("cannot read %1").arg(args[1]));
    // Tested ahead of isComplete() so that a bad file name gets a message of its own.
    if (!isPackageFileName(manifest.file_name))
        return fail(QStringLiteral("the package's file name must be a plain name ending in \".zip\""));
    if (!manifest.isComplete())
        return fail(QStringLiteral("the description is incomplete: --run-mode takes 1 or 2, --platform a word, "
                                   "--version-name a name that can be a file name"));
    const QUrl url(args[3]);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return fail(QStringLiteral("URL must be an http or https address"));
    const QByteArray signature = signMessage(manifest.canonicalText(), secret);
    if (signature.isEmpty())
        return fail(QStringLiteral("cannot sign %1").arg(args[1]));
    // The address is printed as it was typed, not as QUrl would write it.
    out(versionReply(manifest, args[3], signature));
    return 0;
}

// Takes a public key in hexadecimal or the path of a secret key file. fromHex() skips characters
// that are no digits, so the length alone proves nothing: 63 digits and one other character also
// give 32 bytes, and the comparison with the text is what refuses them. Such text is then tried as
// a path.
QByteArray publicKeyFrom(const QString &text)
{
    const QByteArray key = QByteArray::fromHex(text.toLatin1());
    if (text.size() == 2 * PUBLISHER_KEY_SIZE && key.size() == PUBLISHER_KEY_SIZE && key.toHex() == text.toLower().toLatin1())
        return key;
    // A file that cannot be read or holds no key gives an empty secret, and publicKeyOf() turns
    // that into an empty result, so the caller has one case to test.
    return publicKeyOf(readSecretKeyFile(text));
}

int check(QStringList args)
{
    const std::optional<QString> platform = takeOption(args, "--platform");
    if (args.size() != 2 && args.size() != 3)
        return usage(false);
    const QByteArray public_key = publicKeyFrom(args[0]);
    if (public_key.isEmpty())
        return fail(QStringLiteral("%1 is no public key and no secret key file").arg(args[0]));
    QFile reply_file(args[1]);
    if (!reply_file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(args[1]));
    const QString text = QString::fromUtf8(reply_file.read(UpdateVersion::MAX_REPLY_SIZE + 1));

    LanguageControl english;
    english.load(languageStringTable(), LanguageControl::defaultModeNames(), 1);
    const ServerVersion reply = UpdateVersion::readServerReply(text, public_key, platform.value_or(ownPlatform()));
    if (text.size() > UpdateVersion::MAX_REPLY_SIZE)
        return fail(QStringLiteral("the reply is longer than the tool reads"));
    if (!reply.ok)
        return fail(updateProblemText(english, reply.problem));
    // Just size and hash are set in measured, so these two are compared; the name of the local
    // package file plays no part.
    if (args.size() == 3) {
        UpdateManifest measured;
        QFile package(args[2]);
        if (!package.open(QIODevice::ReadOnly) || !measurePackage(package, measured))
            return fail(QStringLiteral("cannot read %1").arg(args[2]));
        // The size comes first because a package cut short would also fail the hash, and the size
        // names the cause better.
        if (measured.file_size != reply.manifest.file_size)
            return fail(updateProblemText(english, {UpdateError::size_mismatch, 0, {}}));
        if (measured.sha256 != reply.manifest.sha256)
            return fail(updateProblemText(english, {UpdateError::hash_mismatch, 0, {}}));
    }
    out(QStringLiteral("good: %1 (%2) for %3, run mode %4, saved as %5, %6 bytes\n")
            .arg(reply.manifest.version_name)
            .arg(reply.version)
            .arg(reply.manifest.platform)
            .arg(reply.manifest.run_mode)
            .arg(reply.manifest.file_name)
            .arg(reply.manifest.file_size)
            .toUtf8());
    return 0;
}

}  // namespace

// The result of the command is the exit code: 0 for success, 1 for a refusal, 2 for a wrong
// command line. keygen and public have their argument count tested here; sign and check do it
// themselves, once their options are out of the list.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("keygen") && args.size() == 1)
        return keygen(args[0]);
    if (command == QLatin1String("public") && args.size() == 1)
        return printPublic(args[0]);
    if (command == QLatin1String("sign"))
        return sign(args);
    if (command == QLatin1String("check"))
        return check(args);
    // Also reached by keygen or public with a wrong number of arguments, and by an empty command
    // line.
    return usage(command == QLatin1String("--help"));
}
