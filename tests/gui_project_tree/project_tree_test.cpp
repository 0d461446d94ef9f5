#include "tree_fixture.h"

#include "project_tree/offline_setting_dlg.h"

#include "chip/chip_dld_run.h"
#include "chip_dld/chip_dld_rules.h"
#include "project/key_file.h"

#include <QCheckBox>

namespace {

// Adds two builders and two readers to the shared tree fixture. The builders change project data
// and the readers look at the finished tree, so a test can compare the two sides.
class ProjectTreeTest : public TreeTest {
protected:
    // A program of size bytes of fill from a file at addr.
    void addProgram(const QString &name, std::int64_t addr, int size, char fill = 1)
    {
        // The new program takes the alignment of the project it will join. This is why 20 bytes
        // loaded at address 0 appear in the tree as a size of 0x1000.
        Program program({.align = edit().program.align()});
        const QString file = writeFile(name, QByteArray(size, fill));
        // An ASSERT in a helper returns from the helper alone. The calling test records the
        // failure and carries on with its next line.
        ASSERT_TRUE(program.loadProgramFile(file, addr).ok);
        // The full path becomes the name, and the program row prints it after the address and
        // size.
        program.setName(file);
        program.resetProgramCrc();
        ASSERT_TRUE(edit().program.addProgram(program).ok);
    }
    // Every option switched on.
    void fillProject()
    {
        edit().name.setName(QStringLiteral("Line 3"));
        addProgram(QStringLiteral("a.bin"), 0, 20);
        Mac &mac = edit().mac;
        mac.setSelect(true);
        mac.setEnable(true);
        mac.setAdd(true);
        mac.setStep(1);
        edit().triad.setSelect(true);
        edit().triad.setEnable(true);
        // Indices count from 0 while the rows count from 1, so 0 and 2 switch on slots 01 and 03.
        // The other slots stay off, which gives later tests both states to look at.
        edit().triad.setIndexSel(0, true);
        edit().triad.setIndexSel(2, true);
        Encrypt &en = edit().encrypt;
        en.setSelect(true);
        en.setEnable(true);
        en.setSecEn(true);
        en.setOffset(0x1000);
        en.setKey(Bytes(16, 7));
        en.setDkey(Bytes(8, 9));
        edit().rst.setEnable(true);
        edit().auto_start.setEnable(true);
        edit().offline.setEnable(true);
        edit().offline.setKey(QStringLiteral("abc"));
        // The rebuild comes last because the setters above touch only the project. Tests that
        // change more afterwards have to rebuild again.
        control->resetProjectItemView();
    }
    // Rows in tree order as depth and text.
    QStringList lines() const
    {
        QStringList out;
        // Walks parent before children, in the order seen on screen. It has to be a std::function
        // rather than auto, since the lambda calls itself by name.
        std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
            out << QStringLiteral("%1 %2").arg(depth).arg(item->text(0));
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        for (int i = 0; i < host->tree.topLevelItemCount(); ++i)
            walk(host->tree.topLevelItem(i), 0);
        return out;
    }
    // Pure blue is the colour of a switch row that is on. Parameter rows have other colours, so
    // the answer is meaningful for switch rows only.
    bool isOnLook(QTreeWidgetItem *item) const { return item->foreground(0).color() == QColor(0, 0, 255); }
};

TEST_F(ProjectTreeTest, EveryOptionOnShowsEveryRowInOrderWithItsFolding)
{
    fillProject();
    const QString program = QStringLiteral("2 The Program [Address: 0x000000 - Size: 0x001000] ") + path("a.bin");
    // The complete tree as the edit mode shows it. All nine triad slots are listed although two
    // are selected. A slot spans 26 bytes, so slot n starts at 0xC01 + 26 * (n - 1): slot 9 starts
    // at 0xC01 + 208 = 0xCD1. Keys and the password show one dot per byte or character, never
    // their content.
    const QStringList expected = {
        QStringLiteral("0 [Line 3]"),
        QStringLiteral("1 Download program configuration (CRC: 0x%1)")
            .arg(QString::number(edit().program.getAllCrc(), 16).toUpper().rightJustified(8, QLatin1Char('0'))),
        QStringLiteral("2 Erase Sector"),
        program,
        QStringLiteral("1 MAC configuration"),
        QStringLiteral("2 (INFO area) Address: 0x000100"),
        QStringLiteral("2 Length: 6"),
        QStringLiteral("2 Data: 00 01 02 03 04 05"),
        QStringLiteral("2 Auto add"),
        QStringLiteral("3 Start data index: 0"),
        QStringLiteral("3 End data index: 5"),
        QStringLiteral("3 Step: 1"),
        QStringLiteral("1 Triad configuration"),
        QStringLiteral("2 01 - INFO[0x0C01 - 0x0C1A]"),
        QStringLiteral("2 02 - INFO[0x0C1B - 0x0C34]"),
        QStringLiteral("2 03 - INFO[0x0C35 - 0x0C4E]"),
        QStringLiteral("2 04 - INFO[0x0C4F - 0x0C68]"),
        QStringLiteral("2 05 - INFO[0x0C69 - 0x0C82]"),
        QStringLiteral("2 06 - INFO[0x0C83 - 0x0C9C]"),
        QStringLiteral("2 07 - INFO[0x0C9D - 0x0CB6]"),
        QStringLiteral("2 08 - INFO[0x0CB7 - 0x0CD0]"),
        QStringLiteral("2 09 - INFO[0x0CD1 - 0x0CEA]"),
        QStringLiteral("1 Encrypt information configuration"),
        QStringLiteral("2 Secure Enable"),
        QStringLiteral("2 Anti Injection Enable"),
        QStringLiteral("2 Encrypt address offset: 0x001000"),
        QStringLiteral("2 AES key: ") + QString(16, QChar(0x25CF)),
        QStringLiteral("2 Debug Protect Enable"),
        QStringLiteral("2 SWD Debug Key: ") + QString(8, QChar(0x25CF)),
        QStringLiteral("2 Ignore downloading the encrypted chip"),
        QStringLiteral("1 Download successfully reset the chip"),
        QStringLiteral("1 The chip connect auto start download"),
        QStringLiteral("1 Download to KESTREL and then download to chip"),
        QStringLiteral("1 Offline download"),
        QStringLiteral("2 Offline times: 100"),
        QStringLiteral("2 Offline password: ") + QString(3, QChar(0x25CF)),
    };
    // Comparing the whole list at once catches a missing, extra or misplaced row as well as a
    // wrong text.
    EXPECT_EQ(lines(), expected);

    EXPECT_TRUE(row(Row::project)->font(0).bold());
    EXPECT_FALSE(row(Row::programs)->font(0).bold());
    EXPECT_TRUE(row(Row::project)->isExpanded());
    EXPECT_TRUE(row(Row::programs)->isExpanded());
    // These heads start folded after a full rebuild. Other tests rely on this to tell a partial
    // refresh, which unfolds its head, from a rebuild.
    for (Row kind : {Row::mac_head, Row::mac_add, Row::triad_head, Row::encrypt_head, Row::offline_head})
        EXPECT_FALSE(row(kind)->isExpanded()) << int(kind);

    // Switch rows: on blue, off grey; parameter rows keep their own colours.
    EXPECT_TRUE(isOnLook(row(Row::triad_slot, 0)));
    EXPECT_EQ(row(Row::triad_slot, 1)->foreground(0).color(), QColor(100, 100, 100));
    EXPECT_EQ(row(Row::erase)->foreground(0).color(), QColor(0, 100, 255));
    EXPECT_EQ(row(Row::mac_addr)->foreground(0).color(), QColor(112, 41, 255));
    EXPECT_EQ(row(Row::offline_password)->foreground(0).color(), QColor(200, 0, 0));
    EXPECT_EQ(row(Row::dld_mode)->foreground(0).color(), QColor(0, 0, 204));
}

TEST_F(ProjectTreeTest, ProgramsRowShowsACrcSumWiderThanThirtyTwoBits)
{
    edit().name.setName(QStringLiteral("Wide"));
    // The checksums are given by hand so that their sum is known: 0xF0000000 + 0xF0000000 =
    // 0x1E0000000. That needs nine hex digits, so a sum held in 32 bits would lose the leading 1.
    // The eight digits used elsewhere are a minimum width, not a limit.
    for (std::int64_t addr : {0, 0x10000}) {
        Program program({.addr = addr, .size = 4, .crc = 0xF0000000, .data = Bytes(4, 1), .align = 4096});
        ASSERT_TRUE(edit().program.addProgram(program).ok);
    }
    control->resetProjectItemView();
    EXPECT_EQ(rowText(Row::programs), QStringLiteral("Download program configuration (CRC: 0x1E0000000)"));
}

TEST_F(ProjectTreeTest, EmptyNameGivesAnEmptyTreeAndOnlyTheProjectEntries)
{
    // A project without a name counts as no project, so even its top row is left out. Passing no
    // row to menuNames asks for the menu of the empty area.
    edit().name.clear();
    control->resetProjectItemView();
    EXPECT_EQ(host->tree.topLevelItemCount(), 0);
    EXPECT_EQ(menuNames(nullptr), (QStringList{"save", "load", "save_cfg_f"}));
}

TEST_F(ProjectTreeTest, ConfigurationFileModeShowsOnlyWhatIsSwitchedOn)
{
    fillProject();
    edit().mac.setAdd(false);
    edit().rst.setEnable(false);
    edit().encrypt.setIgn(false);
    // The copy is made after the edits above, so the configuration project carries them. From here
    // on, changes meant for the tree must go to cfg_project, because cur_project points there.
    gol->cfg_project.copy(edit());
    gol->cur_project = &gol->cfg_project;
    // Both the project pointer and the mode have to be in place before the rebuild, which reads
    // them to decide what to show.
    host->cfg_mode = 1;
    control->resetProjectItemView();

    ASSERT_NE(row(Row::mac_head), nullptr);
    // Address, length and data remain. The auto add row and its three children go away because
    // adding is off, where the edit mode would keep the row in grey.
    EXPECT_EQ(row(Row::mac_head)->childCount(), 3);
    EXPECT_EQ(row(Row::mac_add), nullptr);
    ASSERT_NE(row(Row::triad_head), nullptr);
    // Only the selected slots 01 and 03 are built here, so the second child is slot 03 and a child
    // position no longer equals a slot index.
    ASSERT_EQ(row(Row::triad_head)->childCount(), 2);
    EXPECT_EQ(row(Row::triad_head)->child(1)->text(0), QStringLiteral("03 - INFO[0x0C35 - 0x0C4E]"));
    EXPECT_EQ(row(Row::encrypt_ignore), nullptr);
    EXPECT_EQ(row(Row::rst), nullptr);
    EXPECT_NE(row(Row::auto_start), nullptr);
    EXPECT_NE(row(Row::offline_head), nullptr);

    // Read-only: the menu offers only the project file entries, whatever the row.
    EXPECT_EQ(menuNames(row(Row::mac_head)), (QStringList{"load_cfg", "reload_cfg", "rm_cfg"}));
    // With the configuration project emptied there is nothing to reload or remove, so loading is
    // the one entry left.
    gol->cfg_project.clear();
    EXPECT_EQ(menuNames(nullptr), (QStringList{"load_cfg"}));

    // A disabled option is not shown at all there.
    gol->cfg_project.copy(edit());
    // The change goes to cfg_project itself, since editing the other project would not reach this
    // tree.
    gol->cfg_project.mac.setEnable(false);
    gol->cfg_project.offline.setEnable(false);
    control->resetProjectItemView();
    EXPECT_EQ(row(Row::mac_head), nullptr);
    EXPECT_EQ(row(Row::offline_head), nullptr);
}

TEST_F(ProjectTreeTest, IconZonesFollowTheDisplayScale)
{
    struct Case {
        int depth;
        int percent;
        int start;
    };
    // The expected starts follow (depth + 1) * 20 pixels, scaled by the percentage. Depth 2 at 200
    // percent gives 3 * 20 * 2 = 120, and depth 1 at 125 percent gives 40 * 1.25 = 50.
    for (const Case c : {Case{1, 100, 40}, Case{2, 100, 60}, Case{1, 150, 60}, Case{2, 200, 120}, Case{1, 125, 50}})
        EXPECT_EQ(ProjectControl::iconZoneStart(c.depth, c.percent), c.start) << c.depth << " " << c.percent;

    fillProject();
    QTreeWidgetItem *reset = row(Row::rst);
    // At depth 1 and 100 percent the icon zone lies strictly between 40 and 60, so both borders
    // miss, as do points well to either side. The state is checked after every click, because two
    // wrong toggles would cancel out.
    for (int x : {40, 60, 10, 100}) {
        control->leftClicked(reset, x);
        EXPECT_TRUE(edit().rst.getEnable()) << x;
    }
    // One pixel inside the left border is enough to toggle.
    control->leftClicked(reset, 41);
    EXPECT_FALSE(edit().rst.getEnable());
    // At depth 2 the zone starts at 60, so 61 is a hit on the icon. It must change nothing, as an
    // address has no on or off state.
    control->leftClicked(row(Row::mac_addr), 61);  // a row without a switch
    EXPECT_EQ(rowText(Row::mac_addr), QStringLiteral("(INFO area) Address: 0x000100"));
}

TEST_F(ProjectTreeTest, EverySwitchTogglesByItsIconAndByItsMenu)
{
    fillProject();
    struct Case {
        Row kind;
        int index;
        std::function<bool()> state;
    };
    // Pairs a row with a reader for the project value behind it. Slot index 4 starts off and the
    // switches around it start on, so both directions are covered. The encryption rows are tested
    // separately because switching them on asks for confirmation.
    const Case cases[] = {
        {Row::erase, 0, [&] { return edit().program.er(); }},
        {Row::mac_head, 0, [&] { return edit().mac.isEnable(); }},
        {Row::mac_add, 0, [&] { return edit().mac.isAdd(); }},
        {Row::triad_head, 0, [&] { return edit().triad.isEnable(); }},
        {Row::triad_slot, 4, [&] { return edit().triad.getIndexSel(4); }},
        {Row::rst, 0, [&] { return edit().rst.getEnable(); }},
        {Row::auto_start, 0, [&] { return edit().auto_start.getEnable(); }},
        {Row::offline_head, 0, [&] { return edit().offline.isEnable(); }},
    };
    for (const Case &c : cases) {
        // The icon flips the value and the menu entry flips it back, so every case leaves the
        // project as it found it and the order of cases does not matter.
        const bool before = c.state();
        clickIcon(row(c.kind, c.index));
        EXPECT_NE(c.state(), before) << int(c.kind) << " by icon";
        // The erase row chooses between two modes and has a colour for each, so the blue and grey
        // check does not apply to it.
        if (c.kind != Row::erase) {
            EXPECT_EQ(isOnLook(row(c.kind, c.index)), c.state()) << int(c.kind);
        }
        // The menu offers the opposite of the current state. For erase, er() is true in full mode:
        // after the click on a sector row the state is true, so the entry to expect is er_sector.
        const char *entry = c.kind == Row::erase ? (c.state() ? "er_sector" : "er_full")
                                                 : (c.state() ? "unenable" : "enable");
        EXPECT_TRUE(trigger(row(c.kind, c.index), entry)) << int(c.kind);
        EXPECT_EQ(c.state(), before) << int(c.kind) << " by menu";
    }
    EXPECT_EQ(rowText(Row::erase), QStringLiteral("Erase Sector"));
    clickIcon(row(Row::erase));
    EXPECT_EQ(rowText(Row::erase), QStringLiteral("Erase Full"));
    EXPECT_EQ(row(Row::erase)->foreground(0).color(), QColor(255, 100, 0));
    // None of these toggles may ask a question, in either direction.
    EXPECT_TRUE(MessageBox::takeAsked().empty());
}

TEST_F(ProjectTreeTest, EncryptionSwitchesOnOnlyAfterBothConfirmations)
{
    fillProject();
    struct Case {
        std::vector<QMessageBox::StandardButton> answers;
        bool on;
        std::size_t boxes;
    };
    // Cancelling the first box must keep the second from appearing, so the number of boxes is
    // checked along with the outcome. Any answer but Ok, closing the box included, leaves
    // encryption off.
    const Case cases[] = {
        {{QMessageBox::Ok, QMessageBox::Ok}, true, 2},
        {{QMessageBox::Ok, QMessageBox::Cancel}, false, 2},
        {{QMessageBox::Cancel}, false, 1},
        {{QMessageBox::NoButton}, false, 1},  // closed without a button
    };
    for (const Case &c : cases) {
        // Each case starts from off, in the project and in the row, since the case before may have
        // switched it on.
        edit().encrypt.setEnable(false);
        control->resetEncryptView();
        // The answers are set before the click because the click itself runs through the boxes.
        // Their order here is the order in which the boxes use them.
        for (auto answer : c.answers)
            MessageBox::setNextAnswer(answer);
        clickIcon(row(Row::encrypt_head));
        EXPECT_EQ(edit().encrypt.isEnable(), c.on);
        EXPECT_EQ(isOnLook(row(Row::encrypt_head)), c.on);
        // Taking the record also empties it, so the count belongs to this case alone. The size is
        // asserted before the entries are indexed.
        const auto asked = MessageBox::takeAsked();
        ASSERT_EQ(asked.size(), c.boxes);
        EXPECT_EQ(asked[0].title, QStringLiteral("Dangerous operation!!!"));
        EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(asked[0].text.contains(QStringLiteral("irreversible"))) << asked[0].text.toStdString();
        if (c.boxes == 2) {
            EXPECT_TRUE(asked[1].text.contains(QStringLiteral("Confirm whether to enable it?")));
        }
    }
    // Off goes at once, by the menu too.
    edit().encrypt.setEnable(true);
    control->resetEncryptView();
    EXPECT_TRUE(trigger(row(Row::encrypt_head), "unenable"));
    EXPECT_FALSE(edit().encrypt.isEnable());
    EXPECT_TRUE(MessageBox::takeAsked().empty());
}

TEST_F(ProjectTreeTest, IgnoringEncryptedChipsNeedsAYes)
{
    fillProject();
    clickIcon(row(Row::encrypt_ignore));  // on -> off at once
    EXPECT_FALSE(edit().encrypt.getIgn());
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    // No comes first on purpose: it leaves the switch off, so the enable entry is still offered
    // for the round with Yes.
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        MessageBox::setNextAnswer(answer);
        EXPECT_TRUE(trigger(row(Row::encrypt_ignore), "enable"));
        const auto asked = MessageBox::takeAsked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].icon, QMessageBox::Question);
        EXPECT_TRUE(asked[0].informative.contains(QStringLiteral("Do you want to enable it?")));
        EXPECT_EQ(edit().encrypt.getIgn(), answer == QMessageBox::Yes);
    }
}

