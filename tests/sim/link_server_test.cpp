#include "kestrel/kestrel2_codes.h"
#include "sim/checksums.h"
#include "sim/link_server.h"
#include "support/test_process.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// A raw client of the link socket.
class Client {
public:
    // Leaves fd_ at -1 if the connection fails, so that ok() tells the outcome and the destructor
    // has nothing to close.
    explicit Client(const std::string &path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // Bytes that arrive within timeout_ms, up to max; stops early at end of stream.
    std::string read(std::size_t max, int timeout_ms = 500)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < max) {
            // The deadline covers the whole call, so each poll waits only for the time left. Data
            // that trickles in cannot stretch the wait.
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                break;
            char buf[256];
            // Asks for no more than is still wanted. Bytes beyond max stay in the socket for the
            // next read.
            const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, max - got.size()), 0);
            if (n <= 0) {
                // Set at the end of the stream or on a receive error but not on a timeout. An
                // empty read together with eof() therefore means closed, and an empty read alone
                // means silence.
                eof_ = true;
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Reads byte by byte, so that it takes nothing of a report that may follow the line. On a
    // timeout or a closed connection it returns what it has, without the newline.
    std::string line()
    {
        std::string text;
        while (text.empty() || text.back() != '\n') {
            const std::string c = read(1);
            if (c.empty())
                break;
            text += c;
        }
        return text;
    }
    // An incomplete line gives null, and text that is not JSON gives a discarded value instead of
    // an exception. Neither is an object, so is_object() covers both cases.
    nlohmann::json descriptor()
    {
        const std::string text = line();
        if (text.empty() || text.back() != '\n')
            return nullptr;
        return nlohmann::json::parse(text, nullptr, false);
    }
    // A report always has its full size: a leading 0, the code, the data length, the data, and
    // zeros up to the end. The data must fit into the size less those three bytes.
    bool send(std::uint8_t code, const Bytes &data = {})
    {
        std::uint8_t report[LINK_OUTPUT_REPORT_SIZE] = {0, code, static_cast<std::uint8_t>(data.size())};
        std::copy(data.begin(), data.end(), report + 3);
        // MSG_NOSIGNAL turns a write to a closed connection into an ordinary error; otherwise
        // SIGPIPE would end the test program.
        return ::send(fd_, report, sizeof report, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof report);
    }
    bool eof() const { return eof_; }

private:
    int fd_ = -1;
    bool eof_ = false;
};

// Each test gets a temporary directory of its own, so socket paths never clash between tests, and
// left-over files vanish with it.
class LinkServerTest : public ::testing::Test {
protected:
    std::string socketPath() const { return dir_.filePath("prog.sock").toStdString(); }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(LinkServerTest, SendsTheDescriptorThenWholeReports)
{
    sim::SimProgrammer prog;
    sim::LinkServer server(prog, socketPath());
    ASSERT_TRUE(server.start()) << server.error();
    Client c(socketPath());
    ASSERT_TRUE(c.ok());
    const nlohmann::json d = c.descriptor();
    ASSERT_TRUE(d.is_object());
    EXPECT_EQ(d[LINK_DESC_VENDOR_ID], 0x3860);
    EXPECT_EQ(d[LINK_DESC_PRODUCT_ID], 0x5001);
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(d[LINK_DESC_MANUFACTURER].get<std::string>().rfind("VELMORA", 0), 0u);
    EXPECT_EQ(d[LINK_DESC_PRODUCT].get<std::string>().rfind("KESTREL", 0), 0u);
    EXPECT_EQ(d[LINK_DESC_SERIAL], "SIM0001");

    // A self-test with two tests: three reports of exactly 64 bytes, nothing more.
    ASSERT_TRUE(c.send(SELF_TEST_CMD, {0x03}));
    // Asks for far more than expected, so the read waits out its 300 ms and would also catch a
    // surplus report.
    const std::string reports = c.read(1000, 300);
    ASSERT_EQ(reports.size(), 3 * LINK_INPUT_REPORT_SIZE);
    EXPECT_EQ(reports[0], SELF_TEST_CMD);
    EXPECT_EQ(static_cast<std::uint8_t>(reports[2]), KST_RPT_RET_SUCCESS);
    // The second and third reports start at bytes 64 and 128, and their byte 2 is the number of
    // the test, 0 and 1.
    EXPECT_EQ(reports[64 + 2], 0);
    EXPECT_EQ(reports[128 + 2], 1);
}

TEST_F(LinkServerTest, OnlyTheConnectionInUseReceivesReports)
{
    sim::SimProgrammer prog;
    sim::LinkServer server(prog, socketPath());
    ASSERT_TRUE(server.start());
    Client used(socketPath());
    ASSERT_TRUE(used.descriptor().is_object());
    // This client reads the descriptor and then sends nothing, so it counts as connected but not
    // in use.
    Client discovery(socketPath());
    ASSERT_TRUE(discovery.descriptor().is_object());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(used.send(CHECK_KESTREL_CMD));
        ASSERT_EQ(used.read(LINK_INPUT_REPORT_SIZE).size(), LINK_INPUT_REPORT_SIZE) << i;
    }
    // After twenty exchanges on the other connection, even one byte here would be a report sent to
    // the wrong client.
    EXPECT_TRUE(discovery.read(1, 30).empty());
}

