/*
 * Follows an update offer from the server's text reply to the saved package. Some suites work on
 * text alone: finding a key's value, the canonical text that gets signed, file names, and the
 * error that each defective reply gives. The UpdateServer tests run queries and downloads against
 * a loopback server whose routes can be told to misbehave, then compare the error, the target
 * directory and the number of requests. Both fixtures make a fresh key pair for each test, so a
 * reply passes only when it is signed and read with keys of the same pair.
 */
#include "update/loopback_http_server.h"
#include "update/package_files.h"
#include "update/package_signature.h"
#include "update/signed_offer.h"
#include "update/update_version.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using Route = LoopbackHttpServer::Route;
using Framing = Route::Framing;

const QString VERSION_PATH = QStringLiteral("/software/version.php");

QByteArray packageBytes(int size)
{
    QByteArray bytes(size, '\0');
    // The term i / 251 keeps blocks of 1024 bytes apart. Since 7 * 1024 is a multiple of 256, i *
    // 7 alone would repeat in every block; with the term, byte 0 is 0 and byte 1024 is 4. A block
    // that is lost, doubled or out of order therefore changes the content.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// The reply with the line of key replaced by line (removed when empty).
QByteArray withLine(const QByteArray &reply, const QByteArray &key, const QByteArray &line)
{
    QList<QByteArray> lines = reply.split('\n');
    // The '=' belongs to the match, so replacing version leaves version_name alone.
    for (QByteArray &each : lines)
        if (each.startsWith(key + '='))
            each = line;
    // Besides the emptied lines this drops the empty piece that split leaves after a closing
    // newline, so the result ends in exactly one newline.
    lines.removeAll(QByteArray());
    return lines.join('\n') + '\n';
}

TEST(ServerReply, FindImageValueTakesWholeKeys)
{
    // The key is what stands before the first '=', without surrounding spaces and compared with
    // case; a later '=' belongs to the value. An empty value still counts as found, which is why
    // found and value are checked separately.
    const struct {
        const char *line;
        const char *key;
        bool found;
        const char *value;
    } cases[] = {
        {"version=9000", "version", true, "9000"},
        {"  version =  9000 \r", "version", true, "9000"},
        {"version=", "version", true, ""},
        {"fileurl=http://h/a.zip?x=1", "fileurl", true, "http://h/a.zip?x=1"},
        {"xversion:1 = 5", "version", false, ""},
        {"designer=abc", "sign", false, ""},
        {"sign_old=abc", "sign", false, ""},
        {"version", "version", false, ""},
        {"=version", "version", false, ""},
        {"Version=9000", "version", false, ""},
    };
    for (const auto &c : cases) {
        const auto [found, value] = UpdateVersion::findImageValue(c.line, c.key);
        EXPECT_EQ(found, c.found) << c.line;
        EXPECT_EQ(value, QString(c.value)) << c.line;
    }
}

TEST(ServerReply, CanonicalTextIsTheDocumentedFormat)
{
    // describe turns version 9000 into V0.0.009: 9000 / 1000 is 9, padded to three digits. It also
    // fills in the platform of the running machine, so the platform is set by hand to keep the
    // expected text the same everywhere.
    UpdateManifest manifest = describe("abc", "vkr38xx-dld-0.0.9.zip");
    manifest.platform = "linux-x86_64";
    // signedReply signs exactly this text, so a change in the order, a key or the last newline
    // makes signatures over the former text fail. The digest is the well-known SHA-256 value of
    // "abc".
    EXPECT_EQ(manifest.canonicalText(),
              "vkr38xx-update-manifest 1\n"
              "product=VKR386xDldTool\n"
              "version=9000\n"
              "version_name=vkr38xx download tool V0.0.009\n"
              "platform=linux-x86_64\n"
              "run_mode=2\n"
              "file_name=vkr38xx-dld-0.0.9.zip\n"
              "file_size=3\n"
              "file_sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

TEST(ServerReply, PlainFileNames)
{
    for (const char *name : {"tool V0.0.9.zip", "vkr38xx-dld-0.0.9.zip", "a.ZIP"})
        EXPECT_TRUE(isPackageFileName(name)) << name;
    // Refused are an empty stem, a leading dot, the path separators of both systems, a colon, a
    // trailing space, a line break and any ending other than zip. A line break would also add a
    // line to the canonical text.
    for (const char *name : {"", ".zip", ".bashrc.zip", "../x.zip", "a/b.zip", "a\\b.zip", "c:b.zip", "a.zip ",
                             "a\nb.zip", "vkr38xx-dld", "vkr38xx-dld.AppImage"})
        EXPECT_FALSE(isPackageFileName(name)) << name;
}

class SignedReply : public ::testing::Test {
protected:
    void SetUp() override
    {
        keys = makePublisherKeys();
        ASSERT_EQ(keys.public_key.size(), PUBLISHER_KEY_SIZE);
    }
    // An empty secret stands for the fixture's own key. Another secret gives a reply that is well
    // formed but does not verify against keys.public_key.
    QByteArray reply(const UpdateManifest &manifest, const QByteArray &secret = {}) const
    {
        return signedReply(manifest, "http://h/dl/tool-0.0.9.zip", secret.isEmpty() ? keys.secret : secret);
    }
    ServerVersion read(const QByteArray &text) const
    {
        return UpdateVersion::readServerReply(QString::fromUtf8(text), keys.public_key);
    }

    PublisherKeys keys;
    // Describing a package needs no key; the signature is made in reply(), after SetUp has filled
    // keys.
    const UpdateManifest genuine = describe(packageBytes(3000), "tool-0.0.9.zip");
};

TEST_F(SignedReply, GenuineReplyInAnyOrder)
{
    const QByteArray text = reply(genuine);
    QList<QByteArray> lines = text.split('\n');
    // Reversed and with other line ends, the received bytes are no longer in the signed form. The
    // offer can pass only if its values are put back into canonical order before the signature is
    // checked. The added name line is an unknown key and must not matter.
    std::reverse(lines.begin(), lines.end());
    const QByteArray reversed_crlf = "name=x\r\n" + lines.join("\r\n");
    for (const QByteArray &each : {text, reversed_crlf}) {
        const ServerVersion offer = read(each);
        ASSERT_TRUE(offer.ok) << each.toStdString();
        EXPECT_EQ(offer.version, 9000);
        EXPECT_EQ(offer.fileurl, "http://h/dl/tool-0.0.9.zip");
        EXPECT_EQ(offer.manifest.file_name, "tool-0.0.9.zip");
        EXPECT_EQ(offer.manifest.file_size, 3000);
        EXPECT_EQ(offer.manifest.sha256, genuine.sha256);
        EXPECT_EQ(offer.manifest.version_name, "vkr38xx download tool V0.0.009");
    }
}

TEST_F(SignedReply, RefusedRepliesNameTheirReason)
{
    const QByteArray text = reply(genuine);
    // This takes everything from the first "sign=" to the end of the reply, so it is a single line
    // only while versionReply puts the signature last.
    const QByteArray sign_line = text.mid(text.indexOf("sign=")).trimmed();
    // The product and platform are changed before signing, so these signatures are valid and the
    // refusal has to come from comparing the values themselves.
    UpdateManifest other_product = genuine;
    other_product.product = "VKR999xDldTool";
    UpdateManifest other_platform = genuine;
    other_platform.platform = "windows-x86_64";
    // The signature is made over version=7000 and the version line is rewritten to 99999
    // afterwards, so an old signed package cannot be announced as a new one.
    UpdateManifest older = genuine;
    older.version = 7000;
    const struct {
        const char *name;
        QByteArray text;
        UpdateError error;
    } cases[] = {
        {"no version", withLine(text, "version", {}), UpdateError::reply_incomplete},
        {"no fileurl", withLine(text, "fileurl", {}), UpdateError::reply_incomplete},
        {"version and fileurl on one line",
         withLine(withLine(text, "fileurl", {}), "version", "version=9000 fileurl=http://h/p.zip"),
         UpdateError::reply_incomplete},
        {"no signature", withLine(text, "sign", {}), UpdateError::no_signature},
        // Only a whole key counts: a key that ends in "sign" is another key.
        {"designer line", withLine(text, "sign", "design" + sign_line), UpdateError::no_signature},
        {"no digest", withLine(text, "file_sha256", {}), UpdateError::manifest_incomplete},
        {"size not a number", withLine(text, "file_size", "file_size=3k"), UpdateError::manifest_incomplete},
        {"hidden file name", withLine(text, "file_name", "file_name=.bashrc"), UpdateError::manifest_incomplete},
        {"another file name", withLine(text, "file_name", "file_name=vkr38xx-dld.zip"), UpdateError::bad_signature},
        {"older signed version announced as newer", withLine(reply(older), "version", "version=99999"),
         UpdateError::bad_signature},
        {"other size", withLine(text, "file_size", "file_size=3001"), UpdateError::bad_signature},
        {"foreign key", reply(genuine, makePublisherKeys().secret), UpdateError::bad_signature},
        {"another product", reply(other_product), UpdateError::wrong_product},
        {"another platform", reply(other_platform), UpdateError::wrong_platform},
    };
    for (const auto &c : cases) {
        const ServerVersion offer = read(c.text);
        EXPECT_FALSE(offer.ok) << c.name;
        EXPECT_EQ(offer.problem.error, c.error) << c.name;
        // A refused offer carries neither a version nor an address, so a caller that overlooks ok
        // still has nothing to act on.
        EXPECT_EQ(offer.version, -1) << c.name;
        EXPECT_EQ(offer.fileurl, QString()) << c.name;
    }
}

TEST_F(SignedReply, FirstNumericVersionAndFirstSignatureCount)
{
    const QByteArray text = reply(genuine);
    // A fileurl that holds "version=" is no version line.
    const QByteArray early_url = "fileurl=http://h/get?version=9\n" + withLine(text, "fileurl", {});
    // Reading 9 here would mean that the address was searched for the key.
    EXPECT_EQ(read(early_url).version, 9000);
    EXPECT_EQ(read(early_url).fileurl, "http://h/get?version=9");
    // Neither added line may spoil the reply: "new" is no number and "abc" is too short for
    // decodeSignature, so the genuine lines after them count.
    EXPECT_TRUE(read("version=new\nsign=abc\n" + text).ok);
}

class UpdateServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        keys = makePublisherKeys();
    }

    UpdateVersion client(UpdateTimeouts timeouts = {2000, 2000}) const { return UpdateVersion(keys.public_key, timeouts); }

    // The offer of package at path, as the server describes it.
    ServerVersion offer(const QByteArray &package, const QString &path, const QString &file_name = "p.zip")
    {
        // The address is not part of the canonical text. What ties a download to this package is
        // the signed size and digest, so a test can pick any route.
        return UpdateVersion::readServerReply(signedReply(describe(package, file_name), server.url(path), keys.secret),
                                              keys.public_key);
    }

    LoopbackHttpServer server;
    QTemporaryDir dir;
    PublisherKeys keys;
};

TEST_F(UpdateServer, QueryReadsTheReply)
{
    Route reply;
    reply.body = signedReply(describe("abc", "p.zip"), "http://127.0.0.1/p.zip", keys.secret);
    server.setRoute(VERSION_PATH, reply);
    // The route is set without the query string, so the server has to match and count requests by
    // path alone.
    const ServerVersion found = client().getServerVersion(server.url(VERSION_PATH) + "?api=1&name=VKR386xDldTool&ini=1");
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(found.version, 9000);
    EXPECT_EQ(found.fileurl, "http://127.0.0.1/p.zip");
    EXPECT_EQ(server.requests(VERSION_PATH), 1);
}

TEST_F(UpdateServer, QueryFailuresNameTheirReason)
{
    Route unsigned_reply;
    unsigned_reply.body = "version=9000\nfileurl=http://h/p.zip\n";
    Route not_found;
    not_found.status = 404;
    Route silent;
    silent.no_answer = true;
    Route huge;
    // The first two lines match the unsigned reply, which gives no_signature. The padding takes
    // the body past MAX_REPLY_SIZE, and that must be reported as reply_incomplete instead.
    huge.body = "version=9000\nfileurl=http://h/p.zip\n" + QByteArray(UpdateVersion::MAX_REPLY_SIZE, 'x');
    const struct {
        const char *path;
        Route route;
        UpdateError error;
        int status;
    } cases[] = {
        {"/unsigned", unsigned_reply, UpdateError::no_signature, 0},
        {"/not_found", not_found, UpdateError::status, 404},
        {"/silent", silent, UpdateError::timed_out, 0},
        {"/huge", huge, UpdateError::reply_incomplete, 0},
    };
    for (const auto &c : cases) {
        server.setRoute(c.path, c.route);
        const ServerVersion found = client({300, 300}).getServerVersion(server.url(c.path));
        EXPECT_FALSE(found.ok) << c.path;
        EXPECT_EQ(found.problem.error, c.error) << c.path;
        EXPECT_EQ(found.problem.status, c.status) << c.path;
    }
    EXPECT_EQ(client().getServerVersion("file:///etc/hostname").problem.error, UpdateError::address);
}

TEST_F(UpdateServer, GoodPackageIsSavedInBlocksUnderTheDescribedName)
{
    const QByteArray package = packageBytes(5000);
    Route route;
    route.body = package;
    // The address's last part is not what the file is called.
    server.setRoute("/dl/.bashrc", route);
    std::vector<std::pair<qint64, qint64>> progress;
    const DownloadResult result = client().downloadServerVersion(
        offer(package, "/dl/.bashrc", "tool.zip"), dir.path(), "tool.zip",
        [&](qint64 total, qint64 received) { progress.emplace_back(total, received); });

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.path, QDir(dir.path()).filePath("tool.zip"));
    EXPECT_EQ(readAll(result.path), package);
    // Nothing but the finished package may remain, so any working file has to be gone by the time
    // the call returns.
    EXPECT_EQ(treeOf(dir.path()), QStringList{"tool.zip"});
    // Progress is reported once per block as the total and the bytes received so far: four blocks
    // of 1024 make 4096, and the last 904 bytes reach 5000.
    const std::vector<std::pair<qint64, qint64>> blocks{{5000, 1024}, {5000, 2048}, {5000, 3072}, {5000, 4096}, {5000, 5000}};
    EXPECT_EQ(progress, blocks);
}

