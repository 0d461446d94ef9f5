#pragma once

#include "fun/html_color.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class LanguageControl;

// Head kinds of a log line: plain, numbered step heading, and detail lines
// from LOG_HEAD_DETAIL + depth.
inline constexpr int LOG_HEAD_PLAIN = 0;
inline constexpr int LOG_HEAD_STEP = 1;
inline constexpr int LOG_HEAD_DETAIL = 2;

// Composes the numbered, coloured lines of the operation log and hands each one
// to a sink. Lines are composed on the operation's worker thread; the sink may be
// called from that thread and must itself queue the line to its view.
class LogControl {
public:
    // One composed HTML line, or clear = true with an empty text to empty the view.
    using LogSink = std::function<void(const QString &html, bool clear)>;
    // Seconds on a clock that only moves forward.
    using Clock = std::function<double()>;

    static double steadySeconds();

    LogControl(LogSink sink, const LanguageControl &language, Clock clock = steadySeconds);

    // Restarts heading numbers at 1 and elapsed time at 0.
    void setStartRecord();
    // One line of pieces; missing colours are black, missing bold flags false.
    void setLogView(const QStringList &texts, const std::vector<HtmlColor> &colors = {},
                    const std::vector<bool> &bolds = {}, int head = LOG_HEAD_PLAIN, bool tail = false);
    // One line with the current language's text of a message key.
    void setLogKeyView(const QString &key, HtmlColor color = COLOR_BLACK, bool bold = false,
                       int head = LOG_HEAD_PLAIN, bool tail = false);
    // The step's result: success in green or failure in red, as a detail with the elapsed time.
    void setLogResult(bool success, int extra_depth = 0);
    void clear();

private:
    LogSink sink_;
    const LanguageControl &language_;
    Clock clock_;
    int head_number_ = 1;
    std::optional<double> record_start_;
};