TEST_F(LinkServerTest, DataSentWithoutWaitingIsLostThroughTheSocketToo)
{
    // While the chip takes its 512 bytes, the next packets find the buffer full.
    sim::SimOptions options;
    // At full device time the chip needs a real moment for each buffer, which the unpaced packets
    // below outrun.
    options.time_scale = 1;
    sim::SimProgrammer prog(options);
    sim::LinkServer server(prog, socketPath());
    ASSERT_TRUE(server.start());
    Client c(socketPath());
    ASSERT_TRUE(c.descriptor().is_object());
    // Three buffers of 512 bytes, 1536 in all. A host that waited for each acknowledge would get
    // three of them.
    const Bytes data(3 * CHIP_TEMP_BUFFER_SIZE, 0x5A);
    Bytes start{FULL_PACK_MARK, 1, 1};
    sim::appendLe(start, 0, 3);
    sim::appendLe(start, static_cast<std::uint32_t>(data.size()), 3);
    sim::appendLe(start, sim::programSum(data), 4);
    sim::appendLe(start, sim::crc32Of(data), 4);
    start.insert(start.end(), {0, 0, 0, 0});
    ASSERT_TRUE(c.send(DLD_PJ_TO_CHIP_START_CMD, start));
    // Two reports belong to the start: the acknowledge of the packet and then the result. Both are
    // read here so that the later count covers only the data.
    const std::string started = c.read(2 * LINK_INPUT_REPORT_SIZE, 1000);
    ASSERT_EQ(started.size(), 2 * LINK_INPUT_REPORT_SIZE);
    EXPECT_EQ(static_cast<std::uint8_t>(started[64 + 2]), KST_RPT_RET_SUCCESS);

    for (std::size_t at = 0; at < data.size(); at += PACK_DATA_MAX_LEN)
        ASSERT_TRUE(c.send(DLD_PJ_TO_CHIP_CMD, Bytes(data.begin() + at,
                                                     data.begin() + std::min(data.size(), at + PACK_DATA_MAX_LEN))));
    const std::string answers = c.read(10 * LINK_INPUT_REPORT_SIZE, 500);
    // The first buffer is taken, and the loss then ends the transfer with one failure instead of
    // two more acknowledges.
    ASSERT_EQ(answers.size(), 2 * LINK_INPUT_REPORT_SIZE);
    EXPECT_EQ(static_cast<std::uint8_t>(answers[2]), KST_RPT_RET_SUCCESS);
    EXPECT_EQ(static_cast<std::uint8_t>(answers[64 + 2]), KST_RPT_RET_FAIL);
    const sim::SimState s = prog.snapshot();
    EXPECT_NE(Bytes(s.chip.flash().begin(), s.chip.flash().begin() + data.size()), data);
}

TEST_F(LinkServerTest, ReenumerationClosesConnectionsAndShowsTheNewIds)
{
    sim::SimProgrammer prog;
    sim::LinkServer server(prog, socketPath());
    ASSERT_TRUE(server.start());
    Client app(socketPath());
    ASSERT_TRUE(app.descriptor().is_object());
    ASSERT_TRUE(app.send(KST_JUMP_BOOT_CMD));
    // The acknowledge has to arrive before the connection closes, so that the host knows its jump
    // was accepted.
    EXPECT_EQ(app.read(LINK_INPUT_REPORT_SIZE).size(), LINK_INPUT_REPORT_SIZE);
    EXPECT_TRUE(app.read(1, 1000).empty());
    EXPECT_TRUE(app.eof());

    Client boot(socketPath());
    EXPECT_EQ(boot.descriptor()[LINK_DESC_PRODUCT_ID], 0x4B54);

    // An unplugged device closes every connection at once, without a descriptor.
    prog.unplug();
    EXPECT_TRUE(boot.read(1, 1000).empty());
    EXPECT_TRUE(boot.eof());
    // Connecting still works after the unplug, because the server keeps listening; only the
    // missing descriptor and the end of the stream show that the device is gone.
    Client gone(socketPath());
    EXPECT_TRUE(gone.read(1, 1000).empty());
    EXPECT_TRUE(gone.eof());
}

