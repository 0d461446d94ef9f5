/*
 * Tests a whole programming project: applying a chip, checking that its parts fit together, and
 * saving and loading it as a project file or a dictionary. Helpers build a named project on the
 * 512K chip, and tests add programs, a MAC, triad slots or keys. On saving, the content is
 * scrambled and sealed with a checksum; a load that fails on either the checksum or the content is
 * refused and leaves the target as it was. The MAC address ranges do not come with a plain load,
 * so tests call setChip afterwards or load against a chip list.
 */
#include "project/key_file.h"
#include "project/project.h"
#include "vkr386x/chip_type.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

Vkr386x chip512()
{
    Vkr386x chip;
    chip.setChip(vkr386x_types()[1]);
    return chip;
}

// A program loaded from a project file: data, no file name.
Program dataProgram(std::int64_t addr, std::size_t size, std::uint8_t fill = 0x5A)
{
    Program program({.addr = addr, .size = std::int64_t(size), .data = Bytes(size, fill), .align = 4096});
    program.resetProgramCrc();
    return program;
}

Project namedProject()
{
    Project project;
    EXPECT_TRUE(project.setChip(chip512()));
    EXPECT_TRUE(project.name.setName("VKR38xx Project"));
    return project;
}

// The size drops to 1 before the address moves, so an address close to the end of the range is not
// judged with a longer length left from an earlier call. The area comes first because flash and
// info have different ranges. A failed ASSERT returns from this helper only, and the calling test
// goes on.
void placeMac(Mac &mac, int area, std::int64_t addr, int size = 6)
{
    mac.setSelect(true);
    mac.setEnable(true);
    ASSERT_TRUE(mac.setArea(area));
    ASSERT_TRUE(mac.setSize(1));
    ASSERT_TRUE(mac.setAddr(addr));
    ASSERT_TRUE(mac.setSize(size));
}

TEST(Project, SetChipAppliesRangesAndSector)
{
    Project project;
    ASSERT_TRUE(project.setChip(chip512()));
    EXPECT_EQ(project.chip_name, "VKR386x/VKR381x 512K");
    EXPECT_EQ(project.mac.getFlashRange(), (Mac::Range{0, 0x7F000}));
    EXPECT_EQ(project.mac.getInfoRange(), (Mac::Range{0, 4096}));
    EXPECT_EQ(project.program.addr(), 0);
    EXPECT_EQ(project.program.size(), 0x7F000);
    EXPECT_EQ(project.program.align(), 4096);

    ChipDescription nameless = vkr386x_types()[0];
    // A description without a name is refused as a whole, so the project keeps its former chip
    // name and program size.
    nameless.name.reset();
    Vkr386x chip;
    chip.setChip(nameless);
    const Project before = project;
    EXPECT_FALSE(project.setChip(chip));
    EXPECT_EQ(project.chip_name, before.chip_name);
    EXPECT_EQ(project.program.size(), before.program.size());
}

// Despite its name, isMacAndPgOverlap returns true when the MAC and the programs are clear of each
// other.
TEST(Project, MacAgainstProgramsIgnoresPadding)
{
    Project project = namedProject();
    ASSERT_TRUE(project.program.addProgram(dataProgram(0x1000, 0x10)).ok);
    struct Case {
        const char *what;
        std::int64_t addr;
        bool ok;
    };
    // The data fills 0x1000 to 0x100F and the MAC is six bytes long. From 0x0FFC it reaches 0x1001
    // and collides; from 0x0FFA it ends at 0x0FFF and fits. 0x1010 is free too, because only real
    // data counts and not the fill up to the 4096-byte alignment.
    const Case cases[] = {
        {"same start", 0x1000, false},
        {"inside data", 0x100C, false},
        {"runs into data", 0x0FFC, false},
        {"ends where data starts", 0x0FFA, true},
        {"in padding after data", 0x1010, true},
    };
    for (const Case &c : cases) {
        placeMac(project.mac, FLASH_AREA, c.addr);
        EXPECT_EQ(project.isMacAndPgOverlap(project.mac), c.ok) << c.what;
    }
    project.mac.setEnable(false);
    EXPECT_TRUE(project.isMacAndPgOverlap(project.mac));
}

