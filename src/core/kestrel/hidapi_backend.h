#pragma once

#include <memory>

#include "kestrel/hid_backend.h"

// Real USB HID devices through hidapi.
std::shared_ptr<HidBackend> makeHidapiBackend();
