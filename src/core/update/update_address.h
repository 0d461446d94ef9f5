#pragma once

#include <QString>

class ToolSettings;

// The tool settings' key naming the update server's host.
inline constexpr char UPDATE_HOST_KEY[] = "update_host";

// The version query's address on the host the tool settings name; empty,
// so that nothing is asked, while they name none (the built-in host names no
// real server) or something that is no host name.
QString updateVersionAddress(const ToolSettings &settings);