TEST(Project, MacAgainstTriadSlotsReportsTheFirstConflict)
{
    Project project = namedProject();
    placeMac(project.mac, INFO_AREA, 0x0C18);
    project.triad.setSelect(true);
    project.triad.setEnable(true);
    // Each of these bits selects one three-byte slot, bit 0 at 0x0C18 and bit 1 at 0x0C1B. The MAC
    // covers 0x0C18 to 0x0C1D and hits both, and the lower one is reported.
    project.triad.setSel(0b11);
    Project::TriadOverlap overlap = project.isMacAndTriadOverlap();
    EXPECT_FALSE(overlap.ok);
    EXPECT_EQ(overlap.first, 0x0C18);
    EXPECT_EQ(overlap.size, 3);

    project.triad.setSel(0b10);
    overlap = project.isMacAndTriadOverlap();
    EXPECT_FALSE(overlap.ok);
    EXPECT_EQ(overlap.first, 0x0C1B);
    EXPECT_EQ(overlap.size, 3);

    // Slot and MAC still share addresses here, but a triad that is not enabled does not conflict.
    project.triad.setEnable(false);
    EXPECT_TRUE(project.isMacAndTriadOverlap().ok);
}

// Several faults are planted at the start and then removed one at a time. Each result shows which
// check comes next, so changing the order of the checks in checkProject breaks this test.
TEST(Project, CheckReportsTheFirstFailingStep)
{
    QTemporaryDir dir;
    Project project = namedProject();
    project.name.clear();
    project.dld_mode.setMode(DLD_KST);
    placeMac(project.mac, FLASH_AREA, 0x1000);
    project.triad.setSelect(true);
    project.triad.setEnable(true);
    project.encrypt.setSelect(true);
    project.encrypt.setEnable(true);
    project.offline.setEnable(true);

    EXPECT_EQ(project.checkProject(), ProjectResult::no_pj_name);
    ASSERT_TRUE(project.name.setName("line 1"));
    EXPECT_EQ(project.checkProject(), ProjectResult::no_add_pg);

    const QString gone = dir.filePath("gone.bin");
    {
        QFile file(gone);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(16, 0x11));
    }
    Program fromFile({.align = 4096});
    // The program is read into memory and bears the file's path as its name. Once the file is
    // deleted, the check reports the loss and also drops the program from the project, so
    // checkProject changes the object it examines.
    ASSERT_TRUE(fromFile.loadProgramFile(gone, 0x8000).ok);
    fromFile.resetProgramCrc();
    ASSERT_TRUE(fromFile.setName(gone));
    ASSERT_TRUE(project.program.addProgram(fromFile).ok);
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_EQ(project.checkProject(), ProjectResult::pg_file_lose);
    EXPECT_FALSE(project.program.isHaveProgram());

    // Data at 0x1000 meets the MAC placed there at the start. A program without a file name has no
    // file to lose, so the check gets as far as the overlap.
    ASSERT_TRUE(project.program.addProgram(dataProgram(0x1000, 0x10)).ok);
    EXPECT_EQ(project.checkProject(), ProjectResult::pg_mac_overlap);
    // Moving the MAC to the info area ends the clash with the flash data, but the slot selected
    // next lies under it.
    placeMac(project.mac, INFO_AREA, TRIAD_ADDR);
    project.triad.setSel(1);
    EXPECT_EQ(project.checkProject(), ProjectResult::mac_and_triad_overlap);
    ASSERT_TRUE(project.mac.setAddr(INFO_ST_ADDR));
    project.triad.setSel(0);
    EXPECT_EQ(project.checkProject(), ProjectResult::triad_no_sel);
    project.triad.setSel(2);
    EXPECT_EQ(project.checkProject(), ProjectResult::encrypt_no_data);
    ASSERT_TRUE(project.encrypt.setDkey(Bytes(8, 1)));
    EXPECT_EQ(project.checkProject(), ProjectResult::offline_no_key);
    // Offline is still enabled without a key, which does not matter with DLD_CHIP.
    project.dld_mode.setMode(DLD_CHIP);
    EXPECT_EQ(project.checkProject(), ProjectResult::pj_success);
    project.dld_mode.setMode(DLD_KST_CHIP);
    ASSERT_TRUE(project.offline.setKey("1234"));
    EXPECT_EQ(project.checkProject(), ProjectResult::pj_success);
}

