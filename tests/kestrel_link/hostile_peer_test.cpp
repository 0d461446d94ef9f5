// Programmer-link peers that behave as a hostile device would: each case ends
// with its failure (or its correct result) within a stated time, and a peer
// that sends without end never makes the tool's memory grow with it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "kestrel/hid_backend_registry.h"
#include "kestrel/kestrel2.h"
#include "kestrel/kestrel2_control.h"
#include "kestrel/link_socket_backend.h"
#include "link_peer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest any single case below may take: a connect and a descriptor
// wait are 500 ms each, a report wait is what the case passes.
constexpr auto BOUND = std::chrono::seconds(5);

// Listens on a socket; every connection it accepts is handed to the script on
// the peer's thread, which returns when the script does or stop is set.
class HostilePeer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool> &stop)>;

    HostilePeer(const std::string &path, Script script, bool accepts = true) : path_(path)
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ok_ = ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
              && ::listen(listener_, accepts ? 8 : 0) == 0;
        if (accepts)
            thread_ = std::thread([this, script = std::move(script)] { run(script); });
    }
    ~HostilePeer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    bool ok() const { return ok_; }

private:
    void run(const Script &script)
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            script(fd, stop_);
            ::close(fd);
        }
    }

    std::string path_;
    int listener_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool sendAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

// Keeps the connection open, sending nothing more, until the host closes it.
void holdUntilClosed(int fd, const std::atomic<bool> &stop)
{
    char byte;
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && ::recv(fd, &byte, 1, 0) <= 0)
            return;
    }
}

// Reads one 65-byte output report; false when the host is gone or stop is set.
bool receiveReport(int fd, std::uint8_t (&report)[65], const std::atomic<bool> &stop)
{
    std::size_t got = 0;
    while (got < sizeof report && !stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0)
            continue;
        const ssize_t n = ::recv(fd, report + got, sizeof report - got, 0);
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return got == sizeof report;
}

// Runs f on a thread of its own, so that a hang fails the case instead of blocking the suite.
template <class F>
auto withinBound(F f) -> std::optional<decltype(f())>
{
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    std::thread worker([task] { (*task)(); });
    if (result.wait_for(BOUND) != std::future_status::ready) {
        worker.detach();
        return std::nullopt;
    }
    worker.join();
    return result.get();
}

long peakRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct HostileLink : ::testing::Test {
    QTemporaryDir dir;
    std::string socket = dir.filePath(QStringLiteral("hostile.sock")).toStdString();
    std::string path = "link:" + socket;
};

TEST_F(HostileLink, DescriptorsThatAreNoDeviceEndTheSearchInTime)
{
    const struct {
        const char *what;
        std::function<void(int, const std::atomic<bool> &)> script;
    } cases[] = {
        {"a line without end",
         [](int fd, const std::atomic<bool> &stop) {
             if (sendAll(fd, "{\"vendor_id\": 14432", 18))
                 holdUntilClosed(fd, stop);
         }},
        {"a 10 MB line",
         [](int fd, const std::atomic<bool> &) {
             const std::string chunk(64 * 1024, 'x');
             for (int i = 0; i < 160 && sendAll(fd, chunk.data(), chunk.size()); ++i) {
             }
         }},
        {"invalid JSON", [](int fd, const std::atomic<bool> &) { sendAll(fd, "{vendor_id: 1,}\n", 16); }},
        {"JSON of no object", [](int fd, const std::atomic<bool> &) { sendAll(fd, "[14432, 20481]\n", 15); }},
    };
    for (const auto &c : cases) {
        HostilePeer peer(socket, c.script);
        ASSERT_TRUE(peer.ok()) << c.what;
        LinkSocketBackend backend({socket});
        const long rss = peakRssKb();
        const auto start = Clock::now();
        const auto found = withinBound([&] { return backend.enumerate().size() + (backend.open(path) ? 1 : 0); });
        ASSERT_TRUE(found.has_value()) << c.what << ": still waiting after the bound";
        EXPECT_EQ(*found, 0u) << c.what;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << c.what;
        // Only the descriptor's 4 KiB are ever held, whatever the peer sends.
        EXPECT_LT(peakRssKb() - rss, 8 * 1024) << c.what;
    }
}

TEST_F(HostileLink, ListenerThatNeverAcceptsIsNoDeviceEveryTime)
{
    HostilePeer peer(socket, {}, false);
    ASSERT_TRUE(peer.ok());
    LinkSocketBackend backend({socket});
    // The first connections wait in the listener's queue; once it is full a
    // blocking connect would wait for ever.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const auto start = Clock::now();
        const auto found = withinBound([&] { return backend.enumerate().size() + (backend.open(path) ? 1 : 0); });
        ASSERT_TRUE(found.has_value()) << "attempt " << attempt << " still waiting after the bound";
        EXPECT_EQ(*found, 0u);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500)) << "attempt " << attempt;
    }
}