TEST_F(LinkServerTest, ListensBeforeTheSocketFileAppearsAndLeavesNoStagingFile)
{
    // A crashed run may leave its staging socket behind; it must not block the next.
    const std::string staging = socketPath() + ".new";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", staging.c_str());
        // Closing a bound Unix socket does not remove its file, so this path stays taken just as
        // after a crash.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    sim::SimProgrammer prog;
    sim::LinkServer server(prog, socketPath());
    ASSERT_TRUE(server.start()) << server.error();
    // The staging name must be gone once the server has started, leaving only the final path.
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_TRUE(std::filesystem::is_socket(socketPath()));
    Client c(socketPath());
    EXPECT_TRUE(c.descriptor().is_object());
}

TEST_F(LinkServerTest, StopRemovesTheSocketButNeverAnotherFile)
{
    {
        sim::SimProgrammer prog;
        sim::LinkServer server(prog, socketPath());
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(std::filesystem::is_socket(socketPath()));
        server.stop();
        EXPECT_FALSE(std::filesystem::exists(socketPath()));
    }
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before the server tries to start.
    std::ofstream(socketPath()) << "keep";
    sim::SimProgrammer prog;
    sim::LinkServer server(prog, socketPath());
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(server.error().empty());
    // The path still holds a regular file, so the refused start has not replaced it.
    EXPECT_TRUE(std::filesystem::is_regular_file(socketPath()));
}

TEST_F(LinkServerTest, ASecondServerNeverTakesOrRemovesALiveSocket)
{
    sim::SimProgrammer first_prog;
    sim::LinkServer first(first_prog, socketPath());
    ASSERT_TRUE(first.start()) << first.error();
    sim::SimProgrammer second_prog;
    sim::LinkServer second(second_prog, socketPath());
    EXPECT_FALSE(second.start());  // the path is in use
    EXPECT_FALSE(second.error().empty());
    // Stopping a server that never started must leave the path alone, since the socket there
    // belongs to the first one.
    second.stop();
    Client c(socketPath());
    EXPECT_TRUE(c.descriptor().is_object());  // the first still serves

    // A stopped server leaves a socket another server has put in place since.
    std::filesystem::remove(socketPath());
    ASSERT_TRUE(second.start()) << second.error();
    first.stop();
    // The first server had used this path too, so going by the name alone it would have removed
    // the second server's socket.
    EXPECT_TRUE(std::filesystem::is_socket(socketPath()));
    Client again(socketPath());
    EXPECT_TRUE(again.descriptor().is_object());
}