TEST(Project, ChipOnlyProjectWithoutProgramsIsJudgedByItsOptions)
{
    struct Case {
        const char *what;
        bool mac, triad, triadSlot, encrypt, encryptKey;
        ProjectResult result;
    };
    // With DLD_CHIP and no programs, a MAC over a triad slot passes, unlike in the test above, and
    // so does offline without a key. What counts is that something is switched on and that triad
    // and encryption have their data.
    const Case cases[] = {
        {"nothing on", false, false, false, false, false, ProjectResult::no_item_select},
        {"MAC over a triad slot", true, true, true, false, false, ProjectResult::pj_success},
        {"triad without slot", true, true, false, false, false, ProjectResult::triad_no_sel},
        {"encryption without key", false, false, false, true, false, ProjectResult::encrypt_no_data},
        {"encryption with key", false, false, false, true, true, ProjectResult::pj_success},
    };
    for (const Case &c : cases) {
        Project project = namedProject();
        project.dld_mode.setMode(DLD_CHIP);
        project.offline.setEnable(true);
        if (c.mac)
            placeMac(project.mac, INFO_AREA, TRIAD_ADDR);
        project.triad.setSelect(c.triad);
        project.triad.setEnable(c.triad);
        project.triad.setSel(c.triadSlot ? 1 : 0);
        project.encrypt.setSelect(c.encrypt);
        project.encrypt.setEnable(c.encrypt);
        if (c.encryptKey)
            project.encrypt.setKey(Bytes(16, 7));
        EXPECT_EQ(project.checkProject(), c.result) << c.what;
    }
}

TEST(Project, OptionWordBits)
{
    Project project = namedProject();
    EXPECT_EQ(project.getOption(), 0);
    project.program.setParam({.er = true});
    project.rst.setEnable(true);
    EXPECT_EQ(project.getOption(), 0x03);
    project.mac.setSelect(true);
    project.triad.setSelect(true);
    project.triad.setEnable(true);
    project.encrypt.setEnable(true);
    // The MAC is selected but not enabled and encryption is enabled but not selected, so neither
    // sets a bit; only the triad adds 0x08 to the earlier 0x03.
    EXPECT_EQ(project.getOption(), 0x0B);
    project.mac.setEnable(true);
    project.encrypt.setSelect(true);
    // With both of their flags set, MAC and encryption add the remaining 0x14.
    EXPECT_EQ(project.getOption(), 0x1F);
}

TEST(ProjectFile, ScramblerKeyRotatesEveryEightBytes)
{
    const Bytes zeros(9, 0);
    // Scrambled zeros give the key bytes themselves.
    const Bytes stream = scrambleProjectBytes(zeros);
    std::uint8_t key = PROJECT_FILE_KEY;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(stream[i], key) << i;
        // Rotates right by one bit, with bit 0 coming back as bit 7: 0x01 would become 0x80. After
        // eight steps the key is back where it began, which is why byte 8 uses PROJECT_FILE_KEY
        // again.
        key = static_cast<std::uint8_t>((key >> 1) | ((key & 1) << 7));
    }
    EXPECT_EQ(stream[8], PROJECT_FILE_KEY);
    const Bytes text{'3', '8', '6', 'x', 0, 0xFF, 0x80};
    EXPECT_EQ(scrambleProjectBytes(scrambleProjectBytes(text)), text);

    const Bytes sealed = sealProjectFile(text);
    // The sum runs over the scrambled bytes, not the plain ones, and is stored after them with the
    // low byte first.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        sum += sealed[i];
    sum ^= PROJECT_FILE_SUM_XOR;
    EXPECT_EQ(Bytes(sealed.end() - 4, sealed.end()),
              (Bytes{std::uint8_t(sum), std::uint8_t(sum >> 8), std::uint8_t(sum >> 16), std::uint8_t(sum >> 24)}));
}

