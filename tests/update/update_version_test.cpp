/*
 * Checks the update client in two layers. The parsing helpers get literal text, while queries and
 * downloads run over HTTP against a loopback server held by the UpdateServer fixture. A fixture
 * test sets a Route for a path, asks a client built from the fixture's public key, and compares
 * the result, the download folder or the request count. Packages are signed with the matching
 * secret, so each refusal can be tied to the one thing its case changes.
 */
#include "update/loopback_http_server.h"
#include "update/package_files.h"
#include "update/package_signature.h"
#include "update/update_version.h"

#include "package_signer.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Route = LoopbackHttpServer::Route;
using Framing = Route::Framing;

const QString VERSION_PATH = QStringLiteral("/software/version.php");

// Goes through a temporary file because signPackage takes a file. A failed open, write or flush
// gives an empty signature, which a download refuses, so a setup failure cannot pass for a good
// package.
QByteArray signatureOf(const QByteArray &content, const QByteArray &secret)
{
    QTemporaryFile file;
    if (!file.open() || file.write(content) != content.size() || !file.flush())
        return {};
    return signPackage(file, secret);
}

// Builds a repeatable pattern whose blocks differ. The term i * 7 alone repeats every 256 bytes,
// so i / 251 shifts it: byte 0 is 0, byte 256 is 1 and byte 1024 is 4. A download that swapped two
// blocks would not compare equal.
QByteArray packageBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// The key may stand anywhere in the line, in matching case, and the value is the trimmed text
// after the next '=' that follows it. So "xversion:1 = 5" gives 5, "=version" gives nothing, and a
// later '=' stays in the value. An empty value still counts as found.
TEST(ServerReply, FindImageValue)
{
    const struct {
        const char *line;
        const char *key;
        bool found;
        const char *value;
    } cases[] = {
        {"version=9000", "version", true, "9000"},
        {"  version =  9000 \r", "version", true, "9000"},
        {"xversion:1 = 5", "version", true, "5"},
        {"version", "version", false, ""},
        {"=version", "version", false, ""},
        {"Version=9000", "version", false, ""},
        {"fileurl=http://h/a.zip?x=1", "fileurl", true, "http://h/a.zip?x=1"},
        {"version=", "version", true, ""},
    };
    for (const auto &c : cases) {
        const auto [found, value] = UpdateVersion::findImageValue(c.line, c.key);
        EXPECT_EQ(found, c.found) << c.line;
        EXPECT_EQ(value, QString(c.value)) << c.line;
    }
}

// A reply needs a numeric version and a fileurl, in either order; without both, version is -1 and
// the other fields are empty. The first usable line wins: version=new is passed over for 9001, but
// version=9 inside a URL beats a later 9000. The name design.zip contains "sign" with no '=' after
// it, so it yields no signature.
TEST(ServerReply, ReadsVersionPackageAndSignature)
{
    const QString sign(128, QLatin1Char('a'));
    const struct {
        QString text;
        bool ok;
        long long version;
        QString fileurl;
        bool signed_ = false;
    } cases[] = {
        {"version=9000\nfileurl=http://h/p.zip\n", true, 9000, "http://h/p.zip"},
        {"fileurl=http://h/p.zip\r\nversion=9000\r\n", true, 9000, "http://h/p.zip"},
        // Both on one line: the version's value runs on to the line's end.
        {"version=9000 fileurl=http://h/p.zip\n", false, -1, ""},
        {"fileurl=http://h/get?version=9\nversion=9000\n", true, 9, "http://h/get?version=9"},
        {"version=new\nfileurl=http://h/p.zip\nversion=9001\n", true, 9001, "http://h/p.zip"},
        {"version=9000\n", false, -1, ""},
        {"fileurl=http://h/p.zip\n", false, -1, ""},
        {"", false, -1, ""},
        {"name=x\nversion=9000\nfileurl=http://h/p.zip\nsign=" + sign + "\n", true, 9000, "http://h/p.zip", true},
        {"sign=" + sign + "\nfileurl=http://h/p.zip\nversion=9000", true, 9000, "http://h/p.zip", true},
        // A sign value that is no signature is passed over for a later one.
        {"sign=abc\nversion=9000\nfileurl=http://h/p.zip\nsign=" + sign, true, 9000, "http://h/p.zip", true},
        {"version=9000\nfileurl=http://h/design.zip\n", true, 9000, "http://h/design.zip", false},
    };
    for (const auto &c : cases) {
        const ServerVersion reply = UpdateVersion::readServerReply(c.text);
        EXPECT_EQ(reply.ok, c.ok) << c.text.toStdString();
        EXPECT_EQ(reply.version, c.version) << c.text.toStdString();
        EXPECT_EQ(reply.fileurl, c.fileurl) << c.text.toStdString();
        EXPECT_EQ(reply.sign, c.signed_ ? QByteArray(64, char(0xaa)) : QByteArray()) << c.text.toStdString();
    }
}

