#pragma once

#include "project/on_off_switch.h"

// Start a download by itself when a chip is connected.
class AutoStart : public OnOffSwitch {};