class ProjectFiles : public ::testing::Test {
protected:
    // Sets options away from their defaults, so that a field lost in a round trip shows up as a
    // difference. Programs go in out of address order, and the triad selection 0x181 needs more
    // than one byte. The key file stays in dir, because loading from a dictionary reads it again.
    Project fullProject()
    {
        Project project = namedProject();
        project.program.setParam({.er = true});
        EXPECT_TRUE(project.program.addProgram(dataProgram(0x2000, 0x30, 0x11)).ok);
        EXPECT_TRUE(project.program.addProgram(dataProgram(0x0, 0x21, 0x22)).ok);
        placeMac(project.mac, FLASH_AREA, 0x7EFF0, 8);
        project.mac.setAdd(true);
        project.mac.setStep(3);
        project.mac.setView(MAC_DEC);
        project.triad.setSelect(true);
        project.triad.setEnable(true);
        project.triad.setSel(0x181);
        const QString keys = dir.filePath("keys.bin");
        EXPECT_TRUE(writeKeyFile(keys, {true, true, 0x3000, Bytes(16, 0xAB), true, Bytes(8, 0xCD)}));
        project.encrypt.setSelect(true);
        project.encrypt.setEnable(true);
        EXPECT_TRUE(project.encrypt.loadFile(keys));
        project.encrypt.setIgn(false);
        project.rst.setEnable(true);
        project.dld_mode.setMode(DLD_KST);
        project.auto_start.setEnable(true);
        project.offline.setEnable(true);
        project.offline.setKey("k3y");
        project.offline.setTimes(4321);
        return project;
    }

    Bytes readFile(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        return Bytes(raw.begin(), raw.end());
    }

    void writeFile(const QString &path, const Bytes &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }

    QTemporaryDir dir;
};

// Saving what was loaded gives the same file, for a MAC at both ends of each
// range of each chip model, at the shortest and the longest length.
TEST_F(ProjectFiles, SaveLoadSaveIsByteForByteAtEveryMacRangeEdge)
{
    ChipType chips;
    ASSERT_TRUE(chips.load(vkr386x_types()));
    for (const ChipDescription &model : vkr386x_types()) {
        Vkr386x chip;
        chip.setChip(model);
        for (const int area : {FLASH_AREA, INFO_AREA}) {
            const MemRange range = *(area == FLASH_AREA ? model.flash : model.info);
            const std::int64_t start = range[MemParamIndex::start_addr_index];
            // The table gives the last address of a range, so adding 1 makes end exclusive and end
            // - len the last place that fits. A range ending at 0xFFF puts a one-byte MAC at
            // 0xFFF.
            const std::int64_t end = range[MemParamIndex::end_addr_index] + 1;
            for (const int len : {1, MAC_MAX_SIZE}) {
                for (const std::int64_t addr : {start, end - len}) {
                    const std::string where = model.name->toStdString() + " area " + std::to_string(area) + " at "
                                              + std::to_string(addr) + " len " + std::to_string(len);
                    Project saved = namedProject();
                    ASSERT_TRUE(saved.setChip(chip));
                    placeMac(saved.mac, area, addr, len);
                    const QString first = dir.filePath("first.ini"), second = dir.filePath("second.ini");
                    ASSERT_TRUE(saved.saveToConfigFile(first)) << where;

                    Project loaded;
                    // The stored chip name is looked up in chips, which supplies the ranges
                    // without a separate setChip.
                    ASSERT_TRUE(loaded.loadFromConfigFileForChip(first, chips)) << where;
                    EXPECT_EQ(loaded.mac, saved.mac) << where;
                    ASSERT_TRUE(loaded.saveToConfigFile(second)) << where;
                    EXPECT_EQ(readFile(second), readFile(first)) << where;
                }
            }
        }
    }
}

TEST_F(ProjectFiles, ChipBindingRefusesAnUnknownChipAndKeepsTheProject)
{
    ChipType chips;
    ASSERT_TRUE(chips.load(vkr386x_types()));
    Project saved = namedProject();
    // Saving does not look the chip name up in a table; loading against a chip list does.
    saved.chip_name = "VKR9999";
    const QString path = dir.filePath("foreign.ini");
    ASSERT_TRUE(saved.saveToConfigFile(path));

    Project kept = namedProject();
    ASSERT_TRUE(kept.name.setName("Kept"));
    EXPECT_FALSE(kept.loadFromConfigFileForChip(path, chips));
    EXPECT_EQ(kept.name.getName(), "Kept");
    EXPECT_EQ(kept.chip_name, "VKR386x/VKR381x 512K");
}