// Downloading encrypted chips too is the operator's choice and outlives the window.
TEST_F(ProjectTreeTest, IgnoreSwitchedOffIsStillOffAfterARestart)
{
    fillProject();
    KeyFileParams keys;
    keys.encrypt_key = Bytes(16, 7);
    ASSERT_TRUE(writeKeyFile(path(QStringLiteral("k.bin")), keys));
    ASSERT_TRUE(edit().encrypt.loadFile(path(QStringLiteral("k.bin"))));
    control->resetProjectItemView();
    clickIcon(row(Row::encrypt_ignore));
    ASSERT_FALSE(edit().encrypt.getIgn());
    ASSERT_TRUE(gol->saveSettings(path(QStringLiteral("s.temp"))));

    control.reset();
    host.reset();
    gol = std::make_unique<Gol>(&guiApp(), std::make_shared<HidBackendRegistry>(nullptr));
    ASSERT_TRUE(gol->init_load());
    ASSERT_TRUE(gol->loadStartup(path(QStringLiteral("s.temp"))));
    gol->language.setMode(1);
    host = std::make_unique<TestTreeHost>(*gol);
    control = std::make_unique<ProjectControl>(*gol, *host);
    control->resetProjectItemView();
    ASSERT_NE(row(Row::encrypt_ignore), nullptr);
    EXPECT_FALSE(edit().encrypt.getIgn());
    EXPECT_TRUE(menuNames(row(Row::encrypt_ignore)).contains(QStringLiteral("enable")));
}