TEST_F(UpdateServer, TakenNamesGetASuffixAndStayAsTheyWere)
{
    const QByteArray package = packageBytes(2000);
    Route route;
    route.body = package;
    server.setRoute("/p.zip", route);
    // The directory exists but target in it does not, so p_1.zip becomes a dangling link.
    // QFile::exists follows links and would call that name free; the link itself has to count as
    // taken.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    QFile earlier(dir.filePath("p.zip"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    // A link of the next name is never written through.
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/target"), dir.filePath("p_1.zip")));

    const DownloadResult result = client().downloadServerVersion(offer(package, "/p.zip"), dir.path(), "p.zip", {});
    ASSERT_TRUE(result.ok);
    // With a file at p.zip and a link at p_1.zip, 2 is the first free number. The suffix goes
    // before the ending, so the name still ends in .zip.
    EXPECT_EQ(result.path, dir.filePath("p_2.zip"));
    EXPECT_EQ(readAll(result.path), package);
    EXPECT_EQ(readAll(earlier.fileName()), "earlier");
    EXPECT_EQ(treeOf(dir.path()), QStringList({"elsewhere/", "p.zip", "p_1.zip", "p_2.zip"}));
}

TEST_F(UpdateServer, RefusedDownloadsLeaveNoFile)
{
    const QByteArray package = packageBytes(3000);
    QByteArray altered = package;
    // One flipped bit leaves the size at 3000, so only the digest can tell the difference.
    altered[1500] = static_cast<char>(altered[1500] ^ 1);

    Route plain;
    plain.body = package;
    Route other_bytes = plain;
    other_bytes.body = altered;
    Route longer = plain;
    longer.body = package + "x";
    Route truncated = plain;
    // Sends 2000 of the 3000 bytes and ends, which must be reported as truncated. The stalled
    // route below sends 1000 and then goes quiet, so only a time limit can end that download.
    truncated.send = 2000;
    Route no_length = plain;
    no_length.framing = Framing::none;
    Route not_found = plain;
    not_found.status = 404;
    Route stalled = plain;
    stalled.send = 1000;
    stalled.stall = true;
    Route silent = plain;
    silent.no_answer = true;
    Route overrun = plain;
    overrun.framing = Framing::chunked_length;
    overrun.body = package + "more";
    // The announced length agrees with the manifest while the body is four bytes longer, so the
    // excess shows only while the data arrives.
    overrun.announced = package.size();
    // Never quiet long enough for the stall timer, far too slow for the size.
    Route drip = plain;
    // 3000 bytes in pieces of 100 every 20 ms take about 600 ms. Each gap is far below the stall
    // limit of 2000 in this case, so only the deadline can end the download.
    drip.drip_bytes = 100;
    drip.drip_ms = 20;

    // A server that does not answer a download counts as stalled, whereas a query ends as
    // timed_out. The second limit is the one for silence: 300 in the two cases that must reach it,
    // and larger in the others so that it does not fire first.
    const struct {
        const char *name;
        Route route;
        UpdateError error;
        UpdateTimeouts timeouts;
    } cases[] = {
        {"other bytes of the same size", other_bytes, UpdateError::hash_mismatch, {5000, 5000}},
        {"other size", longer, UpdateError::size_mismatch, {5000, 5000}},
        {"past its length", overrun, UpdateError::size_mismatch, {5000, 5000}},
        {"truncated", truncated, UpdateError::truncated, {5000, 5000}},
        {"no length", no_length, UpdateError::no_length, {5000, 5000}},
        {"404", not_found, UpdateError::status, {5000, 5000}},
        {"stalled body", stalled, UpdateError::stalled, {5000, 300}},
        {"no answer", silent, UpdateError::stalled, {5000, 300}},
        {"slow drip", drip, UpdateError::deadline, {5000, 2000, 100000, 100}},
    };
    // An earlier package of the same name stays as it was.
    QFile earlier(dir.filePath("p.zip"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();

    int n = 0;
    for (const auto &c : cases) {
        // Each case gets its own path, /0/p.zip, /1/p.zip and so on, so no case can be served the
        // route of another.
        const QString path = QStringLiteral("/%1/p.zip").arg(n++);
        server.setRoute(path, c.route);
        qint64 most = 0;
        const DownloadResult result = client(c.timeouts).downloadServerVersion(
            offer(package, path), dir.path(), "p.zip", [&](qint64, qint64 received) { most = received; });
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.problem.error, c.error) << c.name;
        EXPECT_EQ(result.path, QString()) << c.name;
        // A refused download may leave neither a partial file nor a p_1.zip beside the earlier
        // package.
        EXPECT_EQ(treeOf(dir.path()), QStringList{"p.zip"}) << c.name;
        EXPECT_EQ(readAll(earlier.fileName()), "earlier") << c.name;
        // most is the last count reported, or 0 if there was none. Even the overrun, which sends
        // 3004 bytes, must not report more than the 3000 described.
        EXPECT_LE(most, package.size()) << c.name;
        if (c.error == UpdateError::status) {
            EXPECT_EQ(result.problem.status, 404);
        }
    }
}

TEST_F(UpdateServer, OnlyVerifiedOffersOfWebAddressesAreFetched)
{
    Route route;
    route.body = "abc";
    server.setRoute("/p.zip", route);
    // forged keeps ok and its signature, but its canonical text now says 4 bytes. The download
    // must therefore check the signature again instead of relying on ok.
    ServerVersion forged = offer("abc", "/p.zip");
    forged.manifest.file_size = 4;  // changed after the check
    ServerVersion unsigned_offer = offer("abc", "/p.zip");
    unsigned_offer.sign.clear();
    const struct {
        const char *name;
        ServerVersion offer;
        UpdateError error;
    } cases[] = {
        {"not checked", ServerVersion{}, UpdateError::no_signature},
        {"refused", ServerVersion::refused(UpdateError::wrong_product), UpdateError::wrong_product},
        {"changed after the check", forged, UpdateError::bad_signature},
        {"signature dropped", unsigned_offer, UpdateError::no_signature},
    };
    for (const auto &c : cases)
        EXPECT_EQ(client().downloadServerVersion(c.offer, dir.path(), "p.zip", {}).problem.error, c.error) << c.name;
    // The route would have served the package, so a count of 0 shows that the refusals came before
    // any request.
    EXPECT_EQ(server.requests("/p.zip"), 0);
    // Changing fileurl does not break the signature, so these offers still verify and the address
    // itself has to be refused. The last one is http but names no host.
    for (const char *address : {"file:///etc/hostname", "ftp://127.0.0.1/p.zip", "http:///p.zip"}) {
        ServerVersion elsewhere = offer("abc", "/p.zip");
        elsewhere.fileurl = address;
        EXPECT_EQ(client().downloadServerVersion(elsewhere, dir.path(), "p.zip", {}).problem.error, UpdateError::address)
            << address;
    }
    // The offer is good here; the name to save under is a separate argument and must not lead out
    // of the directory.
    EXPECT_EQ(client().downloadServerVersion(offer("abc", "/p.zip"), dir.path(), "../p.zip", {}).problem.error,
              UpdateError::file);
    EXPECT_TRUE(treeOf(dir.path()).isEmpty());
}

TEST(PackageSignature, BuiltInKeyIsAKey)
{
    EXPECT_EQ(publisherPublicKey().size(), PUBLISHER_KEY_SIZE);
    // 128 hex digits make 64 bytes. An odd count and letters that are not hex digits must give an
    // empty result: QByteArray::fromHex alone would skip the "zz" and return 63 bytes.
    EXPECT_EQ(decodeSignature(QString(128, 'F')), QByteArray(64, char(0xff)));
    EXPECT_EQ(decodeSignature(QString(127, 'F')), QByteArray());
    EXPECT_EQ(decodeSignature(QString(126, 'F') + "zz"), QByteArray());
}

}  // namespace
