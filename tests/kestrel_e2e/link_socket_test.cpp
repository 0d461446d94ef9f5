#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include <QTemporaryDir>

#include "kestrel/hid_backend_registry.h"
#include "kestrel_e2e/e2e_support.h"
#include "support/test_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// A kestrel-sim process at device time serving one programmer on a socket in a fresh directory.
class SimProcess {
public:
    explicit SimProcess(const std::string &socket_path)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(KESTREL_SIM_EXE),
                       {QStringLiteral("--socket"), QString::fromStdString(socket_path), QStringLiteral("--report-delay"),
                        QStringLiteral("0"), QStringLiteral("--time-scale"), QStringLiteral("1")});
        started_ = process_.waitForStarted(5000);
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool started() const { return started_; }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(5000);
    }

private:
    TestProcess process_;
    bool started_ = false;
};

class LinkSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(process.started());
        registry->addLinkSocket(socket_path);
        // The process needs a moment to listen.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // Opening fails until the socket accepts connections, so a failure here means retry until
        // the deadline.
        while (ctrl.kestrel.findAndOpen() != OPEN_SUCCESS) {
            ASSERT_LT(Clock::now(), deadline) << "kestrel-sim did not come up";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The order of these members matters: the path needs the directory, the process needs the path
    // and the control needs the registry. Destruction runs backwards, so the control goes before
    // the process is stopped and the directory goes last.
    QTemporaryDir dir;
    std::string socket_path = dir.filePath("kestrel.sock").toStdString();
    SimProcess process{socket_path};
    std::shared_ptr<HidBackendRegistry> registry = std::make_shared<HidBackendRegistry>(nullptr);
    Kestrel2Control ctrl{registry};
};

TEST_F(LinkSocketTest, DownloadsThroughTheSocketAndReadsTheChipBack)
{
    const auto link = ctrl.normal.checkKestrel({0x15});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->fw, 10);
    EXPECT_EQ(link->chip_state, 1);

    const std::vector<TestProgram> programs{{0x000000, pattern(0x1400, 1)}, {0x008000, pattern(0x0600, 2)}};
    ASSERT_TRUE(storeProject(ctrl, "socket", programs, optionConfig(0)));
    // Starting the same name and program table again must be recognised as a project already
    // stored.
    EXPECT_TRUE(ctrl.dld.startDldProjectToKestrel(projectName("socket"), programTable(programs)).already_stored);

    const Bytes mac_value{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    ASSERT_TRUE(ctrl.dld_chip.dldMacToChipFromPc(macBlock(1, 0x180, mac_value)));
    ASSERT_TRUE(ctrl.dld_chip.startProjectToChip(programTable(programs), optionConfig(OPT_MAC)).ok);
    ASSERT_TRUE(ctrl.dld_chip.dldProjectToChipFronPc(programDatas(programs)));
    ASSERT_TRUE(ctrl.dld_chip.dldMacToChipFromPc());
    ASSERT_TRUE(ctrl.dld_chip.dldToChipOverFromPc());

    for (const auto &p : programs) {
        Bytes read;
        for (std::uint32_t pos = 0; pos < p.data.size(); pos += 1024) {
            // The 0x1400-byte program takes five full reads; the 0x0600-byte one takes 1024 and
            // then 512 bytes.
            const auto size = std::min<std::uint32_t>(1024, static_cast<std::uint32_t>(p.data.size()) - pos);
            const auto piece = ctrl.normal.readChipFlash(p.address + pos, size, 0, size + 1000);
            ASSERT_TRUE(piece);
            read.insert(read.end(), piece->begin(), piece->end());
        }
        EXPECT_EQ(read, p.data);
    }
    EXPECT_EQ(ctrl.normal.readChipFlash(0x180, 6, 1), mac_value);
}

TEST_F(LinkSocketTest, ProgrammerThatGoesAwayFailsTheNextCommandPromptly)
{
    ASSERT_TRUE(ctrl.normal.checkKestrel());
    process.stop();
    // Both failing commands share one three-second limit.
    const auto begin = Clock::now();
    EXPECT_FALSE(ctrl.normal.checkKestrel());
    EXPECT_FALSE(ctrl.dld_chip.dldProjectToChipFronPc({pattern(2048, 1)}));
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(3));
    EXPECT_NE(ctrl.kestrel.findAndOpen(), OPEN_SUCCESS);
}

}  // namespace