// A session over a peer that greets with a valid descriptor and then follows its script.
struct ScriptedSession {
    ScriptedSession(const std::string &socket, HostilePeer::Script after_greeting)
        : registry(std::make_shared<HidBackendRegistry>(nullptr)),
          peer(socket, [after_greeting](int fd, const std::atomic<bool> &stop) {
              const std::string line = descriptorLine(0x3860, 0x5001, "VELMORA", "KESTREL");
              if (sendAll(fd, line.data(), line.size()))
                  after_greeting(fd, stop);
          })
    {
        registry->addLinkSocket(socket);
    }
    std::shared_ptr<HidBackendRegistry> registry;
    HostilePeer peer;
};

TEST_F(HostileLink, PeerThatStallsAfterThreeAnswersFailsTheNextWithinItsWait)
{
    ScriptedSession session(socket, [](int fd, const std::atomic<bool> &stop) {
        std::uint8_t report[65];
        for (int answered = 0; receiveReport(fd, report, stop); ++answered) {
            const std::uint8_t answer[64] = {report[1], 1, 0x55};
            if (answered < 3 && !sendAll(fd, answer, sizeof answer))
                return;
        }
    });
    Kestrel2 kestrel(session.registry);
    ASSERT_EQ(kestrel.findAndOpen(), OPEN_SUCCESS);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(kestrel.sendCmdAndReadRpt(Bytes{0x10, 1, 0x15}, 1000)) << "answer " << i;
    const auto start = Clock::now();
    const auto answer = withinBound([&] { return kestrel.sendCmdAndReadRpt(Bytes{0x10, 1, 0x15}, 200).has_value(); });
    ASSERT_TRUE(answer.has_value()) << "still waiting after the bound";
    EXPECT_FALSE(*answer);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(HostileLink, ReportsTricklingInByteByByteArriveWhole)
{
    ScriptedSession session(socket, [](int fd, const std::atomic<bool> &stop) {
        std::uint8_t report[65];
        while (receiveReport(fd, report, stop)) {
            std::uint8_t answer[64] = {report[1], 2, 0x55, report[4]};
            answer[63] = 0xEE;
            for (const std::uint8_t byte : answer) {
                if (!sendAll(fd, &byte, 1))
                    return;
                // A slow device: the host sees the report in many pieces.
                ::poll(nullptr, 0, 1);
            }
        }
    });
    Kestrel2 kestrel(session.registry);
    ASSERT_EQ(kestrel.findAndOpen(), OPEN_SUCCESS);
    for (std::uint8_t n = 1; n <= 4; ++n) {
        const auto report = withinBound([&] { return kestrel.sendCmdAndReadRpt(Bytes{0x10, 2, 0x15, n}, 2000); });
        ASSERT_TRUE(report.has_value()) << "report " << int(n) << " still waiting after the bound";
        ASSERT_TRUE(report->has_value()) << "report " << int(n);
        EXPECT_EQ((*report)->at(0), 0x10);
        EXPECT_EQ((*report)->at(3), n);
        EXPECT_EQ((*report)->at(63), 0xEE);
    }
}

TEST_F(HostileLink, FloodOfReportsEndsTheDrainAndFailsTheLinkCheck)
{
    ScriptedSession session(socket, [](int fd, const std::atomic<bool> &stop) {
        // Many reports per write, so that the socket is never empty for long.
        std::uint8_t flood[64 * 64] = {};
        for (std::size_t at = 0; at < sizeof flood; at += 64) {
            flood[at] = 0x77;
            flood[at + 1] = 1;
            flood[at + 2] = 0x55;
        }
        while (!stop && sendAll(fd, flood, sizeof flood)) {
        }
    });
    Kestrel2Control kestrel(session.registry);
    ASSERT_EQ(kestrel.kestrel.findAndOpen(), OPEN_SUCCESS);
    const long rss = peakRssKb();
    const auto start = Clock::now();
    const auto drained = withinBound([&] {
        kestrel.kestrel.dev().free_all_rx();
        return true;
    });
    ASSERT_TRUE(drained.has_value()) << "the drain still runs after the bound";
    const auto linked = withinBound([&] { return kestrel.normal.checkKestrel().has_value(); });
    ASSERT_TRUE(linked.has_value()) << "the link check still runs after the bound";
    EXPECT_FALSE(*linked);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    // The host keeps at most what one read asks for, however much arrives.
    EXPECT_LT(peakRssKb() - rss, 8 * 1024);
}

}  // namespace
