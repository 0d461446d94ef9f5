#pragma once

#include <QString>
#include <cstdint>

// A colour for rich-text markup, written as "#rrggbb" (lower-case hex).
struct HtmlColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    QString name() const
    {
        return QString("#%1%2%3")
            .arg(r, 2, 16, QChar('0'))
            .arg(g, 2, 16, QChar('0'))
            .arg(b, 2, 16, QChar('0'));
    }
    bool operator==(const HtmlColor &) const = default;
};

// The colours every log, label and message box uses by convention.
inline constexpr HtmlColor COLOR_BLACK{0, 0, 0};
inline constexpr HtmlColor COLOR_FAIL{200, 0, 0};
inline constexpr HtmlColor COLOR_SUCCESS{0, 200, 0};
inline constexpr HtmlColor COLOR_WARN{255, 100, 0};
inline constexpr HtmlColor COLOR_HEAD{0, 0, 255};
inline constexpr HtmlColor COLOR_LABEL{50, 50, 50};
inline constexpr HtmlColor COLOR_TIME{100, 100, 100};