TEST_F(LinkServerTest, ExecutableServesSeveralProgrammersAndEndsCleanlyOnSigterm)
{
    const std::string second = dir_.filePath("second.sock").toStdString();
    TestProcess sim;
    sim.start(KESTREL_SIM_EXE, {"--socket", QString::fromStdString(socketPath()), "--socket",
                                QString::fromStdString(second), "--report-delay", "0", "--no-chip",
                                "--firmware-version", "2,9,3860,3810"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    for (int i = 0; i < 200 && !std::filesystem::exists(second); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    Client c(second);
    const nlohmann::json d = c.descriptor();
    ASSERT_TRUE(d.is_object());
    EXPECT_EQ(d[LINK_DESC_SERIAL], "SIM0001-1");
    ASSERT_TRUE(c.send(CHECK_KESTREL_CMD));
    const std::string r = c.read(LINK_INPUT_REPORT_SIZE);
    ASSERT_EQ(r.size(), LINK_INPUT_REPORT_SIZE);
    EXPECT_EQ(r[3], 9);   // firmware version 9
    EXPECT_EQ(r[10], 0);  // no chip

    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(LinkServerTest, ExecutableInjectsTheFaultsItIsGiven)
{
    struct Case {
        QStringList args;
        int wait_ms;
        std::size_t size;      // bytes that arrive within wait_ms
        int byte, value;       // one byte of the report to check, or -1
        bool closed;
    } cases[] = {
        {{"--fault", "drop:0x10"}, 100, 0, -1, 0, false},
        {{"--fault", "corrupt:0x10:2:0x01"}, 500, 64, 2, 3, false},
        {{"--fault", "fail:any"}, 500, 64, 2, KST_RPT_RET_FAIL, false},
        {{"--fault", "delay:16:300"}, 100, 0, -1, 0, false},
        {{"--fault", "disconnect:1"}, 1000, 64, 0, CHECK_KESTREL_CMD, true},
        {{"--usb-ids", "0x1234:0x5678"}, 500, 64, 2, 2, false},
    };
    for (const Case &c : cases) {
        const QString name = c.args.join(' ');
        std::filesystem::remove(socketPath());
        TestProcess sim;
        sim.start(KESTREL_SIM_EXE, QStringList{"--socket", QString::fromStdString(socketPath()), "--report-delay", "0"} + c.args);
        ASSERT_TRUE(sim.waitForStarted(5000));
        for (int i = 0; i < 200 && !std::filesystem::exists(socketPath()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Client client(socketPath());
        const nlohmann::json d = client.descriptor();
        ASSERT_TRUE(d.is_object()) << name.toStdString();
        ASSERT_TRUE(client.send(CHECK_KESTREL_CMD));
        const std::string r = client.read(64, c.wait_ms);
        EXPECT_EQ(r.size(), c.size) << name.toStdString();
        if (c.byte >= 0 && r.size() > static_cast<std::size_t>(c.byte)) {
            EXPECT_EQ(static_cast<std::uint8_t>(r[c.byte]), c.value) << name.toStdString();
        }
        if (c.closed) {
            EXPECT_TRUE(client.read(1, 1000).empty() && client.eof()) << name.toStdString();
        }
        if (c.args.contains("--usb-ids")) {
            EXPECT_EQ(d[LINK_DESC_VENDOR_ID], 0x1234);
            EXPECT_EQ(d[LINK_DESC_PRODUCT_ID], 0x5678);
        }
        ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
        ASSERT_TRUE(sim.waitForFinished(5000));
    }
}

TEST_F(LinkServerTest, ExecutableTakesDeviceTimeByItsTimeScale)
{
    // After the jump to the bootloader the programmer is off the bus for its
    // re-enumeration gap (1.5 s at device time, 0.3 s at scale 0.2).
    TestProcess sim;
    sim.start(KESTREL_SIM_EXE, {"--socket", QString::fromStdString(socketPath()), "--report-delay", "0",
                                "--time-scale", "0.2"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    for (int i = 0; i < 200 && !std::filesystem::exists(socketPath()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        Client client(socketPath());
        ASSERT_TRUE(client.descriptor().is_object());
        ASSERT_TRUE(client.send(KST_JUMP_BOOT_CMD));
        ASSERT_EQ(client.read(64, 1000).size(), 64u);
    }
    const auto restarted = std::chrono::steady_clock::now();
    nlohmann::json d;
    while (!d.is_object()) {
        ASSERT_LT(std::chrono::steady_clock::now() - restarted, std::chrono::seconds(5));
        Client probe(socketPath());
        d = probe.descriptor();  // an absent programmer closes the connection at once
    }
    // The gap began a moment before the acknowledge was read here.
    EXPECT_GE(std::chrono::steady_clock::now() - restarted, std::chrono::milliseconds(150));
    EXPECT_EQ(d[LINK_DESC_PRODUCT_ID], 0x4B54);
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(5000));
}

TEST(KestrelSimExecutable, RefusesBadArguments)
{
    const QStringList bad[] = {{}, {"--socket"}, {"--fault", "drop"}, {"--chip-model", "3", "--socket", "x"},
                               {"--firmware-version", "2", "--socket", "x"}, {"--bogus"},
                               {"--time-scale", "-1", "--socket", "x"}, {"--time-scale", "fast", "--socket", "x"}};
    for (const QStringList &args : bad) {
        TestProcess sim;
        sim.start(KESTREL_SIM_EXE, args);
        ASSERT_TRUE(sim.waitForFinished(5000));
        EXPECT_EQ(sim.exitCode(), 2) << args.join(' ').toStdString();
    }
    TestProcess help;
    help.start(KESTREL_SIM_EXE, {"--help"});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("--socket PATH"));
}
