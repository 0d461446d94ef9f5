// The host's own firmware-update commands against the simulated bootloader,
// with the shipped firmware file.
#include "kestrel/kestrel2_control.h"
#include "sim/firmware_image.h"
#include "sim/sim_backend.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Drops the bootloader part, because the update commands transfer only the application. An
// unreadable or too short file gives an empty result.
Bytes shippedApplication()
{
    QFile f(FIRMWARE_FILE);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll().mid(static_cast<qsizetype>(sim::FirmwareImage::BOOTLOADER_SIZE));
    return Bytes(data.begin(), data.end());
}

} // namespace

TEST(HostUpdate, OutdatedProgrammerRunsTheShippedFirmwareAfterTheUpdate)
{
    sim::SimOptions options;
    options.firmware_version = {2, 9, 3860, 3810};
    sim::SimProgrammer prog(options);
    Kestrel2Control ctrl(std::make_shared<sim::SimBackend>(prog));
    ASSERT_EQ(ctrl.kestrel.findAndOpen(), OPEN_SUCCESS);
    // Makes sure that the old version 9 is running, so that the 10 at the end can only come from
    // the update.
    ASSERT_EQ(ctrl.normal.checkKestrel()->fw, 9);

    const Bytes app = shippedApplication();
    ASSERT_EQ(app.size(), sim::FirmwareImage::APP_SIZE);
    ASSERT_TRUE(ctrl.update.jumpToBootloader());
    // The jump makes the programmer reappear as a different device, so the old connection is of no
    // more use and the bootloader has to be opened anew.
    ASSERT_TRUE(ctrl.kestrel.findAndOpenBootloader());
    // The installed application is still the old one and does not match the new image.
    EXPECT_EQ(ctrl.update.checkApp(app), KST_APP_CHECK_INVALID);
    ASSERT_TRUE(ctrl.update.eraseApp());
    ASSERT_TRUE(ctrl.update.startDldApp());
    std::size_t last = 0;
    // The callback keeps the latest sent count, which must end at the full image size.
    ASSERT_TRUE(ctrl.update.dldApp(app, [&](std::size_t, std::size_t sent) { last = sent; }));
    EXPECT_EQ(last, app.size());
    EXPECT_EQ(ctrl.update.checkApp(app), KST_APP_CHECK_VALID);
    ASSERT_TRUE(ctrl.update.checkAppAndJumpRun());
    // Starting the application changes the device once more, so it is searched for and opened a
    // third time.
    ASSERT_TRUE(ctrl.kestrel.findAndOpenObjDevice());

    const auto link = ctrl.normal.checkKestrel();
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->hw, 2);
    EXPECT_EQ(link->fw, 10);
    EXPECT_EQ(link->chips, (std::vector<int>{3860, 3810}));
    EXPECT_EQ(link->chip_state, 1);
    EXPECT_DOUBLE_EQ(link->load_current, 12.5);
}