TEST_F(ProjectFiles, RoundTripKeepsEveryOption)
{
    const Project saved = fullProject();
    const QString path = dir.filePath("project.ini");
    ASSERT_TRUE(saved.saveToConfigFile(path));

    Project loaded;
    ASSERT_TRUE(loaded.loadFromConfigFile(path));
    EXPECT_EQ(loaded.mac.getInfoRange(), Mac().getInfoRange());  // comes with the chip
    ASSERT_TRUE(loaded.setChip(chip512()));
    EXPECT_EQ(loaded.getConfigBytes(), saved.getConfigBytes());
    EXPECT_EQ(loaded.chip_name, saved.chip_name);
    EXPECT_EQ(loaded.name, saved.name);
    EXPECT_EQ(loaded.program.getProgramImage(), saved.program.getProgramImage());
    EXPECT_EQ(loaded.program.getProgramDatas(), saved.program.getProgramDatas());
    EXPECT_TRUE(loaded.program.er());
    EXPECT_EQ(loaded.mac.getInfo(), saved.mac.getInfo());
    EXPECT_EQ(loaded.mac.getView(), MAC_DEC);
    EXPECT_EQ(loaded.triad, saved.triad);
    EXPECT_EQ(loaded.encrypt.getInfo(), saved.encrypt.getInfo());
    EXPECT_TRUE(loaded.encrypt.isSelect() && loaded.encrypt.isEnable());
    EXPECT_EQ(loaded.rst, saved.rst);
    EXPECT_EQ(loaded.dld_mode.getMode(), DLD_KST);
    EXPECT_EQ(loaded.auto_start, saved.auto_start);
    EXPECT_EQ(loaded.offline, saved.offline);
    EXPECT_EQ(loaded.getOption(), saved.getOption());
}

TEST_F(ProjectFiles, AnyChangedByteIsRefusedAndChangesNothing)
{
    const QString path = dir.filePath("project.ini");
    ASSERT_TRUE(fullProject().saveToConfigFile(path));
    const Bytes good = readFile(path);
    const QString bad = dir.filePath("bad.ini");
    Project target = namedProject();
    const auto before = target.getConfigBytes();
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes changed = good;
        // Flipping this bit moves the sum by exactly 4, up or down, or damages the stored checksum
        // itself, so each position is caught.
        changed[i] ^= 0x04;
        writeFile(bad, changed);
        EXPECT_FALSE(target.loadFromConfigFile(bad)) << i;
    }
    EXPECT_EQ(target.getConfigBytes(), before);
}

TEST_F(ProjectFiles, MalformedContentIsRefused)
{
    const auto content = fullProject().getConfigBytes();
    ASSERT_TRUE(content);
    const QString path = dir.filePath("p.ini");
    auto loads = [&](const Bytes &plain) {
        // Sealing again gives the altered content a correct checksum, so a refusal has to come
        // from the content checks.
        writeFile(path, sealProjectFile(plain));
        Project project;
        return project.loadFromConfigFile(path);
    };
    EXPECT_TRUE(loads(*content));
    Bytes trailing = *content;
    // Bytes after the last field are tolerated, while content cut short at any point is refused.
    trailing.insert(trailing.end(), {1, 2, 3});
    EXPECT_TRUE(loads(trailing));
    for (std::size_t n = 0; n < content->size(); ++n) {
        Project project;
        EXPECT_FALSE(project.setConfigBytes(Bytes(content->begin(), content->begin() + n))) << n;
    }

    Bytes badMagic = *content;
    badMagic[3] = 'y';
    EXPECT_FALSE(loads(badMagic));
    Bytes badMode = *content;
    badMode[content->size() - 15] = 3;  // mode, then auto start and the 13-byte offline block
    EXPECT_FALSE(loads(badMode));
    Bytes badChip = *content;
    badChip[5] = 0xFF;
    EXPECT_FALSE(loads(badChip));

    writeFile(path, {1, 2, 3, 4, 5, 6, 7, 8});
    Project project;
    EXPECT_FALSE(project.loadFromConfigFile(path));
    // Four content bytes and four of checksum: the magic is right, but nothing follows it.
    writeFile(path, sealProjectFile({'3', '8', '6', 'x'}));  // exactly 8 bytes, checksum fine
    EXPECT_FALSE(project.loadFromConfigFile(path));
    EXPECT_FALSE(project.loadFromConfigFile(dir.filePath("missing.ini")));
}

