#include "project/project.h"

#include "fun/utf8_text.h"
#include "platform/file_writer.h"
#include "project/project_block.h"
#include "vkr386x/chip_type.h"
#include "vkr386x/vkr386x.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// An option takes part only when it is both selected and enabled.
bool isOn(bool select, bool enable)
{
    return select && enable;
}

// Python-style emptiness of a dictionary entry: missing, null, false, 0, "" , [] and {} are skipped.
bool isGiven(const ProjectDict &dict, const char *key)
{
    const auto it = dict.find(key);
    if (it == dict.end() || it->is_null())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return *it != 0;
    if (it->is_string() || it->is_array() || it->is_object())
        return !it->empty();
    return true;
}

// Offsets inside the program set block.
constexpr std::size_t PG_HEAD_SIZE = 14;
// Three 4-byte fields fill bytes 0 to 11 and the erase flag is byte 12, as getProgramsBytes writes
// them.
constexpr std::size_t PG_COUNT_AT = 13;

// The program set's reader wants at least one program, but a project without
// programs (download to chip with options only) is saved too: read its head here.
BlockRead readEmptyProgramSet(Programs &program, const Bytes &bytes, std::size_t pos)
{
    BlockReader in(bytes, pos);
    const auto start = in.le(4), size = in.le(4), align = in.le(4);
    const auto er = in.byte(), count = in.byte();
    // Takes only a count of zero, and refuses a zero size or alignment just as the normal reader
    // does.
    if (!start || !size || !align || !er || !count || *count != 0 || *size == 0 || *align == 0)
        return {};
    // Starts from a new set, so programs held before do not survive the read.
    Programs empty{std::int64_t(*start), std::int64_t(*size)};
    empty.setParam({.er = *er != 0, .align = std::int64_t(*align)});
    program = empty;
    return {true, PG_HEAD_SIZE};
}

} // namespace

// XORs each byte with a key that rotates right by one bit per byte, so a key of 0x01 would become
// 0x80 next. The key depends on the position alone, so applying the function twice restores the
// input; sealing and opening both use it.
Bytes scrambleProjectBytes(const Bytes &bytes)
{
    Bytes out(bytes.size());
    std::uint8_t key = PROJECT_FILE_KEY;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[i] = bytes[i] ^ key;
        key = static_cast<std::uint8_t>((key >> 1) | (key << 7));
    }
    return out;
}

namespace {

// Byte sum modulo 2^32, then XORed with a constant. The count lets openProjectFile leave the
// stored sum out.
std::uint32_t projectSum(const Bytes &bytes, std::size_t count)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum ^ PROJECT_FILE_SUM_XOR;
}

} // namespace

Bytes sealProjectFile(const Bytes &content)
{
    Bytes file = scrambleProjectBytes(content);
    // The sum covers the scrambled bytes and is computed before its own four bytes are appended.
    putLe(file, projectSum(file, file.size()), 4);
    return file;
}

std::optional<Bytes> openProjectFile(const Bytes &file)
{
    // At least five body bytes must precede the four-byte sum. This also keeps the subtraction
    // below from wrapping.
    if (file.size() <= 8)
        return std::nullopt;
    const std::size_t body = file.size() - 4;
    const auto stored = BlockReader(file, body).le(4);
    // Checked on the scrambled body, so a damaged file is refused before its content is
    // interpreted.
    if (!stored || *stored != projectSum(file, body))
        return std::nullopt;
    return scrambleProjectBytes(Bytes(file.begin(), file.begin() + body));
}

void Project::clear()
{
    // The program set keeps its address area, because its own clear() leaves that alone.
    chip_name.clear();
    name.clear();
    program.clear();
    mac.clear();
    triad.clear();
    encrypt.clear();
    rst.clear();
    dld_mode.clear();
    auto_start.clear();
    offline.clear();
}

void Project::copy(const Project &other)
{
    chip_name = other.chip_name;
    name.copy(other.name);
    program.copy(other.program);
    // The whole MAC, its INFO range too: a project copy is used without the chip applied again.
    mac = other.mac;
    triad.copy(other.triad);
    encrypt.copy(other.encrypt);
    rst.copy(other.rst);
    dld_mode.copy(other.dld_mode);
    auto_start.copy(other.auto_start);
    offline.copy(other.offline);
}

