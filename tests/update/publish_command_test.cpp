/*
 * Runs the publishing command as a real process and checks its output with the code the updater
 * uses. The steps build on each other: keygen writes the secret key and prints the public one,
 * sign prints a server reply, and readServerReply and verifyPackageSignature must accept that
 * reply.
 */
#include "update/package_signature.h"
#include "update/update_version.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct PublishRun {
    int code = -1;
    QByteArray out;
};

PublishRun publish(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(VKR_PUBLISH), args);
    // Also false when the program could not be started. The default code of -1 then matches none
    // of the exit codes expected below.
    if (!process.waitForFinished(10000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

TEST(PublishCommand, KeyPairAndReplyVerify)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secret = dir.filePath("publisher.key");
    const PublishRun keygen = publish({"keygen", secret});
    ASSERT_EQ(keygen.code, 0);
    // The key is printed as hex text with a line end, hence the trim before decoding.
    const QByteArray public_key = QByteArray::fromHex(keygen.out.trimmed());
    ASSERT_EQ(public_key.size(), PUBLISHER_KEY_SIZE);
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(publish({"public", secret}).out, keygen.out);
    // An existing key is never replaced.
    EXPECT_EQ(publish({"keygen", secret}).code, 1);
    EXPECT_EQ(publish({"public", secret}).out, keygen.out);

    QFile package(dir.filePath("p.zip"));
    // The file stays open for the checks below, so its bytes are flushed each time: the command
    // reads it as another process.
    ASSERT_TRUE(package.open(QIODevice::ReadWrite));
    package.write(QByteArray(3000, 'p'));
    package.flush();
    const PublishRun sign = publish({"sign", secret, package.fileName(), "9000", "http://127.0.0.1/p.zip"});
    ASSERT_EQ(sign.code, 0);
    const ServerVersion reply = UpdateVersion::readServerReply(QString::fromUtf8(sign.out));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.version, 9000);
    EXPECT_EQ(reply.fileurl, "http://127.0.0.1/p.zip");
    EXPECT_TRUE(verifyPackageSignature(package, reply.sign, public_key));

    package.seek(10);
    package.write("q");
    package.flush();
    // One byte of 3000 has changed and the size has not, so only the content can give it away.
    EXPECT_FALSE(verifyPackageSignature(package, reply.sign, public_key));
    EXPECT_EQ(publish({"sign", secret, package.fileName(), "nine", "http://127.0.0.1/p.zip"}).code, 1);
    EXPECT_EQ(publish({"sign", dir.filePath("none.key"), package.fileName()}).code, 1);
    // Too few arguments end with 2, while a request that is understood but can't be carried out
    // ends with 1.
    EXPECT_EQ(publish({"sign"}).code, 2);
}

}  // namespace