TEST_F(ProjectFiles, ProjectWithoutProgramsReadsBack)
{
    Project saved = namedProject();
    saved.dld_mode.setMode(DLD_CHIP);
    placeMac(saved.mac, INFO_AREA, 0x200);
    const QString path = dir.filePath("options.ini");
    ASSERT_TRUE(saved.saveToConfigFile(path));
    Project loaded;
    ASSERT_TRUE(loaded.loadFromConfigFile(path));
    EXPECT_FALSE(loaded.program.isHaveProgram());
    // Size and alignment come from the file, since setChip was not called on loaded.
    EXPECT_EQ(loaded.program.size(), 0x7F000);
    EXPECT_EQ(loaded.program.align(), 4096);
    EXPECT_EQ(loaded.mac.getAddr(), 0x200);
    EXPECT_EQ(loaded.checkProject(), ProjectResult::pj_success);
}

TEST_F(ProjectFiles, FailedSaveLeavesTheOldFile)
{
    const QString path = dir.filePath("keep.ini");
    ASSERT_TRUE(fullProject().saveToConfigFile(path));
    const Bytes old = readFile(path);
    Project odd = namedProject();
    // A chip name outside ASCII cannot be saved, nor can one of 256 characters. Either has to be
    // refused without touching the existing file, or its content would be lost.
    odd.chip_name = QString::fromUtf8("芯片");
    EXPECT_FALSE(odd.saveToConfigFile(path));
    odd.chip_name = QString(256, 'c');
    EXPECT_FALSE(odd.saveToConfigFile(path));
    EXPECT_EQ(readFile(path), old);
    EXPECT_FALSE(namedProject().saveToConfigFile(dir.filePath("no/such/dir/p.ini")));
}

TEST_F(ProjectFiles, DictionaryRoundTrip)
{
    const QString programFile = dir.filePath("app.bin");
    writeFile(programFile, Bytes(100, 0x42));
    Project saved = fullProject();
    // The dictionary refers to programs by file, so the ones held only as data give way to one
    // loaded from app.bin. setParam follows clear to set er and the alignment again.
    saved.program.clear();
    saved.program.setParam({.er = true, .align = 4096});
    Program fromFile({.align = 4096});
    ASSERT_TRUE(fromFile.loadProgramFile(programFile, 0x3000).ok);
    fromFile.resetProgramCrc();
    ASSERT_TRUE(fromFile.setName(programFile));
    ASSERT_TRUE(saved.program.addProgram(fromFile).ok);
    placeMac(saved.mac, INFO_AREA, 0x300, 6);
    const ProjectDict dict = saved.getProjectDict();
    // The offline key stays out of the dictionary, so the project loaded below has offline enabled
    // and its times restored, but no key.
    EXPECT_EQ(dict.dump().find("k3y"), std::string::npos);

    Project loaded;
    ASSERT_TRUE(loaded.setProjectDict(dict));
    EXPECT_TRUE(loaded.setChip(chip512()));
    EXPECT_EQ(loaded.name, saved.name);
    EXPECT_EQ(loaded.program.getProgramImage(), saved.program.getProgramImage());
    EXPECT_EQ(loaded.mac.getInfo(), saved.mac.getInfo());
    EXPECT_EQ(loaded.triad, saved.triad);
    // Downloading encrypted chips too, as stored.
    EXPECT_FALSE(saved.encrypt.getIgn());
    EXPECT_FALSE(loaded.encrypt.getIgn());
    EXPECT_EQ(loaded.encrypt.getInfo(), saved.encrypt.getInfo());
    EXPECT_EQ(loaded.rst, saved.rst);
    EXPECT_EQ(loaded.dld_mode, saved.dld_mode);
    EXPECT_EQ(loaded.auto_start, saved.auto_start);
    EXPECT_TRUE(loaded.offline.isEnable());
    EXPECT_FALSE(loaded.offline.isKey());
    EXPECT_EQ(loaded.offline.getTimes(), 4321);
    EXPECT_EQ(loaded.getProjectDict()["program"], dict["program"]);
}

