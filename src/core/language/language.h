#pragma once

#include <QVariantMap>
#include <span>

// Number of language modes of the built-in catalogue: 0 = Simplified Chinese, 1 = English.
inline constexpr int LANGUAGE_CHINESE = 0;
inline constexpr int LANGUAGE_ENGLISH = 1;
inline constexpr int LANGUAGE_MODE_COUNT = 2;

// One row of the built-in catalogue: a message key and its text per language mode (UTF-8).
struct LanguageStringRow {
    const char *key;
    const char *texts[LANGUAGE_MODE_COUNT];
};

// The built-in message catalogue, in catalogue order. Fixed for the whole run.
extern const std::span<const LanguageStringRow> language_string;

// The built-in catalogue in the table form LanguageControl::load takes:
// key -> list of texts in mode order.
QVariantMap languageStringTable();
