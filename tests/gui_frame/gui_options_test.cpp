#include "frame/gui_options.h"

#include "support/gui_test.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// argv as the process gets it, owned by the test.
struct Argv {
    // The pointers lead into the strings of storage, so they are taken only after the words have
    // moved in, and storage must not change afterwards.
    explicit Argv(std::vector<std::string> words) : storage(std::move(words))
    {
        for (std::string &w : storage)
            pointers.push_back(w.data());
        // The closing null that C and C++ promise after the last argument; argc does not count it.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }
    std::vector<std::string> storage;
    std::vector<char *> pointers;
};

TEST(GuiOptionsTest, OwnOptionsAreTakenAndTheRestIsLeftForTheToolkit)
{
    struct Case {
        std::vector<std::string> words;
        bool simulator;
        bool no_usb;
        QStringList links;
        std::vector<std::string> left;
        bool error;
    };
    const Case cases[] = {
        {{"dld"}, false, false, {}, {"dld"}, false},
        {{"dld", "--simulator", "-platform", "offscreen", "--link", "/a.sock", "--link=/b.sock", "--no-usb"},
         true, true, {"/a.sock", "/b.sock"}, {"dld", "-platform", "offscreen"}, false},
        {{"dld", "-style", "Fusion", "--link"}, false, false, {}, {"dld", "-style", "Fusion"}, true},
        {{"dld", "--link="}, false, false, {""}, {"dld"}, true},
    };
    for (const Case &c : cases) {
        Argv argv(c.words);
        int argc = argv.argc();
        const GuiOptions options = takeGuiOptions(argc, argv.pointers.data());
        EXPECT_EQ(options.simulator, c.simulator);
        EXPECT_EQ(options.no_usb, c.no_usb);
        EXPECT_EQ(options.links, c.links);
        EXPECT_EQ(!options.error.isEmpty(), c.error) << options.error.toStdString();
        std::vector<std::string> left;
        for (int i = 0; i < argc; ++i)
            left.emplace_back(argv.pointers[i]);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(argv.pointers[argc], nullptr);
    }
    struct ChipCase {
        std::vector<std::string> words;
        std::optional<int> chip;
        bool error;
    };
    const ChipCase chip_cases[] = {
        {{"dld", "--simulator"}, std::nullopt, false},
        {{"dld", "--sim-chip", "2", "--simulator"}, 2, false},
        {{"dld", "--sim-chip=0"}, 0, false},
        {{"dld", "--sim-chip", "3"}, std::nullopt, true},
        {{"dld", "--sim-chip=1M"}, std::nullopt, true},
        {{"dld", "--sim-chip"}, std::nullopt, true},
    };
    for (const ChipCase &c : chip_cases) {
        Argv argv(c.words);
        int argc = argv.argc();
        const GuiOptions options = takeGuiOptions(argc, argv.pointers.data());
        EXPECT_EQ(options.sim_chip, c.chip) << c.words.back();
        EXPECT_EQ(!options.error.isEmpty(), c.error) << c.words.back();
    }
    Argv flags({"dld", "--version", "--help"});
    int argc = flags.argc();
    const GuiOptions options = takeGuiOptions(argc, flags.pointers.data());
    EXPECT_TRUE(options.version);
    EXPECT_TRUE(options.help);
    EXPECT_EQ(argc, 1);
}

}  // namespace
