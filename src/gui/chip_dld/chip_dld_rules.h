#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class ProjectTreeControl;

// The small decisions of the chip download window that do not need its widgets.

// The run button's caption key and style sheet for its run state and hover.
struct RunButtonLook {
    const char *text_key;
    QString style;
};
RunButtonLook runButtonLook(bool running, bool hovered);

// What the offline times field does with its text after a change.
struct OfflineTimesEdit {
    enum Action {
        Wait,     // empty: the operator is still typing
        Accept,   // value is the new offline times
        TakeBack, // replace the text by retype, which is checked again
    };
    Action action = Wait;
    std::uint32_t value = 0;
    QString retype;
};
inline constexpr std::uint32_t OFFLINE_TIMES_MAX = 9999999;
OfflineTimesEdit checkOfflineTimes(const QString &text);

// The test functions tab's fields: address and size in hex, mode in decimal.
// Each is read only when the action needs it; one that does not parse makes
// the whole input invalid.
std::optional<std::uint32_t> parseHexField(const QString &text);
std::optional<int> parseDecimalField(const QString &text);

// Whole percent of value / maximum, 0 unless both are above 0.
int progressPercent(int maximum, int value);

// Serves one refresh request of the project tree: nothing for 0, every row
// and then the name row for all, otherwise the first named row kind only.
void serveTreeRefresh(ProjectTreeControl &tree, int flags, int parameter);

// What a file dropped on the chip download window does.
enum class FileDrop {
    refused,
    project_file,  // loads as the load command of its kind loads a chosen file
    program_file,  // opens the program file dialog for a new program with it
};
// Where a file is dropped on the chip download window and what the window is doing.
struct DropPlace {
    bool file_mode = false;     // configuration-file mode, else custom configuration
    bool on_tree = false;       // over the project tree
    bool run_busy = false;      // a download run is going on
    bool program_room = false;  // the edit project takes one more program
};
// A project file is taken where its load command is offered: ".ini" in
// configuration-file mode, ".json" in custom configuration mode, anywhere on
// the window; a program file (any kind the program file dialog reads) only on
// the tree in custom configuration mode. Nothing while a run is busy, since
// the run works on the current project.
FileDrop fileDropOf(const QString &path, const DropPlace &place);
