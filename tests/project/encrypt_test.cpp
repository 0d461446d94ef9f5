/*
 * Exercises the chip encryption settings and the key files behind them. Tests build a key file as
 * text or bytes, load it into an Encrypt object and read the values back through its getters;
 * others use the reading and writing functions directly, or the info block, byte block and
 * dictionary that Encrypt produces. Text files show the keys as they are, while ".bin" files mask
 * them and end with a checksum.
 */
#include "project/encrypt.h"
#include "project/key_file.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const Bytes AES = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const Bytes SWD = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

class KeyFiles : public ::testing::Test {
protected:
    // Opening with WriteOnly truncates, so writing the same name again replaces the content. The
    // QFile closes as the function returns, which flushes the bytes before the caller loads the
    // path.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QTemporaryDir dir;
};

const QByteArray YAML_TEXT = "# chip keys\n"
                             "secure_enable: true\n"
                             "anti_injection_enable: False\n"
                             "encrypt_flash_offset: 0x2000   # from 8K\n"
                             "encrypt_key: '00112233445566778899aabbccddeeff'\n"
                             "debug_protect_enable: true\n"
                             "debug_key: \"1032547698BADCFE\"\n";

TEST_F(KeyFiles, YamlFileLoadsEveryValue)
{
    Encrypt encrypt;
    encrypt.setSelect(true);
    encrypt.setIgn(false);
    ASSERT_TRUE(encrypt.loadFile(write("keys.yaml", YAML_TEXT)));
    EXPECT_TRUE(encrypt.isSelect());
    EXPECT_FALSE(encrypt.getIgn());
    EXPECT_TRUE(encrypt.getSecEn());
    EXPECT_FALSE(encrypt.getAntiEn());
    EXPECT_TRUE(encrypt.getDproEn());
    EXPECT_EQ(encrypt.getOffset(), 0x2000);
    EXPECT_EQ(encrypt.getKey(), AES);
    EXPECT_EQ(encrypt.getDkey(), SWD);
    EXPECT_EQ(encrypt.getAbsPath(), dir.filePath("keys.yaml"));
    EXPECT_GT(encrypt.getMt(), 0.0);
    EXPECT_TRUE(encrypt.isHaveEncrypt());
}

TEST_F(KeyFiles, YamlParameterRules)
{
    struct Case {
        const char *what;
        QByteArray text;
        bool ok;
    };
    // All switches are off and the AES key is empty, so an added empty debug_key line makes it
    // valid. The first line is 21 characters long, newline included, and mid(21) below cuts it off
    // to put another secure_enable in its place.
    const QByteArray noDebugKey = "secure_enable: false\nanti_injection_enable: false\n"
                                  "encrypt_flash_offset: 1\nencrypt_key: ''\n"
                                  "debug_protect_enable: false\n";
    // The failing rows each spoil one thing in a text that otherwise loads. Cutting eeff to ee
    // leaves 30 digits, which counts as no key. The oversized row adds only a comment, so size
    // alone fails it. In the row with later lines 'short' is skipped, and the empty key after it
    // is allowed because secure_enable ends up off.
    const Case cases[] = {
        {"debug_key missing", noDebugKey, false},
        {"empty keys, switches off", noDebugKey + "debug_key: ''\n", true},
        {"empty AES key with secure on",
         "secure_enable: true\n" + noDebugKey.mid(21) + "debug_key: ''\n", false},
        {"offset not hex", QByteArray(YAML_TEXT).replace("0x2000", "0x2G00"), false},
        {"offset without colon only", QByteArray(YAML_TEXT).replace("offset: 0x2000", "offset 0x2000"),
         false},
        {"key of wrong length is not present", QByteArray(YAML_TEXT).replace("eeff'", "ee'"), false},
        {"debug key with a non-hex digit", QByteArray(YAML_TEXT).replace("FE\"", "FG\""), false},
        {"later valid line wins", YAML_TEXT + "encrypt_key: 'short'\nencrypt_key: ''\nsecure_enable: no\n",
         true},
        {"not UTF-8", QByteArray(YAML_TEXT).append("\xff\xfe"), false},
        {"oversized", YAML_TEXT + QByteArray(KEY_FILE_MAX_SIZE, '#'), false},
    };
    for (const Case &c : cases) {
        Encrypt encrypt;
        encrypt.setSelect(true);
        encrypt.setEnable(true);
        EXPECT_EQ(encrypt.loadFile(write("case.yaml", c.text)), c.ok) << c.what;
        // A failed load leaves nothing behind: even the selection and enable flags set above
        // return to their defaults.
        if (!c.ok) {
            EXPECT_EQ(encrypt, Encrypt()) << c.what;
        }
    }

    Encrypt last;
    ASSERT_TRUE(last.loadFile(write("last.yaml", cases[7].text)));
    EXPECT_TRUE(last.getKey().empty());
    EXPECT_FALSE(last.getSecEn());

    // Encrypting a chip cannot be undone: a comment must not switch it on.
    Encrypt commented;
    ASSERT_TRUE(commented.loadFile(
        write("commented.yaml", QByteArray(noDebugKey).replace("secure_enable: false", "secure_enable: false  # true encrypts")
                                    + "debug_key: ''\n")));
    EXPECT_FALSE(commented.getSecEn());
}