// Takes over the chip's name, ranges and alignment. A chip without a name changes nothing. A later
// failure returns false, but what was already applied stays. Programs that do not fit the new area
// or sector padding are dropped on the way.
bool Project::setChip(const Vkr386x &chip)
{
    const auto chipName = chip.getName();
    if (!chipName || chipName->isEmpty())
        return false;
    chip_name = *chipName;
    bool ok = true;
    if (const auto flash = chip.getFlash(); flash && flash->size() >= MemParamIndex::param_num) {
        const std::int64_t start = (*flash)[MemParamIndex::start_addr_index];
        const std::int64_t size = (*flash)[MemParamIndex::size_index];
        program.setParam({.addr = start});
        program.setParam({.size = size});
        // The setter stands before the && so that it runs whatever ok holds.
        ok = mac.setFlashRange({start, size}) && ok;
    }
    if (const auto info = chip.getInfo(); info && info->size() >= MemParamIndex::param_num)
        ok = mac.setInfoRange({(*info)[MemParamIndex::start_addr_index], (*info)[MemParamIndex::size_index]})
            && ok;
    if (const auto sector = chip.getSector())
        program.setParam({.align = std::int64_t(*sector)});
    return ok;
}

// Returns true when there is no clash, which includes a MAC that is off or lies in the info area.
// A MAC of 6 bytes at 0x1000 and a program of 0x20 bytes at 0x0FF0 give false, because the program
// reaches 0x1010.
bool Project::isMacAndPgOverlap(const Mac &m) const
{
    if (!isOn(m.isSelect(), m.isEnable()) || m.getArea() == INFO_AREA)
        return true;
    const std::int64_t a = m.getAddr();
    const std::int64_t n = m.getSize();
    for (const Program &pg : program.pg()) {
        const std::int64_t p = pg.addr();
        const std::int64_t s = pg.size();
        if (a == p || (a > p && p + s > a) || (a < p && a + n > p))
            return false;
    }
    return true;
}

Project::TriadOverlap Project::isMacAndTriadOverlap(const Mac &m) const
{
    if (!isOn(m.isSelect(), m.isEnable()) || m.getArea() != INFO_AREA
        || !isOn(triad.isSelect(), triad.isEnable()))
        return {};
    const std::int64_t macStart = m.getAddr();
    const std::int64_t macEnd = macStart + m.getSize();
    for (const Triad::Area &slot : triad.getTriadSelArea()) {
        // The shared part runs from the later start to the earlier end and exists only if x < y. A
        // MAC from 0x100 to 0x106 and a slot starting at 0x104 with 12 bytes share 2 bytes at
        // 0x104.
        const std::int64_t x = std::max<std::int64_t>(macStart, slot.start);
        const std::int64_t y = std::min<std::int64_t>(macEnd, slot.start + slot.size);
        if (x < y)
            return {false, x, y - x};
    }
    return {};
}

// Returns the first problem found, so the order of the tests decides which one the user sees. It
// is not a pure check: checkProgram may reload programs or drop them.
ProjectResult Project::checkProject()
{
    const bool macOn = isOn(mac.isSelect(), mac.isEnable());
    const bool triadOn = isOn(triad.isSelect(), triad.isEnable());
    const bool encryptOn = isOn(encrypt.isSelect(), encrypt.isEnable());

    if (!name.isName())
        return ProjectResult::no_pj_name;
    // A download to the chip may go without programs if at least one of MAC, triad or encryption
    // is on; each of the last two must also be complete.
    if (dld_mode.getMode() == DLD_CHIP && !program.isHaveProgram()) {
        ProjectResult result = ProjectResult::no_item_select;
        if (macOn)
            result = ProjectResult::pj_success;
        if (triadOn) {
            if (!triad.isSel())
                return ProjectResult::triad_no_sel;
            result = ProjectResult::pj_success;
        }
        if (encryptOn) {
            if (!encrypt.isHaveEncrypt())
                return ProjectResult::encrypt_no_data;
            result = ProjectResult::pj_success;
        }
        return result;
    }
    // Runs before the overlap test because a reloaded file can have a new size. Losing some files
    // is accepted here; only losing all of them gives pg_file_lose.
    switch (program.checkProgram()) {
    case 0: return ProjectResult::no_add_pg;
    case -1: return ProjectResult::pg_file_lose;
    default: break;
    }
    if (!isMacAndPgOverlap(mac))
        return ProjectResult::pg_mac_overlap;
    if (!isMacAndTriadOverlap().ok)
        return ProjectResult::mac_and_triad_overlap;
    if (triadOn && !triad.isSel())
        return ProjectResult::triad_no_sel;
    if (encryptOn && !encrypt.isHaveEncrypt())
        return ProjectResult::encrypt_no_data;
    // The offline key matters only for modes other than a direct download to the chip.
    if (dld_mode.getMode() != DLD_CHIP && offline.isEnable() && !offline.isKey())
        return ProjectResult::offline_no_key;
    return ProjectResult::pj_success;
}