TEST_F(ProjectTreeTest, OfflineWithoutPasswordOpensItsDialogAlreadySwitchedOn)
{
    fillProject();
    edit().offline.setEnable(false);
    // An empty password is what sends the click to the dialog. With a password set, the same click
    // toggles the switch directly.
    edit().offline.setKey(QString());
    control->resetOfflineView(true);
    clickIcon(row(Row::offline_head));
    auto *dialog = openDialog<OfflineSettingDlg>();
    ASSERT_NE(dialog, nullptr);
    // The ticked box is a proposal held by the dialog. Rejecting it has to leave the project and
    // the row switched off.
    EXPECT_TRUE(dialog->findChild<QCheckBox *>(QStringLiteral("enableCBox"))->isChecked());
    dialog->reject();
    EXPECT_FALSE(edit().offline.isEnable());
    EXPECT_FALSE(isOnLook(row(Row::offline_head)));
}

TEST_F(ProjectTreeTest, DownloadModeCyclesAndPlacesTheOfflineRows)
{
    fillProject();
    // The pointer is kept across all mode changes below, so the test also depends on the project
    // row surviving them without being rebuilt.
    QTreeWidgetItem *project = row(Row::project);
    EXPECT_EQ(menuNames(row(Row::dld_mode)), (QStringList{"dld_kst", "dld_chip", "|", "save", "load", "save_cfg_f"}));
    // The icon steps from both targets to the first alone and then to the chip alone. The menu, in
    // contrast, jumps straight to a mode and leaves out the current one.
    clickIcon(row(Row::dld_mode));
    EXPECT_EQ(edit().dld_mode.getMode(), DLD_KST);
    EXPECT_EQ(rowText(Row::dld_mode), QStringLiteral("Only download to KESTREL"));
    clickIcon(row(Row::dld_mode));
    EXPECT_EQ(edit().dld_mode.getMode(), DLD_CHIP);
    // Downloading to the chip alone has no offline step, so the offline rows disappear and the
    // mode row becomes the last child of the project.
    EXPECT_EQ(row(Row::offline_head), nullptr);
    EXPECT_EQ(project->child(project->childCount() - 1), row(Row::dld_mode));

    // Set while the offline rows are absent. When the mode brings them back they are built from
    // the project, so they must show 42 and not an earlier text.
    edit().offline.setTimes(42);
    EXPECT_TRUE(trigger(row(Row::dld_mode), "dld_kst_chip"));
    EXPECT_EQ(rowText(Row::dld_mode), QStringLiteral("Download to KESTREL and then download to chip"));
    ASSERT_NE(row(Row::offline_head), nullptr);
    EXPECT_EQ(project->child(project->childCount() - 1), row(Row::offline_head));
    EXPECT_FALSE(row(Row::offline_head)->isExpanded());
    EXPECT_EQ(rowText(Row::offline_times), QStringLiteral("Offline times: 42"));
}

