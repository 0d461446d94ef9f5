/*
 * Stands in for the window on a terminal: workers hand over log lines, progress and message boxes
 * from their own threads. Log lines and progress are handled straight away under mutex_, while
 * message boxes wait in queue_ until the main thread runs pump(), which answers them and runs
 * their callbacks with the mutex free. What an operation logged, was asked and failed at gathers
 * in record_ until takeRecord() hands it over. Log lines, messages and progress lines first clear
 * a standing bar through clearBarLocked(), which needs the mutex held.
 */
#include "terminal_view.h"

#include "chip/chip_dld_run.h"
#include "language/language_ctrl.h"
#include "log_text.h"
#include "project/project_result.h"
#include "text_in.h"
#include "text_out.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace {

constexpr int BAR_WIDTH = 40;
// The longest waitUntil() sleeps before it polls done() again; a queued message wakes it sooner.
constexpr auto PUMP_STEP = std::chrono::milliseconds(5);

// Only y or yes accepts, in either case and with spaces around it. An empty line, the end of the
// input or an overlong line counts as No.
bool readYes()
{
    const auto line = readStdinLine();
    if (!line)
        return false;
    const QString reply = QString::fromUtf8(*line).trimmed().toLower();
    return reply == QLatin1String("y") || reply == QLatin1String("yes");
}

} // namespace

TerminalView::TerminalView(const LanguageControl &language, TerminalOptions options)
    : language_(language), options_(options), temp_dir_(QDir::currentPath())
{
}

void TerminalView::error(const QString &text)
{
    writeText(stderr, text, true);
}

void TerminalView::pump()
{
    for (;;) {
        // The request is moved out and the lock dropped before it is answered: answer() takes the
        // same mutex, and a callback may queue a further message, which this loop then picks up.
        MessageRequest request;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        // The parts are joined on one line, as in "Title: text informative"; without a title the
        // text stands alone.
        QString text = plainText(request.title);
        const QString body = plainText(request.text);
        if (!body.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + body;
        const QString informative = plainText(request.informative);
        if (!informative.isEmpty())
            text += QStringLiteral(" ") + informative;
        const bool accepted = answer(request, text);
        if (request.callback)
            request.callback(accepted);
    }
}

// Picks the reply in a fixed order: the update question by accept_update_ alone, then a scripted
// answer, then --yes, then the terminal, else No. An Ok box asks nothing and returns true.
bool TerminalView::answer(const MessageRequest &request, const QString &text)
{
    // The programmer firmware update is the one question the monitor asks.
    const bool update = request.title == language_.getStr(QStringLiteral("kst_update"));
    if (request.mode == MessageMode::Ok) {
        if (update)
            update_done_ = true;
        const bool failure = request.icon == MessageIcon::Critical || request.icon == MessageIcon::Warning;
        {
            std::lock_guard lock(mutex_);
            record_.messages << text;
            record_.failed = record_.failed || failure;
        }
        if (failure || !options_.quiet)
            showMessage(text);
        return true;
    }
    bool accepted = false;
    std::optional<bool> scripted;
    if (!update) {
        std::lock_guard lock(mutex_);
        // An entry without a value is used up too and leaves its question to the usual policy. The
        // update question takes no entry, so the queue stays in step with the other questions.
        if (!scripted_.empty()) {
            scripted = scripted_.front();
            scripted_.pop_front();
        }
    }
    if (update) {
        {
            std::lock_guard lock(mutex_);
            update_question_ = text;
        }
        update_offered_ = true;
        // Only the update command or --update-firmware reflash the programmer; --yes never does.
        accepted = accept_update_;
    } else if (scripted) {
        accepted = *scripted;
    } else if (options_.yes) {
        accepted = true;
    } else if (options_.ask) {
        {
            std::lock_guard lock(mutex_);
            clearBarLocked();
        }
        // Asked and read with the mutex free, so that workers can go on logging while the user
        // types.
        writeText(stderr, text + QStringLiteral(" [y/N] "), false);
        accepted = readYes();
    }
    const QString answered = text + (accepted ? QStringLiteral(" -> Yes") : QStringLiteral(" -> No"));
    {
        std::lock_guard lock(mutex_);
        record_.messages << answered;
        // A scripted No was chosen by the command and a refused update has its own flag, so
        // neither counts as declined.
        record_.declined = record_.declined || (!accepted && !scripted && !update);
    }
    // A question put on the terminal already stands there with its reply; the answered line is for
    // those that were settled without typing.
    if (!options_.quiet && (update || scripted || !options_.ask || options_.yes))
        showMessage(answered);
    if (update) {
        // Set before pump() runs the callback, so that updateRunning() already holds when the
        // callback starts.
        if (accepted)
            update_running_ = true;
        else
            update_declined_ = true;
    }
    return accepted;
}

void TerminalView::waitUntil(const std::function<bool()> &done)
{
    for (;;) {
        pump();
        if (done())
            break;
        // The predicate is checked before sleeping, so a message queued since pump() returned is
        // not left waiting for the full step.
        std::unique_lock lock(mutex_);
        queued_cv_.wait_for(lock, PUMP_STEP, [this] { return !queue_.empty(); });
    }
    // A message may have been queued between the pump above and done() coming true; this shows it
    // before the caller goes on.
    pump();
}

TerminalView::Record TerminalView::takeRecord()
{
    std::lock_guard lock(mutex_);
    // Swapped under one lock, so no line is lost: what a worker logs afterwards goes to the new
    // record.
    return std::exchange(record_, Record{});
}

QString TerminalView::updateQuestion() const
{
    std::lock_guard lock(mutex_);
    return update_question_;
}

QString TerminalView::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void TerminalView::showMessage(const QString &text)
{
    std::lock_guard lock(mutex_);
    clearBarLocked();
    writeText(stderr, text, true);
}

void TerminalView::note(const QString &html)
{
    logLine(html, true);
}

void TerminalView::setToMessageView(MessageRequest request)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    queued_cv_.notify_all();
}

