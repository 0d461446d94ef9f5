/*
 * Checks a project name against its character set and length, and converts it to and from a fixed
 * block of 26 bytes. Both setName and setBytesName pass through checkName, so a refused text
 * leaves name_ as it was.
 */
#include "project/project_name.h"

#include <algorithm>

namespace {

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' '
        || u == '.' || u == '-' || u == '_';
}

} // namespace

ProjectName::NameCheck ProjectName::checkName(const QString &text)
{
    NameCheck result{!text.isEmpty(), {}};
    for (const QChar c : text) {
        // Tested before each character, so 26 characters pass and a 27th clears ok.
        if (result.accepted.size() == PROJECT_NAME_MAX_SIZE) {
            result.ok = false;
            break;
        }
        if (isNameChar(c))
            result.accepted.append(c);
        else
            result.ok = false;
    }
    return result;
}

bool ProjectName::setName(const QString &text)
{
    if (!checkName(text).ok)
        return false;
    name_ = text;
    return true;
}

Bytes ProjectName::getBytesName() const
{
    const QByteArray raw = name_.toLatin1();
    Bytes out(raw.begin(), raw.end());
    out.resize(PROJECT_NAME_MAX_SIZE, 0);
    return out;
}

BlockRead ProjectName::setBytesName(const Bytes &bytes, std::size_t pos)
{
    if (pos > bytes.size() || bytes.size() - pos < std::size_t(PROJECT_NAME_MAX_SIZE))
        return {};
    const auto first = bytes.begin() + pos;
    // Without a zero byte, end lands behind the 26th byte, so a full-length name needs no
    // terminator.
    const auto end = std::find(first, first + PROJECT_NAME_MAX_SIZE, 0);
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(&*first), end - first);
    if (text.isEmpty() || !setName(text))
        return {};
    return {true, std::size_t(PROJECT_NAME_MAX_SIZE)};
}