// Packs the switches into one byte. Full erase and MAC alone give 0x01 | 0x04 = 0x05.
std::uint8_t Project::getOption() const
{
    return static_cast<std::uint8_t>((program.er() ? 0x01 : 0) | (rst.getEnable() ? 0x02 : 0)
                                     | (isOn(mac.isSelect(), mac.isEnable()) ? 0x04 : 0)
                                     | (isOn(triad.isSelect(), triad.isEnable()) ? 0x08 : 0)
                                     | (isOn(encrypt.isSelect(), encrypt.isEnable()) ? 0x10 : 0));
}

std::optional<Bytes> Project::getConfigBytes() const
{
    const QByteArray chip = chip_name.toUtf8();
    // A non-ASCII character takes several UTF-8 bytes, which read back as Latin-1 give a different
    // text, so the comparison fails for such names.
    if (chip.size() > 255 || QString::fromLatin1(chip) != chip_name)
        return std::nullopt;  // the name is one length byte of ASCII
    Bytes out(PROJECT_CONFIG, PROJECT_CONFIG + 4);
    out.push_back(static_cast<std::uint8_t>(chip.size()));
    out.insert(out.end(), chip.begin(), chip.end());
    // This order is the file format: setConfigBytes reads the blocks in the same sequence.
    for (const Bytes &block : {name.getBytesName(), program.getProgramsBytes(), mac.getMacBytes(),
                               triad.getTriadBytes(), encrypt.getEncryptBytes(), rst.getBytes(),
                               dld_mode.getBytes(), auto_start.getBytes(), offline.getBytes()})
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

bool Project::setConfigBytes(const Bytes &content)
{
    BlockReader in(content);
    const auto magic = in.take(4);
    if (!magic || !std::equal(magic->begin(), magic->end(), PROJECT_CONFIG))
        return false;
    const auto chipSize = in.byte();
    const auto chipBytes = chipSize ? in.take(*chipSize) : std::nullopt;
    if (!chipBytes)
        return false;
    const std::optional<QString> chip_text = decodeUtf8Strict(
        QByteArray(reinterpret_cast<const char *>(chipBytes->data()), qsizetype(chipBytes->size())));
    if (!chip_text)
        return false;
    const QString &chip = *chip_text;

    // Read into a copy so that a refused block leaves this project as it was.
    Project read = *this;
    std::size_t pos = in.pos();
    // Moves pos past the block just read. The next reader needs that position, and the && chain
    // below guarantees it is evaluated later and stops at the first refusal.
    const auto step = [&](BlockRead result) {
        pos += result.used;
        return result.ok;
    };
    const auto programs = [&] {
        // The size test comes first so that the count byte is inside the content. A count of zero
        // goes to the separate reader because setBytesToProgram refuses it.
        if (content.size() >= pos + PG_HEAD_SIZE && content[pos + PG_COUNT_AT] == 0)
            return readEmptyProgramSet(read.program, content, pos);
        return read.program.setBytesToProgram(content.data() + pos, content.size() - pos);
    };
    const bool ok = step(read.name.setBytesName(content, pos)) && step(programs())
        && step(read.mac.setBytesToMac(content, pos)) && step(read.triad.setBytesTriad(content, pos))
        && step(read.encrypt.setBytesEncrypt(content, pos)) && step(read.rst.setBytes(content, pos))
        && step(read.dld_mode.setBytes(content, pos)) && step(read.auto_start.setBytes(content, pos))
        && step(read.offline.setBytes(content, pos));
    if (!ok)
        return false;
    read.chip_name = chip;
    *this = read;
    return true;
}

bool Project::saveToConfigFile(const QString &path, QString *error) const
{
    const auto content = getConfigBytes();
    if (!content) {
        if (error)
            *error = QStringLiteral("the project has no content to save");
        return false;
    }
    return FileWriter::write(path, sealProjectFile(*content), error);
}

bool Project::loadFromConfigFile(const QString &path)
{
    // A FIFO or device would block the read for ever.
    if (!QFileInfo(path).isFile())
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() > PROJECT_FILE_MAX_SIZE)
        return false;
    // Reads one byte more than the limit: if the file grew after the size test, the extra byte
    // reveals it, and memory use stays bounded.
    const QByteArray raw = in.read(PROJECT_FILE_MAX_SIZE + 1);
    if (raw.size() > PROJECT_FILE_MAX_SIZE)
        return false;
    const auto content = openProjectFile(Bytes(raw.begin(), raw.end()));
    return content && setConfigBytes(*content);
}