void TerminalView::sendStatusView(const QString &text)
{
    std::lock_guard lock(mutex_);
    status_ = plainText(text).trimmed();
}

void TerminalView::sendUpdateDlgView(const QString &message, const QString &progress_text)
{
    setMegView(progress_text.isEmpty() ? message : message + QStringLiteral(" ") + progress_text);
}

void TerminalView::setMegView(const QString &message)
{
    if (!options_.json)
        showMessage(plainText(message));
}

void TerminalView::setProgressBarView(int maximum, int value)
{
    progress(maximum, value);
}

void TerminalView::setUpdateDlgClose()
{
    {
        std::lock_guard lock(mutex_);
        clearBarLocked();
    }
    update_running_ = false;
}

void TerminalView::seeHelpDoc()
{
    showMessage(QStringLiteral("See the user's guide in res/file for a manual firmware update."));
}

void TerminalView::openWithDefaultApp(const QString &path)
{
    showMessage(QStringLiteral("Check the file: ") + QDir::toNativeSeparators(path));
}

bool TerminalView::isSuccessLine(const std::vector<TextPiece> &pieces) const
{
    // A result line is told by colour and text together, so ordinary text that happens to read the
    // same does not count. The word comes from the language table and follows the chosen language.
    const QString success = language_.getStr(QStringLiteral("ret_success"));
    return std::any_of(pieces.begin(), pieces.end(), [&](const TextPiece &piece) {
        return piece.color == COLOR_SUCCESS && piece.text.trimmed() == success;
    });
}

bool TerminalView::isFailureLine(const std::vector<TextPiece> &pieces) const
{
    const QStringList failures = {language_.getStr(QStringLiteral("ret_fail")), language_.getStr(QStringLiteral("kst_fail")),
                                  language_.getStr(QStringLiteral("timeout"))};
    return std::any_of(pieces.begin(), pieces.end(), [&](const TextPiece &piece) {
        return piece.color == COLOR_FAIL && failures.contains(piece.text.trimmed());
    });
}

void TerminalView::setLogView(const QString &html, bool)
{
    logLine(html, false);
}

