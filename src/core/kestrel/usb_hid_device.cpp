/*
 * Keeps one HID connection together with a named device lock and moves data over it in packages of
 * HID_ONCE_PACK_SIZE bytes. hid_tx_rx_lock guards the connection for one package at a time, so
 * close waits for a transfer in progress, while other threads may get in between the packages of
 * send_datas or read_datas.
 */
#include "kestrel/usb_hid_device.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <QString>

#include "platform/device_lock.h"

UsbHidDevice::UsbHidDevice(std::shared_ptr<HidBackend> backend) : backend_(std::move(backend)) {}

UsbHidDevice::~UsbHidDevice()
{
    close();
}

// Lower-cases the path and drops what stands before "hid", so "/dev/HIDraw3" gives "hidraw3" and
// spellings that differ only there share one lock. A path without "hid" is used whole.
std::string UsbHidDevice::lockName(const std::string &path)
{
    const QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).toLower();
    const qsizetype at = text.indexOf(QStringLiteral("hid"));
    return (at >= 0 ? text.mid(at) : text).toStdString();
}

bool UsbHidDevice::open(const std::string &path)
{
    // Gives up the old device and its lock first, so that opening the same path again does not
    // compete with this object's own lock. A failed open thus leaves the device closed.
    close();
    auto lock = DeviceLock::acquire(lockName(path));
    if (!lock)
        return false;
    auto connection = backend_ ? backend_->open(path) : nullptr;
    if (!connection)
        return false;  // the lock goes with it
    std::lock_guard guard(hid_tx_rx_lock);
    hid_dev = std::move(connection);
    hid_dev_mutex = std::move(lock);
    hid_path = path;
    hid_dev_state = true;
    return true;
}

bool UsbHidDevice::reopen()
{
    // hid_path survives close and a failed open, which is what makes reopening possible.
    const std::string path = this->path();
    return !path.empty() && open(path);
}

void UsbHidDevice::close()
{
    std::lock_guard guard(hid_tx_rx_lock);
    hid_dev_state = false;
    // The connection goes before the lock, so whoever gets the lock next does not meet a device
    // still open here.
    hid_dev.reset();
    hid_dev_mutex.reset();
}

std::string UsbHidDevice::path() const
{
    std::lock_guard guard(hid_tx_rx_lock);
    return hid_path;
}

bool UsbHidDevice::send_once_package(std::span<const std::uint8_t> data)
{
    if (!hid_dev_state || data.size() > HID_ONCE_PACK_SIZE)
        return false;
    // Byte 0 stays zero and the data starts at byte 1; a short package is filled up with zeros.
    std::array<std::uint8_t, HidConnection::OUTPUT_REPORT_SIZE> report{};
    std::copy(data.begin(), data.end(), report.begin() + 1);
    std::lock_guard guard(hid_tx_rx_lock);
    // Checked again under the lock, because close may have run since the first test.
    if (!hid_dev)
        return false;
    return hid_dev->write(report.data(), report.size()) == static_cast<int>(report.size());
}

HidReadResult UsbHidDevice::read_once_package(int timeout_ms)
{
    HidReadResult out;
    if (!hid_dev_state)
        return out;
    int got = -1;
    {
        std::lock_guard guard(hid_tx_rx_lock);
        if (!hid_dev)
            return out;
        // The lock is held for the whole wait, so a send or close from another thread can be
        // delayed by up to the timeout.
        got = hid_dev->read(out.data.data(), out.data.size(), std::max(timeout_ms, 0));
    }
    if (got < 0)
        out.code = HID_READ_ERROR;
    else if (got == static_cast<int>(HID_ONCE_PACK_SIZE))
        out.code = HID_READ_OK;
    else
        out.code = HID_READ_TIMEOUT;
    return out;
}

void UsbHidDevice::free_all_rx()
{
    if (!hid_dev_state)
        return;
    // A device that floods reports would keep an unbounded drain going for ever.
    for (int i = 0; i < FREE_RX_MAX_REPORTS && read_once_package(1).code == HID_READ_OK; ++i) {
    }
}

namespace {

void waitTakt(int takt_ms)
{
    using clock = std::chrono::steady_clock;
    const auto wait = std::chrono::milliseconds(std::max(takt_ms, 1));
    const auto until = clock::now() + wait;
    // Long waits sleep in steps of at most 5 ms. Shorter ones spin, because a sleep may overrun by
    // more than a short gap allows.
    if (wait >= std::chrono::milliseconds(100)) {
        while (clock::now() < until)
            std::this_thread::sleep_for(std::min<clock::duration>(std::chrono::milliseconds(5), until - clock::now()));
    } else {
        while (clock::now() < until) {
        }
    }
}

}  // namespace

bool UsbHidDevice::send_datas(std::span<const std::uint8_t> data, int takt_ms)
{
    if (data.empty())
        return false;
    for (std::size_t at = 0; at < data.size(); at += HID_ONCE_PACK_SIZE) {
        // The gap lies between packages only: three packages have two waits.
        if (at > 0)
            waitTakt(takt_ms);
        if (!send_once_package(data.subspan(at, std::min(HID_ONCE_PACK_SIZE, data.size() - at))))
            return false;
    }
    return true;
}

HidBulkRead UsbHidDevice::read_datas(int size, int timeout_ms)
{
    HidBulkRead out;
    if (size <= 0)
        return out;
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const std::size_t want = static_cast<std::size_t>(size);
    // Rounds up. With packages of 64 bytes, 100 wanted bytes would take (100 + 63) / 64 = 2
    // reports, and the second would supply only 36 bytes.
    const std::size_t reports = (want + HID_ONCE_PACK_SIZE - 1) / HID_ONCE_PACK_SIZE;
    out.data.reserve(want);
    for (std::size_t i = 0; i < reports; ++i) {
        // The timeout covers the whole read, so each report gets just the time that is left.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
        if (spent >= timeout_ms)
            break;
        const HidReadResult r = read_once_package(static_cast<int>(timeout_ms - spent));
        if (r.code != HID_READ_OK)
            break;
        const std::size_t take = std::min(HID_ONCE_PACK_SIZE, want - out.data.size());
        out.data.insert(out.data.end(), r.data.begin(), r.data.begin() + static_cast<std::ptrdiff_t>(take));
    }
    // Data from an incomplete read is still returned, with code 0 to mark it as short.
    out.code = out.data.size() == want ? 1 : 0;
    return out;
}