// Looks the chip up by the stored name, so chip_name must be set first. An unknown name returns
// false and leaves the project alone.
bool Project::bindToChip(const ChipType &chips)
{
    const std::optional<ChipDescription> description = chips.getNameOfChip(chip_name);
    if (!description)
        return false;
    Vkr386x chip;
    chip.setChip(description);
    return setChip(chip);
}

bool Project::loadFromConfigFileForChip(const QString &path, const ChipType &chips)
{
    // Loads into a separate project, so neither a bad file nor an unknown chip affects this one.
    Project loaded;
    if (!loaded.loadFromConfigFile(path) || !loaded.bindToChip(chips))
        return false;
    *this = std::move(loaded);
    return true;
}

ProjectDict Project::getProjectDict() const
{
    ProjectDict dict;
    dict["name"] = name.getName().toStdString();
    dict["program"] = program.getProgramDict();
    dict["mac"] = mac.getMacDict();
    dict["triad"] = triad.getTriadDict();
    dict["encrypt"] = encrypt.getEncryptDict();
    dict["rst"] = rst.getEnable();
    dict["mode"] = dld_mode.getMode();
    dict["auto"] = auto_start.getEnable();
    dict["offline"] = offline.getOfflineDict();
    return dict;
}

// Applies what is given and leaves the rest as it is. The result says only that dict is an object;
// an entry refused by its part does not turn it false.
bool Project::setProjectDict(const ProjectDict &dict)
{
    if (!dict.is_object())
        return false;
    // isGiven must come before dict[...], because reading a missing key of a const JSON object is
    // undefined.
    if (isGiven(dict, "name") && dict["name"].is_string())
        name.setName(QString::fromStdString(dict["name"].get<std::string>()));
    if (isGiven(dict, "program"))
        program.setDictToProgram(dict["program"]);
    if (isGiven(dict, "mac"))
        mac.setDictToMac(dict["mac"]);
    if (isGiven(dict, "triad"))
        triad.setDictToTriad(dict["triad"]);
    if (isGiven(dict, "encrypt"))
        encrypt.setDictEncrypt(dict["encrypt"]);
    if (isGiven(dict, "rst") && dict["rst"].is_boolean())
        rst.setEnable(dict["rst"].get<bool>());
    if (isGiven(dict, "mode"))
        if (const auto mode = dictWhole(dict["mode"]))
            dld_mode.setMode(*mode);
    if (isGiven(dict, "auto") && dict["auto"].is_boolean())
        auto_start.setEnable(dict["auto"].get<bool>());
    if (isGiven(dict, "offline"))
        offline.setDictOffline(dict["offline"]);
    return true;
}

bool Project::setProjectDictForChip(const ProjectDict &dict, const Vkr386x &chip)
{
    const bool ok = setProjectDict(dict);
    // Comes after the dictionary, so the programs just loaded are fitted to this chip's area and
    // sector size.
    setChip(chip);
    // The MAC entry is applied a second time now that setChip has given the MAC this chip's flash
    // and info ranges.
    if (ok && isGiven(dict, "mac"))
        mac.setDictToMac(dict["mac"]);
    return ok;
}
