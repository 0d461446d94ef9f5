#include "sim/checksums.h"
#include "sim/firmware_image.h"
#include "support/test_process.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using sim::FirmwareImage;

namespace {

// An unreadable file gives an empty result, which the size and content checks in the tests then
// report.
Bytes readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    return Bytes(data.begin(), data.end());
}

// The file must be at least BOOTLOADER_SIZE long, so callers check its size first.
Bytes appOf(const Bytes &file)
{
    return Bytes(file.begin() + FirmwareImage::BOOTLOADER_SIZE, file.end());
}

} // namespace

TEST(FirmwareImage, ShippedFileIsWhatTheToolMakes)
{
    const Bytes file = readFile(FIRMWARE_FILE);
    ASSERT_EQ(file.size(), FirmwareImage::BOOTLOADER_SIZE + FirmwareImage::APP_SIZE);
    // The comparison is byte for byte, so any change to the builder or its versions also needs a
    // newly made file.
    EXPECT_EQ(file, FirmwareImage::buildFile(sim::shippedFirmwareVersions()));
    EXPECT_EQ(FirmwareImage::versions(appOf(file)), (std::vector<int>{2, 10, 3860, 3810}));
}

TEST(FirmwareImage, HeaderChecksRefuseDamagedImages)
{
    const Bytes app = FirmwareImage::buildApp({2, 9, 3860}, 1000);
    EXPECT_EQ(FirmwareImage::versions(app), (std::vector<int>{2, 9, 3860}));
    EXPECT_EQ(FirmwareImage::announcedLength(app), 1000u);
    Bytes flipped = app;
    flipped[500] ^= 0x80;
    // One byte less than the announced 1000 is enough for a refusal.
    Bytes truncated(app.begin(), app.end() - 1);
    Bytes foreign = app;
    foreign[0] = 'X';
    for (const Bytes *bad : {&flipped, &truncated, &foreign})
        EXPECT_EQ(FirmwareImage::versions(*bad), std::nullopt);
    // Without the right first byte the header is not read at all, and the length comes back as 0.
    EXPECT_EQ(FirmwareImage::announcedLength(foreign), 0u);
}

TEST(FirmwareImage, ToolWritesTheFileForTheGivenVersions)
{
    QTemporaryDir dir;
    const QString shipped = dir.filePath("shipped.bin");
    const QString old = dir.filePath("old.bin");
    TestProcess tool;
    tool.start(KESTREL_SIM_EXE, {"--make-firmware", shipped});
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(readFile(shipped), readFile(FIRMWARE_FILE));

    tool.start(KESTREL_SIM_EXE, {"--make-firmware", old, "--firmware-version", "2,9,3860,3810"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0);
    const Bytes file = readFile(old);
    ASSERT_GT(file.size(), FirmwareImage::BOOTLOADER_SIZE);
    EXPECT_EQ(FirmwareImage::versions(appOf(file)), (std::vector<int>{2, 9, 3860, 3810}));
    EXPECT_FALSE(QFile::exists(old + ".tmp"));
}
