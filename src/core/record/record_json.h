#pragma once

#include "record/production_record.h"

#include <nlohmann/json.hpp>

// A record as one JSON object, as the line's exports and hooks give it.
nlohmann::ordered_json recordJson(const ProductionRecord &record);