// The name is joined to the download folder, so it must not lead out of it. An empty last part, a
// dot name, a backslash or a colon therefore gives an empty name.
TEST(ServerReply, PackageFileNameIsAPlainName)
{
    EXPECT_EQ(UpdateVersion::packageFileName("http://h/dl/tool V0.0.9.zip"), "tool V0.0.9.zip");
    for (const char *address : {"http://h/", "http://h/..", "http://h/.", "http://h/a\\..\\b.zip", "http://h/c:b.zip"})
        EXPECT_EQ(UpdateVersion::packageFileName(address), QString()) << address;
}

// GoogleTest builds a new fixture for each test, so routes, request counts, saved files and keys
// do not carry over. A fatal failure in SetUp keeps the test body from running.
class UpdateServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        keys = makePublisherKeys();
        ASSERT_EQ(keys.public_key.size(), PUBLISHER_KEY_SIZE);
    }

    UpdateVersion client(UpdateTimeouts timeouts = {2000, 2000}) const { return UpdateVersion(keys.public_key, timeouts); }

    // The names in the download folder.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    LoopbackHttpServer server;
    QTemporaryDir dir;
    PublisherKeys keys;
};

TEST_F(UpdateServer, QueryReadsTheReply)
{
    const QByteArray sign(64, '\x11');
    Route reply;
    reply.body = "version=9000\nfileurl=http://127.0.0.1/p.zip\nsign=" + sign.toHex() + "\n";
    server.setRoute(VERSION_PATH, reply);
    const ServerVersion found = client().getServerVersion(server.url(VERSION_PATH) + "?api=1&name=VKR386xDldTool&ini=1");
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(found.version, 9000);
    EXPECT_EQ(found.fileurl, "http://127.0.0.1/p.zip");
    EXPECT_EQ(found.sign, sign);
    EXPECT_EQ(server.requests(VERSION_PATH), 1);
}

TEST_F(UpdateServer, QueryFailures)
{
    Route missing_key;
    missing_key.body = "version=9000\n";
    Route not_found;
    not_found.status = 404;
    // The body is a complete reply, so only the 404 status can make this query fail.
    not_found.body = "version=9000\nfileurl=http://h/p.zip\n";
    Route silent;
    silent.no_answer = true;
    Route huge;
    // The two valid lines take 36 bytes, so the body ends up 36 bytes over the limit and has to
    // fail for its size.
    huge.body = "version=9000\nfileurl=http://h/p.zip\n" + QByteArray(UpdateVersion::MAX_REPLY_SIZE, 'x');
    const std::pair<const char *, Route> cases[] = {
        {"/missing_key", missing_key}, {"/not_found", not_found}, {"/silent", silent}, {"/huge", huge}};
    for (const auto &[path, route] : cases) {
        server.setRoute(path, route);
        const ServerVersion found = client({300, 300}).getServerVersion(server.url(path));
        EXPECT_FALSE(found.ok) << path;
        EXPECT_EQ(found.version, -1) << path;
        EXPECT_EQ(found.fileurl, QString()) << path;
    }
    EXPECT_FALSE(client().getServerVersion("file:///etc/hostname").ok);
}

TEST_F(UpdateServer, GoodPackageIsSavedInBlocks)
{
    const QByteArray package = packageBytes(5000);
    Route route;
    route.body = package;
    server.setRoute("/dl/tool.zip", route);
    std::vector<std::pair<qint64, qint64>> progress;
    const DownloadResult result = client().downloadServerVersion(
        server.url("/dl/tool.zip"), dir.path(), signatureOf(package, keys.secret),
        [&](qint64 total, qint64 received) { progress.emplace_back(total, received); });

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.path, QDir(dir.path()).filePath("tool.zip"));
    EXPECT_EQ(readAll(result.path), package);
    // The listing includes hidden files, so a partial file left beside the package would show
    // here.
    EXPECT_EQ(files(), QStringList{"tool.zip"});
    // Progress arrives once per block of up to 1024 bytes, as total and received: four full blocks
    // make 4096, and the last adds 904.
    const std::vector<std::pair<qint64, qint64>> blocks{{5000, 1024}, {5000, 2048}, {5000, 3072}, {5000, 4096}, {5000, 5000}};
    EXPECT_EQ(progress, blocks);
}