TEST(Project, CopyTakesEveryMemberWithTheMacRanges)
{
    Project source = namedProject();
    placeMac(source.mac, INFO_AREA, 0x0F00);
    ASSERT_TRUE(source.program.addProgram(dataProgram(0x1000, 0x10)).ok);
    source.offline.setKey("pw");
    Project copy;
    copy.copy(source);
    EXPECT_EQ(copy.getConfigBytes(), source.getConfigBytes());
    // No setChip is called on copy, so its MAC ranges have to come from source.
    EXPECT_EQ(copy.mac, source.mac);
    EXPECT_EQ(copy.offline, source.offline);
    copy.clear();
    EXPECT_TRUE(copy.chip_name.isEmpty());
    EXPECT_FALSE(copy.program.isHaveProgram());
    EXPECT_EQ(copy.mac, Mac());
}

TEST(ProjectDictionary, SkipsEmptyAndMistypedEntries)
{
    Project project;
    project.dld_mode.setMode(DLD_CHIP);
    project.rst.setEnable(true);
    ASSERT_TRUE(project.name.setName("keep"));
    // A name with a slash is invalid and mode 0 does not replace the mode; both are passed over,
    // as are the empty mac object and the null offline entry. The call still succeeds, whereas an
    // array in place of the whole dictionary fails.
    const ProjectDict dict = {{"name", "bad/name"}, {"mode", 0}, {"rst", 1}, {"auto", true},
                              {"mac", ProjectDict::object()}, {"offline", nullptr}};
    EXPECT_TRUE(project.setProjectDict(dict));
    EXPECT_EQ(project.name.getName(), "keep");
    EXPECT_EQ(project.dld_mode.getMode(), DLD_CHIP);
    EXPECT_TRUE(project.rst.getEnable());
    EXPECT_TRUE(project.auto_start.getEnable());
    EXPECT_EQ(project.mac, Mac());
    EXPECT_TRUE(project.setProjectDict({{"mode", 1}, {"name", "new"}}));
    EXPECT_EQ(project.dld_mode.getMode(), DLD_KST);
    EXPECT_EQ(project.name.getName(), "new");
    EXPECT_FALSE(project.setProjectDict(ProjectDict::array()));
}

TEST(ProjectResultKeys, UnknownCodesShowTheConfigurationError)
{
    EXPECT_STREQ(projectResultKey(int(ProjectResult::mac_and_triad_overlap)), "mac_triad_ol");
    EXPECT_STREQ(projectResultKey(int(ProjectResult::no_item_select)), "unsel_item");
    // 7 and -1 belong to no known result, so both fall back to the general message key.
    EXPECT_STREQ(projectResultKey(7), "pj_cfg_err");
    EXPECT_STREQ(projectResultKey(-1), "pj_cfg_err");
}

} // namespace

// The readers have to reject a pipe by its file type before a plain open. If one of them opened it
// first, the test would hang rather than fail, as nothing here writes to the pipes.
TEST(ProjectFileReaders, RefuseWhatIsNoRegularFileInsteadOfBlocking)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Opening a FIFO for reading waits for a writer that never comes.
    for (const char *name : {"pipe.ini", "pipe.yaml", "pipe.bin"})
        ASSERT_EQ(::mkfifo(dir.filePath(name).toLocal8Bit().constData(), 0600), 0) << name;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));

    Project project;
    EXPECT_FALSE(project.loadFromConfigFile(dir.filePath("pipe.ini")));
    EXPECT_FALSE(project.loadFromConfigFile(dir.filePath("folder.ini")));
    EXPECT_FALSE(readYamlKeyFile(dir.filePath("pipe.yaml")));
    EXPECT_FALSE(readBinKeyFile(dir.filePath("pipe.bin")));
}
