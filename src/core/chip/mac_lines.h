#pragma once

#include "project/mac_info.h"

class OperationWorker;

// The log lines of a MAC: area and address, length, data; with increment and
// a block that increments, the "Auto add" line and the rule under it.
void writeMacLines(OperationWorker &worker, const MacInfo &mac, int depth, bool increment);