// Records the line and updates the step's state first and decides about printing last, so the
// record is complete even when the output is quiet, hidden or JSON.
void TerminalView::logLine(const QString &html, bool note)
{
    if (html.isEmpty())
        return;  // clearing: a terminal keeps what it showed
    const std::vector<TextPiece> pieces = htmlPieces(html);
    const QString plain = plainText(pieces);
    const bool failure = isFailureLine(pieces);
    std::lock_guard lock(mutex_);
    record_.log << plain;
    record_.failed = record_.failed || failure;
    // Steps are numbered lines; their details start with ": ".
    static const QRegularExpression step(QStringLiteral("^\\d+\\. (.*)$"));
    const bool result = failure || isSuccessLine(pieces);
    // What a step found comes after its result line.
    bool found = findings_ && !note && step_done_ && !result;
    // "3. Erase chip" gives the heading "Erase chip" and opens a new step, whose lines count as
    // findings only once its own result line has come.
    if (const QRegularExpressionMatch heading = step.match(plain); heading.hasMatch()) {
        heading_ = heading.captured(1).trimmed();
        step_done_ = false;
        found = false;
        if (options_.progress_lines) {
            // No tenth equals -1, so even 0% of the new step gets its line.
            line_tenth_ = -1;
            progressLine(plain);
        }
    }
    // Only the first failure names the step; later ones in the same record leave it alone.
    if (failure && record_.failed_step.isEmpty())
        record_.failed_step = heading_;
    step_done_ = step_done_ || result;
    // Quiet, a step's findings are still shown: they are the command's result.
    if (options_.json || (options_.quiet && !found) || log_hidden_)
        return;
    clearBarLocked();
    writeText(stdout, options_.color ? ansiText(pieces) : plain, true);
}

void TerminalView::setProgressView(int maximum, int value)
{
    progress(maximum, value);
}

void TerminalView::progress(int maximum, int value)
{
    if (maximum <= 0)
        return;
    // 100LL keeps the product out of int: 30000000 of 60000000 would pass its range before the
    // division brings it back to 50. The clamp holds values beyond the maximum at 100 and negative
    // ones at 0.
    const int percent = static_cast<int>(std::clamp<long long>(100LL * value / maximum, 0, 100));
    std::lock_guard lock(mutex_);
    // 47% falls in tenth 4, as does 49%, so the next line comes at 50% or later.
    if (options_.progress_lines && percent / 10 != line_tenth_) {
        line_tenth_ = percent / 10;
        progressLine(QStringLiteral("%1%").arg(percent));
    }
    if (!options_.progress_bar || options_.json)
        return;
    if (percent == bar_percent_)
        return;
    bar_percent_ = percent;
    // The carriage return redraws the bar in place; at 55% 22 of the 40 marks are filled.
    const int filled = percent * BAR_WIDTH / 100;
    const QString bar = QStringLiteral("\r[") + QString(filled, QLatin1Char('#'))
        + QString(BAR_WIDTH - filled, QLatin1Char('.')) + QStringLiteral("] %1%").arg(percent, 3);
    // At 100% the line is ended and the bar forgotten, so that later text does not erase the
    // finished bar.
    writeText(stderr, bar, percent == 100);
    if (percent == 100)
        bar_percent_ = -1;
}

// Called with the mutex held.
void TerminalView::progressLine(const QString &text)
{
    clearBarLocked();
    writeText(stderr, QStringLiteral("progress: ") + text, true);
}

void TerminalView::clearBarLocked()
{
    if (bar_percent_ < 0)
        return;
    // Returns to the left edge and erases the line, so that the next text does not run into what
    // is left of the bar.
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    bar_percent_ = -1;
}

void TerminalView::setDownloadOver(int result, int)
{
    std::lock_guard lock(mutex_);
    record_.download_result = result;
    // A failed result marks the record even when no failure line was logged.
    record_.failed = record_.failed || result != DOWNLOAD_PASSED;
}

ProjectCheckMessage TerminalView::checkProjectResult(int result)
{
    if (result == static_cast<int>(ProjectResult::pj_success))
        return {true, {}};
    return {false, language_.getStr(QString::fromLatin1(projectResultKey(result)))};
}

void TerminalView::setTriadFile(const QString &) {}

QString TerminalView::getTempPathDir()
{
    std::lock_guard lock(mutex_);
    return temp_dir_;
}

void TerminalView::saveTempPathDir(const QString &path)
{
    std::lock_guard lock(mutex_);
    temp_dir_ = path;
}

QString TerminalView::getOpenFileName(const QString &, const QString &, const QString &)
{
    return {};
}

void TerminalView::answerNext(std::optional<bool> answer)
{
    std::lock_guard lock(mutex_);
    scripted_.push_back(answer);
}
