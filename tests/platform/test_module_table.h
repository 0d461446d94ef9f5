#pragma once

// The table of the loader tests' module.
struct TestModuleTable {
    static constexpr int VERSION = 1;
    int (*answer)();
};
