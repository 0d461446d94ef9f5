/*
 * Runs the publishing program as a separate process and checks its exit code, output and error
 * text. The fixture first creates a key pair and a package file, and the tests then sign that
 * package, save the printed reply and have it checked again. One test also feeds the reply to the
 * update code's own reader, so both sides must agree on the format.
 */
#include "update/package_files.h"
#include "update/package_signature.h"
#include "update/update_version.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct PublishRun {
    // Stays -1 when the program could not be started or did not finish in time, which matches no
    // exit code expected here.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

PublishRun publish(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(VKR_PUBLISH), args);
    // Waits at most 10 seconds. If the program is still running then, the QProcess destructor
    // kills it.
    if (!process.waitForFinished(10000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

void saveBytes(const QString &path, const QByteArray &content)
{
    // Replaces earlier content. The file is closed on return, so the next process sees all of it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class PublishCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const PublishRun keygen = publish({"keygen", secret()});
        ASSERT_EQ(keygen.code, 0);
        // keygen prints the public key as hex text; the line end has to go before the text is used
        // as an argument or compared.
        public_hex = keygen.out.trimmed();
        // Not a real zip: the tests sign and check it by name, size and hash.
        saveBytes(package(), QByteArray(3000, 'p'));
    }
    QString secret() const { return dir.filePath("publisher.key"); }
    QString package() const { return dir.filePath("vkr38xx-dld-0.0.9.zip"); }
    QString reply() const { return dir.filePath("version.txt"); }

    QTemporaryDir dir;
    QByteArray public_hex;
};

TEST_F(PublishCommand, KeyPairIsTheOwnersAndNeverReplaced)
{
    EXPECT_EQ(QByteArray::fromHex(public_hex).size(), PUBLISHER_KEY_SIZE);
    // Leaves just the read bits of group and others, which must both be off for a secret key.
    EXPECT_EQ(QFileInfo(secret()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(publish({"public", secret()}).out.trimmed(), public_hex);
    // A second keygen on the same path must fail, and the unchanged public key afterwards shows
    // that the secret was not overwritten.
    EXPECT_EQ(publish({"keygen", secret()}).code, 1);
    EXPECT_EQ(publish({"public", secret()}).out.trimmed(), public_hex);
}

TEST_F(PublishCommand, SignMakesAReplyTheToolAndCheckAccept)
{
    // The address ends in "get?id=9", so the file name expected below can come only from the
    // package's path.
    const PublishRun sign = publish({"sign", secret(), package(), "9000", "http://127.0.0.1/dl/get?id=9"});
    ASSERT_EQ(sign.code, 0) << sign.err.toStdString();
    saveBytes(reply(), sign.out);

    const ServerVersion offer =
        UpdateVersion::readServerReply(QString::fromUtf8(sign.out), QByteArray::fromHex(public_hex));
    ASSERT_TRUE(offer.ok);
    EXPECT_EQ(offer.version, 9000);
    EXPECT_EQ(offer.fileurl, "http://127.0.0.1/dl/get?id=9");
    EXPECT_EQ(offer.manifest.file_name, "vkr38xx-dld-0.0.9.zip");
    // Neither a version name nor a run mode was passed to sign, so this name, made for 9000, and
    // run mode 2 are its defaults.
    EXPECT_EQ(offer.manifest.version_name, "vkr38xx download tool V0.0.009");
    EXPECT_EQ(offer.manifest.run_mode, 2);
    EXPECT_EQ(offer.manifest.file_size, 3000);

    const PublishRun check = publish({"check", QString::fromLatin1(public_hex), reply(), package()});
    EXPECT_EQ(check.code, 0) << check.err.toStdString();
    EXPECT_EQ(check.out, "good: vkr38xx download tool V0.0.009 (9000) for " + ownPlatform().toUtf8() +
                             ", run mode 2, saved as vkr38xx-dld-0.0.9.zip, 3000 bytes\n");
    // The secret key file is accepted in place of the public hex, and the package may be left out.
    EXPECT_EQ(publish({"check", secret(), reply()}).code, 0);
}

TEST_F(PublishCommand, CheckNamesWhatIsWrong)
{
    const PublishRun sign = publish({"sign", secret(), package(), "9000", "http://127.0.0.1/p.zip", "--run-mode", "1",
                                     "--platform", "windows-x86_64", "--version-name", "Tool 9"});
    ASSERT_EQ(sign.code, 0) << sign.err.toStdString();
    saveBytes(reply(), sign.out);
    const QString key = QString::fromLatin1(public_hex);
    EXPECT_EQ(publish({"check", key, reply(), "--platform", "windows-x86_64"}).code, 0);
    // Without --platform the reply is held against the machine's own platform, so this expects a
    // host other than windows-x86_64.
    EXPECT_EQ(publish({"check", key, reply()}).err,
              "vkr38xx-publish: The package is for another platform.\n");

    // The same 3000 bytes in size as the signed package, so only the hash can tell them apart.
    saveBytes(dir.filePath("other.zip"), QByteArray(3000, 'q'));
    EXPECT_EQ(publish({"check", key, reply(), dir.filePath("other.zip"), "--platform", "windows-x86_64"}).err,
              "vkr38xx-publish: The package's SHA-256 differs from its description.\n");
    QByteArray tampered = sign.out;
    // Changed after signing, so the signature no longer fits the description.
    saveBytes(reply(), tampered.replace("run_mode=1", "run_mode=2"));
    EXPECT_EQ(publish({"check", key, reply(), "--platform", "windows-x86_64"}).err,
              "vkr38xx-publish: The package description is not signed by the publisher.\n");
    EXPECT_EQ(publish({"check", "00", reply()}).code, 1);
}

TEST_F(PublishCommand, SignRefusesWhatTheToolWouldRefuse)
{
    // The file exists, so the refusal is about its name and not about a missing package.
    saveBytes(dir.filePath("package.tar"), "x");
    // A refused value exits with 1, a wrong call with 2.
    const struct {
        const char *name;
        QStringList args;
        int code;
    } cases[] = {
        {"version not a number", {"sign", secret(), package(), "nine", "http://h/p.zip"}, 1},
        {"no web address", {"sign", secret(), package(), "9000", "file:///p.zip"}, 1},
        {"no zip name", {"sign", secret(), dir.filePath("package.tar"), "9000", "http://h/p.zip"}, 1},
        {"bad run mode", {"sign", secret(), package(), "9000", "http://h/p.zip", "--run-mode", "0"}, 1},
        {"version name with a folder", {"sign", secret(), package(), "9000", "http://h/p.zip", "--version-name", "a/b"}, 1},
        {"no secret key", {"sign", dir.filePath("none.key"), package(), "9000", "http://h/p.zip"}, 1},
        {"missing arguments", {"sign", secret(), package()}, 2},
        {"unknown command", {"publish"}, 2},
    };
    for (const auto &c : cases) {
        const PublishRun run = publish(c.args);
        EXPECT_EQ(run.code, c.code) << c.name;
        // The reply is taken from standard output, so a failed run must print nothing there.
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
    }
}

}  // namespace