TEST_F(UpdateServer, RefusedDownloadsLeaveNoFile)
{
    const QByteArray package = packageBytes(3000);
    const QByteArray good_sign = signatureOf(package, keys.secret);
    QByteArray other = package;
    // One flipped bit gives a genuine signature by the right key, but for different content.
    other[1500] = static_cast<char>(other[1500] ^ 1);
    const QByteArray foreign_sign = signatureOf(package, makePublisherKeys().secret);

    Route plain;
    plain.body = package;
    Route truncated = plain;
    truncated.send = 2000;
    Route no_length = plain;
    no_length.framing = Framing::none;
    Route not_found = plain;
    not_found.status = 404;
    Route stalled = plain;
    stalled.send = 1000;
    // Both this route and the truncated one fall short of 3000 bytes; stalling makes the client
    // run out of time instead.
    stalled.stall = true;
    Route silent = plain;
    silent.no_answer = true;
    Route overrun = plain;
    // The body has 3000 bytes against an announced 2048, so it runs 952 bytes over.
    overrun.framing = Framing::chunked_length;
    overrun.announced = 2048;
    Route too_large = plain;
    // The announced length is one byte over the limit and no body follows, so the refusal has to
    // come from the length, before the stall time runs out.
    too_large.announced = UpdateVersion::MAX_PACKAGE_SIZE + 1;
    too_large.send = 0;
    too_large.stall = true;

    const struct {
        const char *name;
        Route route;
        QByteArray sign;
        DownloadError error;
    } cases[] = {
        {"wrong signature", plain, signatureOf(other, keys.secret), DownloadError::bad_signature},
        {"foreign key", plain, foreign_sign, DownloadError::bad_signature},
        {"missing signature", plain, QByteArray(), DownloadError::no_signature},
        {"truncated", truncated, good_sign, DownloadError::truncated},
        {"no length", no_length, good_sign, DownloadError::no_length},
        {"404", not_found, good_sign, DownloadError::status},
        {"stalled body", stalled, good_sign, DownloadError::stalled},
        {"no answer", silent, good_sign, DownloadError::stalled},
        {"past its length", overrun, good_sign, DownloadError::overrun},
        {"too large", too_large, good_sign, DownloadError::too_large},
    };
    // An earlier package of the same name stays as it was.
    QFile earlier(QDir(dir.path()).filePath("p.zip"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();

    int n = 0;
    for (const auto &c : cases) {
        // Each case has its own path but the same file name, so every download would land on the
        // earlier p.zip. The number is the case's position: the request check after the loop
        // relies on "missing signature" being case 2.
        const QString path = QStringLiteral("/%1/p.zip").arg(n++);
        server.setRoute(path, c.route);
        qint64 most = 0;
        // Only the cases that test the stall get a short stall time, so a slow machine cannot turn another
        // case into a stall.
        const bool stall = c.error == DownloadError::stalled;
        const DownloadResult result = client({5000, stall ? 300 : 5000}).downloadServerVersion(
            server.url(path), dir.path(), c.sign, [&](qint64, qint64 received) { most = received; });
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.path, QString()) << c.name;
        EXPECT_EQ(files(), QStringList{"p.zip"}) << c.name;
        EXPECT_EQ(readAll(earlier.fileName()), "earlier") << c.name;
        EXPECT_LE(most, package.size()) << c.name;
    }
    // A missing signature is known before anything is asked for.
    EXPECT_EQ(server.requests("/2/p.zip"), 0);
}

TEST_F(UpdateServer, OnlyWebAddressesAreFetched)
{
    // The signature has the right size, so the address is what gets refused: two schemes other
    // than HTTP, one address without a host and one without a file name.
    for (const char *address : {"file:///etc/hostname", "ftp://127.0.0.1/p.zip", "http:///p.zip", "http://127.0.0.1/"}) {
        const DownloadResult result = client().downloadServerVersion(address, dir.path(), QByteArray(64, 'x'), {});
        EXPECT_EQ(result.error, DownloadError::address) << address;
    }
    EXPECT_TRUE(files().isEmpty());
}

// A signature is 128 hex digits for 64 bytes. The last two inputs fail separately, one for its
// length and one for digits that are not hex.
TEST(PackageSignature, BuiltInKeyIsAKey)
{
    EXPECT_EQ(publisherPublicKey().size(), PUBLISHER_KEY_SIZE);
    EXPECT_EQ(decodeSignature(QString(128, 'F')), QByteArray(64, char(0xff)));
    EXPECT_EQ(decodeSignature(QString(127, 'F')), QByteArray());
    EXPECT_EQ(decodeSignature(QString(126, 'F') + "zz"), QByteArray());
}

}  // namespace
