/*
 * Builds each line of the operation log as HTML from an optional head, coloured pieces and an
 * optional elapsed time, then passes it to the sink. The key and result methods both end in
 * setLogView, the one place where the heading number advances. That number and the record's start
 * time carry over from line to line until setStartRecord resets them.
 */
#include "chip/log_control.h"

#include "fun/function.h"
#include "language/language_ctrl.h"

#include <chrono>

namespace {
constexpr int STEP_SIZE = 4;
constexpr int TEXT_SIZE = 3;
constexpr int TIME_DECIMALS = 3;
} // namespace

double LogControl::steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

LogControl::LogControl(LogSink sink, const LanguageControl &language, Clock clock)
    : sink_(std::move(sink)), language_(language), clock_(std::move(clock))
{
}

void LogControl::setStartRecord()
{
    head_number_ = 1;
    record_start_ = clock_();
}

void LogControl::setLogView(const QStringList &texts, const std::vector<HtmlColor> &colors,
                            const std::vector<bool> &bolds, int head, bool tail)
{
    QString line;
    if (head == LOG_HEAD_STEP) {
        line += Function::getHtmlStr(QString("%1. ").arg(head_number_), COLOR_HEAD, STEP_SIZE, true);
        ++head_number_;
    } else if (head >= LOG_HEAD_DETAIL) {
        // The arrow grows by two dashes per depth: head 2 gives ": => " and head 4 gives ": ----=>
        // ".
        line += Function::getHtmlColorStr(": " + QString("--").repeated(head - LOG_HEAD_DETAIL) + "=> ",
                                          COLOR_WARN);
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // The colour and bold lists may be shorter than the texts, so each index is checked before
        // use.
        const std::size_t at = static_cast<std::size_t>(i);
        const HtmlColor color = at < colors.size() ? colors[at] : COLOR_BLACK;
        const bool bold = at < bolds.size() && bolds[at];
        // In a step heading the pieces are all bold and larger, whatever flags the caller passed.
        if (head == LOG_HEAD_STEP)
            line += Function::getHtmlStr(texts[i], color, STEP_SIZE, true);
        else
            line += Function::getHtmlStr(texts[i], color, TEXT_SIZE, bold);
    }
    if (tail) {
        const double now = clock_();
        // The time is also stored, so later tails count from this line.
        if (!record_start_)
            record_start_ = now; // an unstarted record shows zero seconds
        line += Function::getHtmlColorStr(
            " (" + Function::getFloatText(now - *record_start_, TIME_DECIMALS) + "s)", COLOR_TIME);
    }
    // Without a head, pieces or tail there is nothing to show, and the sink is not called.
    if (!line.isEmpty())
        sink_(line, false);
}

void LogControl::setLogKeyView(const QString &key, HtmlColor color, bool bold, int head, bool tail)
{
    setLogView({language_.getStr(key)}, {color}, {bold}, head, tail);
}

void LogControl::setLogResult(bool success, int extra_depth)
{
    setLogKeyView(success ? "ret_success" : "ret_fail", success ? COLOR_SUCCESS : COLOR_FAIL, false,
                  LOG_HEAD_DETAIL + extra_depth, true);
}

void LogControl::clear()
{
    sink_(QString(), true);
}
