/*
 * Runs one programmer action at a time on a worker thread and writes its log lines. A started
 * action first passes the connection check, then runs with the monitor paused and the log record
 * restarted; its outcome is stored under a mutex for other threads to read. Headings, details and
 * plain lines go through line(), which splits the pieces into parallel lists for the log. The
 * remembered heading and fault text have no lock, so they belong to the action's thread.
 */
#include "chip/worker.h"

#include "chip/log_control.h"
#include "language/language.h"
#include "language/language_ctrl.h"

#include <algorithm>

OperationWorker::OperationWorker(IsConnect is_connect, ConnectSuspend &monitor, LogControl &log,
                                 const LanguageControl &language)
    : is_connect_(std::move(is_connect)), monitor_(monitor), log_(log), language_(language)
{
}

bool OperationWorker::start(std::function<void()> action)
{
    // The connection check runs on the worker thread, so true means only that the thread took the
    // job. Without a programmer the caller still gets true, and the failure shows in the last
    // result.
    return thread_.start([this, action = std::move(action)] {
        if (!is_connect_()) {
            plain({{text("kst_fail"), COLOR_FAIL}});
            keep({});
            return;
        }
        MonitorPause pause(monitor_);
        log_.setStartRecord();
        action();
    });
}

bool OperationWorker::startAction(Action action)
{
    // keep() runs inside the started action, so the result is stored before the monitor resumes
    // and before the worker stops being busy.
    return start([this, action = std::move(action)] { keep(action()); });
}

std::optional<OperationResult> OperationWorker::lastResult() const
{
    std::lock_guard lock(result_mutex_);
    return result_;
}

void OperationWorker::clearResult()
{
    std::lock_guard lock(result_mutex_);
    result_.reset();
}

void OperationWorker::refuse(OperationResult result)
{
    result.ok = false;
    keep(std::move(result));
}

void OperationWorker::keep(OperationResult result)
{
    std::lock_guard lock(result_mutex_);
    result_ = std::move(result);
}

QString OperationWorker::text(const char *key) const
{
    return language_.getStr(QString::fromLatin1(key));
}

QString OperationWorker::ownText(const char *chinese, const char *english) const
{
    return QString::fromUtf8(language_.getMode() == LANGUAGE_CHINESE ? chinese : english);
}

QString OperationWorker::keyNumber(const char *key, long long number) const
{
    return text(key).replace(QStringLiteral("%d"), QString::number(number));
}

void OperationWorker::heading(const LogPieces &pieces)
{
    last_heading_.clear();
    last_fault_.clear();
    for (const LogPiece &piece : pieces)
        last_heading_ += piece.text;
    line(pieces, LOG_HEAD_STEP, false);
}

void OperationWorker::detail(const LogPieces &pieces, int depth, bool tail)
{
    // One red piece makes the whole line the fault text, and a later red line in the same step
    // replaces it.
    if (std::any_of(pieces.begin(), pieces.end(), [](const LogPiece &piece) { return piece.color == COLOR_FAIL; })) {
        last_fault_.clear();
        for (const LogPiece &piece : pieces)
            last_fault_ += piece.text;
    }
    line(pieces, LOG_HEAD_DETAIL + depth, tail);
}

void OperationWorker::plain(const LogPieces &pieces, bool tail)
{
    line(pieces, LOG_HEAD_PLAIN, tail);
}

void OperationWorker::resultLine(bool ok, int extra_depth)
{
    log_.setLogResult(ok, extra_depth);
}

void OperationWorker::dump(const Bytes &bytes, std::uint32_t address, int address_digits)
{
    constexpr std::size_t LINE_BYTES = 16;
    // For 40 bytes at 0x100 this writes rows at 0x100, 0x110 and 0x120, the last cut to 8 bytes so
    // that it stays inside the data.
    for (std::size_t at = 0; at < bytes.size(); at += LINE_BYTES) {
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        const Bytes row(begin, begin + static_cast<std::ptrdiff_t>(std::min(LINE_BYTES, bytes.size() - at)));
        const std::uint32_t row_address = address + static_cast<std::uint32_t>(at);
        detail({{QStringLiteral("%1: ").arg(row_address, address_digits, 16, QLatin1Char('0')).toUpper(), COLOR_HEAD},
                {spacedHex(row)}});
    }
}

void OperationWorker::line(const LogPieces &pieces, int head, bool tail)
{
    QStringList texts;
    std::vector<HtmlColor> colors;
    std::vector<bool> bolds;
    for (const LogPiece &piece : pieces) {
        texts << piece.text;
        colors.push_back(piece.color);
        bolds.push_back(piece.bold);
    }
    log_.setLogView(texts, colors, bolds, head, tail);
}