TEST_F(ProjectTreeTest, ContextMenusOfferEachRowsEntries)
{
    fillProject();
    // The second program makes the removal at the end visible: one must go and the other must
    // stay.
    addProgram(QStringLiteral("b.bin"), 0x10000, 16);
    control->resetProjectItemView();
    const QStringList tail{"save", "load", "save_cfg_f"};
    struct Case {
        Row kind;
        QStringList entries;
    };
    // Lists the entries that belong to the row itself, with the separators written as "|". The
    // project file entries are the same for every row and are appended from tail. Parameter rows
    // such as the MAC data offer the settings dialog but no switch.
    const Case cases[] = {
        {Row::project, {"project_edit", "|"}},
        {Row::programs, {"add_program", "|"}},
        {Row::erase, {"er_full", "|"}},
        {Row::program, {"edit_program", "rm_program", "|", "add_program", "|"}},
        {Row::mac_head, {"unenable", "set_mac", "|"}},
        {Row::mac_data, {"set_mac", "|"}},
        {Row::mac_step, {"set_mac", "|"}},
        {Row::mac_add, {"unenable", "set_mac", "|"}},
        {Row::triad_head, {"unenable", "set_triad", "|"}},
        {Row::triad_slot, {"unenable", "set_triad", "|"}},
        {Row::encrypt_head, {"unenable", "set_encrypt", "|"}},
        {Row::encrypt_key, {"set_encrypt", "|"}},
        {Row::encrypt_ignore, {"unenable", "|"}},
        {Row::rst, {"unenable", "|"}},
        {Row::auto_start, {"unenable", "|"}},
        {Row::offline_head, {"unenable", "set_off_dld", "|"}},
        {Row::offline_password, {"set_off_dld", "|"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(menuNames(row(c.kind)), c.entries + tail) << int(c.kind);
    EXPECT_EQ(menuNames(row(Row::triad_slot, 1)), (QStringList{"enable", "set_triad", "|"} + tail));

    // Remove Program takes the clicked program away and rebuilds.
    EXPECT_TRUE(trigger(row(Row::program, 0), "rm_program"));
    // The program at 0 was clicked, so the one at 0x10000 must remain. The programs row then has
    // two children, the erase row and this program.
    ASSERT_EQ(edit().program.getProgramNum(), 1);
    EXPECT_EQ(edit().program.pg()[0].addr(), 0x10000);
    EXPECT_EQ(row(Row::programs)->childCount(), 2);
}

TEST_F(ProjectTreeTest, EightProgramsOfferNoAddProgram)
{
    fillProject();
    // Starts at 1 because fillProject has already added a program at 0. Addresses 0x1000 apart
    // keep the programs from overlapping, since even 16 bytes take up a full 0x1000.
    for (int i = 1; i < PROJECT_MAX_PG_NUM; ++i)
        addProgram(QStringLiteral("p%1.bin").arg(i), 0x1000 * i, 16);
    control->resetProjectItemView();
    EXPECT_EQ(menuNames(row(Row::programs)), (QStringList{"save", "load", "save_cfg_f"}));
    // Index 7 is the eighth program. At the limit, editing and removing are still offered and only
    // adding disappears, together with its separator.
    EXPECT_EQ(menuNames(row(Row::program, 7)), (QStringList{"edit_program", "rm_program", "|", "save", "load", "save_cfg_f"}));
}

TEST_F(ProjectTreeTest, RefreshRequestsServeTheLowestNamedRow)
{
    fillProject();
    // Three rows are now out of date at once: data, name and reset. Each refresh below may bring
    // only its own up to date, which shows in the rows that stay old.
    edit().mac.setAddOnceData();
    edit().name.setName(QStringLiteral("Renamed"));
    edit().rst.setEnable(false);
    const QString data_before = rowText(Row::mac_data);
    // Both bits set: only the lower one (MAC) is served.
    serveTreeRefresh(*control, mac_reflash | rst_reflash, 0);
    // The step is 1 and the end index 5, so the last byte goes from 05 to 06.
    EXPECT_EQ(rowText(Row::mac_data), QStringLiteral("Data: 00 01 02 03 04 06"));
    EXPECT_NE(rowText(Row::mac_data), data_before);
    EXPECT_TRUE(row(Row::mac_head)->isExpanded());
    // The project already has reset off, but the row keeps its blue until a request naming it is
    // served.
    EXPECT_TRUE(isOnLook(row(Row::rst)));
    EXPECT_EQ(rowText(Row::project), QStringLiteral("[Line 3]"));
    serveTreeRefresh(*control, rst_reflash, 0);
    EXPECT_FALSE(isOnLook(row(Row::rst)));
    // An empty request must not fall through to a rebuild, which would reveal the new name.
    serveTreeRefresh(*control, nop_reflash, 0);
    EXPECT_EQ(rowText(Row::project), QStringLiteral("[Line 3]"));
    serveTreeRefresh(*control, reflash_all, 0);
    EXPECT_EQ(rowText(Row::project), QStringLiteral("[Renamed]"));
    // A row that is not shown is skipped quietly.
    edit().mac.setSelect(false);
    control->resetProjectItemView();
    serveTreeRefresh(*control, mac_reflash, 0);
    // The last argument picks the program row. Index 5 has no row here, as the project holds a
    // single program.
    serveTreeRefresh(*control, pg_reflash, 5);
    EXPECT_EQ(row(Row::mac_head), nullptr);
}

TEST_F(ProjectTreeTest, SelectBoxesRebuildAndTheProjectViewReachesTheWindow)
{
    fillProject();
    // The select calls change the project and rebuild the tree themselves, so no rebuild follows
    // them here.
    control->setDldMacSelect(false);
    EXPECT_FALSE(edit().mac.isSelect());
    EXPECT_EQ(row(Row::mac_head), nullptr);
    control->setDldTriadSelect(false);
    EXPECT_EQ(row(Row::triad_head), nullptr);
    control->setDldEncryptSelect(false);
    EXPECT_EQ(row(Row::encrypt_head), nullptr);
    control->setDldMacSelect(true);
    EXPECT_NE(row(Row::mac_head), nullptr);

    edit().chip_name = QStringLiteral("VKR386x/VKR381x 1M");
    // Carries the chip name from the project to the chip control, the saved interface settings and
    // the window, and sets the three select boxes. MAC was selected again above, so its box alone
    // is ticked.
    control->setPorjectView();
    EXPECT_EQ(gol->chip.chip_ctrl.getName().value_or(QString()), QStringLiteral("VKR386x/VKR381x 1M"));
    EXPECT_EQ(gol->face_cfg.value<std::string>("cur_chip", ""), "VKR386x/VKR381x 1M");
    EXPECT_EQ(host->chip_views, 1);
    EXPECT_TRUE(host->mac_box);
    EXPECT_FALSE(host->triad_box);
    EXPECT_FALSE(host->encrypt_box);
}

TEST_F(ProjectTreeTest, KeyFileThatFailsToLoadIsReportedAndTheOptionShownCleared)
{
    fillProject();
    host->encrypt_box = true;
    const QString bad = writeFile(QStringLiteral("keys.yaml"), QByteArray("not: a key file\n"));
    FileDialog::setNextFileName(bad);
    EXPECT_TRUE(trigger(row(Row::encrypt_key), "set_encrypt"));
    const auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Load encrypt information file"));
    EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(asked[0].text.startsWith(bad + QStringLiteral("<br>")));
    EXPECT_EQ(FileDialog::takeAsked().at(0).filter, QStringLiteral("File (*.yaml *.bin)"));
    EXPECT_EQ(host->temp_dir, dir.path());
    // The failed load cleared the whole option: the box and the subtree say so.
    EXPECT_FALSE(edit().encrypt.isSelect());
    EXPECT_FALSE(host->encrypt_box);
    EXPECT_EQ(row(Row::encrypt_head), nullptr);
    // Offered again, it shows no keys, unfolded.
    control->setDldEncryptSelect(true);
    EXPECT_TRUE(host->encrypt_box);
    EXPECT_EQ(rowText(Row::encrypt_key), QStringLiteral("AES key: "));
    EXPECT_EQ(rowText(Row::encrypt_head), QStringLiteral("Encrypt information configuration"));
    EXPECT_FALSE(isOnLook(row(Row::encrypt_head)));
}

TEST_F(ProjectTreeTest, ARebuildAfterALanguageSwitchShowsTheNewTexts)
{
    fillProject();
    gol->language.setMode(0);
    // Changing the language leaves existing rows alone, so the tree has to be rebuilt to pick up
    // the new texts.
    control->resetProjectItemView();
    EXPECT_TRUE(rowText(Row::programs).startsWith(QString::fromUtf8("下载程序配置 (CRC: 0x")))
        << rowText(Row::programs).toStdString();
    EXPECT_EQ(rowText(Row::offline_head), QString::fromUtf8("离线下载"));
    // Entry names are fixed identifiers and do not change with the language. Only the visible text
    // of the action does, which is checked next.
    EXPECT_EQ(menuNames(row(Row::rst)), (QStringList{"unenable", "|", "save", "load", "save_cfg_f"}));
    EXPECT_EQ(menuAction(row(Row::rst), "unenable")->text(), gol->language.getStr(QStringLiteral("unenable")));
}

} // namespace
