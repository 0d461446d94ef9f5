/*
 * Turns the host from the tool settings into a version query address, treating the built-in
 * default like a missing one.
 */
#include "update/update_address.h"

#include "config/tool_settings.h"
#include "version/version.h"

QString updateVersionAddress(const ToolSettings &settings)
{
    const ToolSettings::Json host = settings.value(UPDATE_HOST_KEY);
    // The type test comes first because get would throw on a value of another JSON type.
    if (!host.is_string() || host.get<std::string>() == Version::DEFAULT_UPDATE_HOST)
        return {};
    return Version::updateHttpUrl(QString::fromStdString(host.get<std::string>()));
}
