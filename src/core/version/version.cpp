/*
 * Holds the tool's identity and derives two texts from it: the dotted version string and the
 * update query's address. The version is one decimal number whose digit groups are split apart for
 * display.
 */
#include "version/version.h"

#include <QUrl>

namespace {
constexpr long long TOOL_VERSION = 8000;
const char *const TOOL_NAME = "vkr38xx download tool";
}

// ".invalid" never resolves, so an unset host cannot reach anybody's machine.
const char *const Version::DEFAULT_UPDATE_HOST = "update.vkr38xx.invalid";

// calcVersionStr runs here on a half-built object, which works because it gets an explicit number
// and need not read the version member.
Version::Version()
    : name(TOOL_NAME),
      version(TOOL_VERSION),
      tool_name(QString(TOOL_NAME) + " V" + calcVersionStr(TOOL_VERSION)),
      update_http_url(updateHttpUrl(DEFAULT_UPDATE_HOST)),
      kestrel_version{2, 10, 3860, 3810},
      tool_build_time("2024-09-25 08:29:29")
{
}

QString Version::calcVersionStr(long long v) const
{
    if (v == -1)
        v = version;
    const long long major = (v / 10000000) % 10;
    const long long minor = (v / 1000000) % 10;
    const long long build = (v / 1000) % 1000;
    const long long patch = v % 1000;
    QString text = QString("%1.%2.%3").arg(major).arg(minor).arg(build, 3, 10, QChar('0'));
    if (patch > 0)
        text += QString(".%1").arg(patch, 3, 10, QChar('0'));
    return text;
}

QString Version::getName(long long v, const QString &fmt) const
{
    return name + " V" + calcVersionStr(v) + fmt;
}

QString Version::updateHttpUrl(const QString &host)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Strict mode leaves the host empty when the text is no valid host name, which the next test
    // catches.
    url.setHost(host, QUrl::StrictMode);
    if (host.isEmpty() || url.host().isEmpty() || !url.isValid())
        return {};
    url.setPort(8383);
    url.setPath(QStringLiteral("/software/version.php"));
    url.setQuery(QStringLiteral("api=1&name=VKR386xDldTool&ini=1"));
    return url.toString();
}
