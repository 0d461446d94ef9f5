#pragma once

#include <QString>
#include <vector>

// The tool's own version record; every field is fixed at construction.
class Version {
public:
    Version();

    // "major.minor.bbb[.ppp]" of the given number, or of the own version when -1.
    QString calcVersionStr(long long version = -1) const;
    // name + " V" + calcVersionStr(version) + fmt.
    QString getName(long long version = -1, const QString &fmt = QString()) const;
    // The version query of the update server on host; empty when host is no host name.
    static QString updateHttpUrl(const QString &host);

    // The update host when the tool settings name none; it names no real host.
    static const char *const DEFAULT_UPDATE_HOST;

    const QString name;
    const long long version;
    const QString tool_name;
    const QString update_http_url;
    const std::vector<int> kestrel_version;
    const QString tool_build_time;
};
