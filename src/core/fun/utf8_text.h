#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The text of UTF-8 bytes; none when they are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);
