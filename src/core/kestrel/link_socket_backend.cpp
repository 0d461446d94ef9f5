/*
 * Makes Unix-domain sockets look like HID devices. A peer first sends one JSON line that describes
 * the device, and after it fixed-size reports run both ways with no framing between them.
 * enumerate connects, reads that line and disconnects; open reads it again but keeps the socket
 * and hands any bytes received after the line to LinkConnection, so that early reports are not
 * lost. Waiting is done in waitReady against a fixed deadline, which keeps a silent peer from
 * blocking the caller for good.
 */
#include "kestrel/link_socket_backend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fun/json_text.h"
#include "kestrel/kestrel2_codes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto WRITE_TIMEOUT = std::chrono::milliseconds(1000);

constexpr std::size_t MAX_DESCRIPTOR_LINE = 4096;

bool waitReady(int fd, short events, Clock::time_point deadline);

// Connects without blocking: a listener that never accepts fills its queue,
// and a blocking connect would then wait for ever.
int connectTo(const std::string &socket_path)
{
    sockaddr_un addr{};
    // The path must be shorter than sun_path so that the zeroed address leaves a terminating null
    // after it.
    if (socket_path.empty() || socket_path.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(LinkSocketBackend::CONNECT_WAIT_MS);
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    // Only a connect still in progress is waited for; another error leaves connected false and
    // ends in -1.
    if (!connected && errno == EINPROGRESS && waitReady(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t size = sizeof error;
        // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded.
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    // Reads and writes wait with their own deadlines through poll.
    if (!connected || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for the socket to be ready for events; true when it was before the deadline.
bool waitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // The remaining time is worked out again on each pass, so interrupting signals cannot
        // stretch the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        // A passed deadline is clamped to 0, since a negative timeout would make poll wait without
        // limit. The socket is thus still looked at once.
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        // Hang-ups and errors count as ready too; the send or recv that follows then reports them.
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

bool waitReadable(int fd, Clock::time_point deadline)
{
    return waitReady(fd, POLLIN, deadline);
}

// Receives what is there into buf; false when the peer closed or failed.
bool receiveSome(int fd, std::string &buf)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buf.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Reads the descriptor line; whatever followed it stays in rest.
std::optional<std::string> readDescriptorLine(int fd, std::string &rest)
{
    // One deadline covers the whole line, so a peer that sends it byte by byte gains no extra
    // time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(LinkSocketBackend::DESCRIPTOR_WAIT_MS);
    std::string buf;
    for (;;) {
        const auto nl = buf.find('\n');
        if (nl != std::string::npos) {
            // Bytes after the newline already belong to the first reports and must be kept.
            rest = buf.substr(nl + 1);
            return buf.substr(0, nl);
        }
        // The size test bounds the buffer when a peer keeps sending without a newline.
        if (buf.size() > MAX_DESCRIPTOR_LINE || !waitReadable(fd, deadline) || !receiveSome(fd, buf))
            return std::nullopt;
    }
}

class LinkConnection : public HidConnection {
public:
    // Takes over fd and closes it in the destructor; pending holds the bytes that arrived behind
    // the descriptor line.
    LinkConnection(int fd, std::string pending) : fd_(fd), in_(std::move(pending)) {}
    ~LinkConnection() override { ::close(fd_); }

    int write(const std::uint8_t *report, std::size_t size) override
    {
        if (closed_ || size != LINK_OUTPUT_REPORT_SIZE)
            return -1;
        // A peer that stops reading must not hold the writer for ever: a
        // report that cannot leave within the deadline counts as unplugged.
        const auto deadline = Clock::now() + WRITE_TIMEOUT;
        std::size_t done = 0;
        while (done < size) {
            // The socket is in blocking mode, so MSG_DONTWAIT is needed for the deadline to work.
            // MSG_NOSIGNAL turns a vanished peer into an error return where SIGPIPE could end the
            // process.
            const ssize_t n = ::send(fd_, report + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd_, POLLOUT, deadline))
                continue;
            if (n <= 0) {
                // Part of the report may have gone out already, and a later one would then start
                // in the middle of it. The connection therefore stays closed for good.
                closed_ = true;
                return -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<int>(size);
    }

    int read(std::uint8_t *buf, std::size_t size, int timeout_ms) override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        // Waits until one whole report is buffered. If time runs out first, the result is 0 and
        // the partial bytes stay in in_ for the next call.
        while (in_.size() - head_ < LINK_INPUT_REPORT_SIZE) {
            // Tested only while no whole report is buffered, so reports that came in before the
            // peer closed are still delivered before -1 is returned.
            if (closed_)
                return -1;
            if (!waitReadable(fd_, deadline))
                return 0;
            compact();
            if (!receiveSome(fd_, in_))
                closed_ = true;
        }
        const std::size_t n = std::min(size, LINK_INPUT_REPORT_SIZE);
        std::memcpy(buf, in_.data() + head_, n);
        // The whole report is consumed even if the caller's buffer took only its first bytes,
        // which keeps head_ on a report boundary. Moving head_ also avoids shifting the buffer for
        // each report.
        head_ += LINK_INPUT_REPORT_SIZE;
        return static_cast<int>(n);
    }

private:
    // Drops consumed reports before receiving more; the buffer keeps its capacity.
    void compact()
    {
        if (head_ > 0) {
            in_.erase(0, head_);
            head_ = 0;
        }
    }

    int fd_;
    std::string in_;
    std::size_t head_ = 0;
    bool closed_ = false;
};

}  // namespace

LinkSocketBackend::LinkSocketBackend(std::vector<std::string> socket_paths) : sockets_(std::move(socket_paths)) {}

void LinkSocketBackend::addSocket(const std::string &socket_path)
{
    sockets_.push_back(socket_path);
}

std::optional<HidDeviceInfo> LinkSocketBackend::parseDescriptor(const std::string &line,
                                                                const std::string &socket_path)
{
    const auto j = parseJsonText<nlohmann::json>(line);
    if (!j.is_object())
        return std::nullopt;
    // Accepts JSON integers from 0 to 65535. A value of 65536, a string or a missing key gives
    // nothing, so the cast cannot cut off bits.
    const auto id = [&](const char *key) -> std::optional<std::uint16_t> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer())
            return std::nullopt;
        const auto v = it->get<long long>();
        if (v < 0 || v > 0xFFFF)
            return std::nullopt;
        return static_cast<std::uint16_t>(v);
    };
    // The texts are optional: a missing or non-string field becomes an empty string and does not
    // reject the device.
    const auto text = [&](const char *key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto vid = id(LINK_DESC_VENDOR_ID);
    const auto pid = id(LINK_DESC_PRODUCT_ID);
    if (!vid || !pid)
        return std::nullopt;
    return HidDeviceInfo{LINK_PATH_PREFIX + socket_path, *vid, *pid, text(LINK_DESC_MANUFACTURER),
                         text(LINK_DESC_PRODUCT), text(LINK_DESC_SERIAL)};
}

std::vector<HidDeviceInfo> LinkSocketBackend::enumerate()
{
    std::vector<HidDeviceInfo> out;
    // The sockets are asked one after another, and a silent one can use up both its connect and
    // its descriptor wait before the next gets its turn.
    for (const std::string &socket_path : sockets_) {
        const int fd = connectTo(socket_path);
        if (fd < 0)
            continue;
        std::string rest;
        const auto line = readDescriptorLine(fd, rest);
        ::close(fd);
        if (auto info = line ? parseDescriptor(*line, socket_path) : std::nullopt)
            out.push_back(std::move(*info));
    }
    return out;
}

std::unique_ptr<HidConnection> LinkSocketBackend::open(const std::string &path)
{
    const std::string prefix = LINK_PATH_PREFIX;
    if (path.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    // Only the sockets this tool was told about are ever connected.
    const std::string socket_path = path.substr(prefix.size());
    if (std::find(sockets_.begin(), sockets_.end(), socket_path) == sockets_.end())
        return nullptr;
    const int fd = connectTo(socket_path);
    if (fd < 0)
        return nullptr;
    std::string rest;
    const auto line = readDescriptorLine(fd, rest);
    // Reading the line is needed even though its fields are not used here: it moves the stream to
    // the first report and confirms that a device is still answering. Until LinkConnection takes
    // over, fd has to be closed by hand.
    if (!line || !parseDescriptor(*line, socket_path)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<LinkConnection>(fd, std::move(rest));
}