TEST_F(KeyFiles, UnchangedFileIsNotReadAgain)
{
    const QString path = write("keys.yaml", YAML_TEXT);
    Encrypt encrypt;
    ASSERT_TRUE(encrypt.loadFile(path));
    // Putting this time back after the rewrite hides it, although the content and even the length
    // differ: loadFile then succeeds and keeps the AES key it had.
    const QDateTime time = QFileInfo(path).lastModified();
    write("keys.yaml", "garbage");
    {
        QFile file(path);
        // ReadWrite opens without truncating, and setFileTime needs an open file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(encrypt.loadFile(path));
    EXPECT_EQ(encrypt.getKey(), AES);

    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Moving the time by five seconds makes the same garbage be read, which fails and clears
        // the key from the earlier load.
        ASSERT_TRUE(file.setFileTime(time.addSecs(5), QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(encrypt.loadFile(path));
    EXPECT_TRUE(encrypt.getKey().empty());
}

// A ".bin" file built by hand from its format: keys swapped by halves after
// masking, checksum over every byte before the marker.
QByteArray handBin(const QString &crcFormat, bool tamper = false, bool upper = false)
{
    // Pads the key to 16 bytes, masks even and odd positions each with their own constant, then
    // swaps the two groups of 16 hex digits. For the eight-byte SWD the masked padding therefore
    // comes first and the key itself second.
    auto obscured = [](Bytes plain) {
        plain.resize(16, 0);
        for (std::size_t i = 0; i < 16; ++i)
            plain[i] ^= i % 2 ? KEY_BIN_MASK_ODD : KEY_BIN_MASK_EVEN;
        QByteArray hex = QByteArray(reinterpret_cast<const char *>(plain.data()), 16).toHex();
        return hex.mid(16) + hex.left(16);
    };
    QByteArray body = "secure_enable: true\r\nanti_injection_enable: true\r\n"
                      "encrypt_flash_offset: 0x10\r\nencrypt_key: '"
        + obscured(AES) + "'\r\ndebug_protect_enable: true\r\ndebug_key: '" + obscured(SWD) + "'\r\n";
    // The cast below keeps a byte above 0x7F from counting as negative where char is signed.
    // Whatever is appended to body later must be added to sum as well.
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<unsigned char>(c);
    // A comment that makes the checksum hold letter digits, so their case matters.
    body += "#";
    sum += '#';
    while (!QString::number(sum, 16).contains(QRegularExpression("[a-f]"))) {
        body += "x";
        sum += 'x';
    }
    body += "\n";
    sum += '\n';
    if (tamper) {
        // One key digit: the file still parses, only the checksum can tell.
        const int at = static_cast<int>(body.indexOf("encrypt_key: '") + 14);
        // The search string is 14 characters long, so this is the first key digit. A 1 becomes 0
        // and any other digit becomes 1, so the byte always changes, while sum still belongs to
        // the old text.
        body[at] = body[at] == '1' ? '0' : '1';
    }
    const QString digits = QString::number(sum, 16);
    return body + "check_info:\n  crc: " + crcFormat.arg(upper ? digits.toUpper() : digits).toLatin1()
        + "\n";
}

TEST_F(KeyFiles, HandBuiltBinFileLoads)
{
    for (const QString format : {"'0x%1'", "\"%1\""}) {
        Encrypt encrypt;
        ASSERT_TRUE(encrypt.loadFile(write("keys.bin", handBin(format)))) << format.toStdString();
        EXPECT_EQ(encrypt.getKey(), AES);
        EXPECT_EQ(encrypt.getDkey(), SWD);
        EXPECT_EQ(encrypt.getOffset(), 0x10);
        EXPECT_TRUE(encrypt.getAntiEn());
    }
    EXPECT_TRUE(parseBinKeyFile(handBin("'0x%1'", false, true)));
    EXPECT_TRUE(parseBinKeyFile(handBin("'%1'", false, true)));
}

TEST_F(KeyFiles, DamagedBinFileFails)
{
    const QByteArray good = handBin("'%1'");
    struct Case {
        const char *what;
        QByteArray content;
    };
    // The first row changes a key digit after the sum was taken, and the second cuts the file off
    // at the marker. YAML_TEXT loads from a .yaml file but is refused under this name.
    const Case cases[] = {
        {"changed byte before marker", handBin("'%1'", true)},
        {"no marker", good.left(good.indexOf("check_info"))},
        {"no crc", QByteArray(good).replace("crc:", "sum:")},
        {"no quotes", QByteArray(good).replace('\'', ' ')},
        {"crc not hex", QByteArray(good).replace("crc: '", "crc: 'z")},
        {"not UTF-8", "\xc3(" + good},
        {"plain yaml keys", YAML_TEXT + "check_info:\n crc: '0'\n"},
    };
    for (const Case &c : cases) {
        Encrypt encrypt;
        EXPECT_FALSE(encrypt.loadFile(write("keys.BIN", c.content))) << c.what;
    }
}

TEST_F(KeyFiles, MadeFilesReadBack)
{
    const KeyFileParams cases[] = {
        {true, true, 0x1000, AES, true, SWD},
        {true, false, 0, AES, false, {}},
        {false, true, 0xFFFFFF, {}, true, SWD},
    };
    for (const KeyFileParams &params : cases) {
        for (const QString name : {"made.yaml", "made.bin"}) {
            const QString path = dir.filePath(name);
            ASSERT_TRUE(writeKeyFile(path, params));
            const auto read = name.endsWith(".yaml") ? readYamlKeyFile(path) : readBinKeyFile(path);
            ASSERT_TRUE(read) << name.toStdString();
            EXPECT_EQ(*read, params) << name.toStdString();
        }
    }
    const QByteArray bin = makeBinKeyFile(cases[0]);
    EXPECT_FALSE(bin.contains("00112233445566778899aabbccddeeff"));
    EXPECT_TRUE(makeYamlKeyFile(cases[0]).contains("00112233445566778899aabbccddeeff"));
}

TEST_F(KeyFiles, OffsetBeyondThreeBytesFails)
{
    // 0x1000000 is one more than three bytes can hold. Empty keys with the switches off are valid,
    // so the offset alone causes the failure.
    const KeyFileParams params{false, false, 0x1000000, {}, false, {}};
    Encrypt encrypt;
    EXPECT_FALSE(encrypt.loadFile(write("wide.yaml", makeYamlKeyFile(params))));
}

TEST(Encrypt, InfoBlockReversesTheAesKey)
{
    Encrypt encrypt;
    // Layout of the 28 bytes: the AES key at 0 to 15, the debug key at 16 to 23, the offset at 24
    // to 26 with the low byte first, and the flags at 27.
    Bytes none(28, 0);
    none[24] = 1;     // default offset
    none[27] = 0x08;  // ignore encrypted chips
    EXPECT_EQ(encrypt.getInfo(), none);

    ASSERT_TRUE(encrypt.setKey(AES));
    ASSERT_TRUE(encrypt.setDkey(SWD));
    ASSERT_TRUE(encrypt.setOffset(0x123456));
    encrypt.setSecEn(true);
    encrypt.setDproEn(true);
    encrypt.setIgn(false);
    Bytes expected(AES.rbegin(), AES.rend());
    expected.insert(expected.end(), SWD.begin(), SWD.end());
    // 0x123456 is stored as 56 34 12. Secure and debug protection together give the flag byte
    // 0x05, and the default 0x08 is gone because the ignore flag was cleared.
    expected.insert(expected.end(), {0x56, 0x34, 0x12, 0x05});
    EXPECT_EQ(encrypt.getInfo(), expected);
}

TEST(Encrypt, SettersTakeOnlyExactKeys)
{
    Encrypt encrypt;
    EXPECT_FALSE(encrypt.setKey(Bytes(15, 1)));
    EXPECT_FALSE(encrypt.setDkey(Bytes(16, 1)));
    EXPECT_FALSE(encrypt.setKeyHex("00112233445566778899aabbccddeeXX"));
    EXPECT_TRUE(encrypt.setKeyHex("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(encrypt.getKey(), AES);
    EXPECT_TRUE(encrypt.setDkeyHex(""));
    EXPECT_FALSE(encrypt.setOffset(-1));
}

TEST(Encrypt, ByteBlockRoundTripDropsKeysOfOtherLengths)
{
    Encrypt encrypt;
    encrypt.setSelect(true);
    encrypt.setEnable(true);
    encrypt.setKey(AES);
    encrypt.setDproEn(true);
    encrypt.setOffset(0x4000);
    encrypt.setIgn(false);
    const Bytes block = encrypt.getEncryptBytes();
    // Two bytes for selection and enable, three switches, four bytes of offset, then each key
    // behind a length byte, 16 for AES and 0 for the missing debug key, and the ignore flag: 28 in
    // all.
    ASSERT_EQ(block.size(), 2 + 3 + 4 + 1 + 16 + 1 + 0 + 1u);

    Encrypt read;
    const BlockRead result = read.setBytesEncrypt(block);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.used, block.size());
    EXPECT_EQ(read.getKey(), AES);
    EXPECT_TRUE(read.getDkey().empty());
    EXPECT_EQ(read.getOffset(), 0x4000);
    EXPECT_TRUE(read.getDproEn());
    EXPECT_FALSE(read.getIgn());

    for (std::size_t n = 0; n < block.size(); ++n)
        EXPECT_FALSE(read.setBytesEncrypt(Bytes(block.begin(), block.begin() + n)).ok) << n;

    // The tenth byte gives the AES key a length of 3. The block is still well formed and reads
    // successfully, but the three bytes are dropped and no key remains.
    const Bytes oddKey{1, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0xA, 0xB, 0xC, 0, 1};
    EXPECT_TRUE(read.setBytesEncrypt(oddKey).ok);
    EXPECT_FALSE(read.isHaveEncrypt());

    Encrypt off;
    EXPECT_EQ(off.getEncryptBytes(), (Bytes{0, 0}));
}

TEST_F(KeyFiles, DictionaryReloadsTheKeyFile)
{
    Encrypt encrypt;
    encrypt.setSelect(true);
    encrypt.setEnable(true);
    ASSERT_TRUE(encrypt.loadFile(write("keys.yaml", YAML_TEXT)));
    encrypt.setIgn(false);
    // The dictionary stores the file path and not the key, so keys.yaml must still exist when
    // setDictEncrypt loads it again.
    const ProjectDict dict = encrypt.getEncryptDict();
    EXPECT_FALSE(dict.dump().find("00112233") != std::string::npos);

    Encrypt read;
    EXPECT_TRUE(read.setDictEncrypt(dict));
    EXPECT_EQ(read.getKey(), AES);
    EXPECT_TRUE(read.isSelect());
    EXPECT_FALSE(read.getIgn());  // a stored false is kept
    ProjectDict ignoring = dict;
    ignoring["hv_ignore"] = true;
    EXPECT_TRUE(read.setDictEncrypt(ignoring));
    EXPECT_TRUE(read.getIgn());
    Encrypt unsaid;
    unsaid.setIgn(false);
    ProjectDict without = dict;
    without.erase("hv_ignore");
    EXPECT_TRUE(unsaid.setDictEncrypt(without));
    EXPECT_FALSE(unsaid.getIgn());  // no key: the value stays

    // An empty path is a valid entry meaning no key file: the call succeeds but switches the
    // object off and drops its key. Without the entry the call fails.
    ProjectDict noFile = dict;
    noFile["file"] = "";
    EXPECT_TRUE(read.setDictEncrypt(noFile));
    EXPECT_FALSE(read.isSelect());
    EXPECT_FALSE(read.isEnable());
    EXPECT_FALSE(read.isHaveEncrypt());

    ProjectDict missing = dict;
    missing.erase("file");
    EXPECT_FALSE(read.setDictEncrypt(missing));
}

} // namespace
