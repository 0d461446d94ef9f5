#pragma once

#include "project/on_off_switch.h"

// Reset the chip after a successful download.
class Rst : public OnOffSwitch {};
