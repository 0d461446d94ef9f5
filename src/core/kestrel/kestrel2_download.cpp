/*
 * Turns project and triad operations into command packets for the programmer and judges the
 * reports that come back. Short commands pass through sendExpecting when a fixed answer is enough,
 * or through sendForResult when data follows the result. Program contents are streamed by
 * streamProgramDatas, which watches the facade's stop flag. Nothing is remembered between calls,
 * so a caller that stores a project keeps the sequence itself: check the image, erase, stream the
 * programs, then close with the option block.
 */
#include "kestrel/kestrel2_download.h"

#include <algorithm>

#include <QByteArray>

#include "kestrel/kestrel2_control.h"
#include "kestrel/kestrel2_le.h"
#include "kestrel/kestrel2_transfer.h"

namespace {

// Leading data byte of commands that use one code for reading and writing. The values are not
// interchangeable: 0 sets the offline data but reads the MAC and encryption blocks.
constexpr std::uint8_t OFFLINE_SET = 0;
constexpr std::uint8_t OFFLINE_READ = 1;
constexpr std::uint8_t MAC_READ = 0;
constexpr std::uint8_t MAC_WRITE = 1;
constexpr std::uint8_t MAC_ADVANCE = 2;
constexpr std::uint8_t ENCRYPT_READ = 0;
constexpr std::uint8_t ENCRYPT_WRITE = 1;
constexpr std::uint8_t SELECT_BY_NUMBER = 0;
constexpr std::uint8_t SELECT_BY_NAME = 1;
constexpr std::uint32_t FIELD24_MAX = 0xFFFFFF;
// A store-records packet carries the sub-command before the records.
constexpr std::size_t TRIAD_BATCH_MAX = PACK_DATA_MAX_LEN - 1;

// Guards the casts to one byte. Without it 256 would become 0, which names the current project, or
// all projects in a delete.
bool fitsByte(int number)
{
    return number >= 0 && number <= 0xFF;
}

}  // namespace

bool appendProgramTable(Bytes &out, const std::vector<std::uint32_t> &table)
{
    const std::size_t count = table.size() / PROGRAM_TABLE_FIELDS;
    // The division truncates, so the remainder is tested as well: 9 values would otherwise pass as
    // 2 programs. Eight values are 2 programs and append 1 + 2 * 14 = 29 bytes.
    if (table.empty() || table.size() % PROGRAM_TABLE_FIELDS != 0 || count > PROJECT_PG_MAX_NUM)
        return false;
    // The limits are checked for the whole table first, so a bad last entry cannot leave half a
    // table in out.
    for (std::size_t i = 0; i < count; ++i) {
        // Address and size travel in 3 bytes; a larger value would name another range.
        if (table[i * PROGRAM_TABLE_FIELDS] > FIELD24_MAX || table[i * PROGRAM_TABLE_FIELDS + 1] > FIELD24_MAX)
            return false;
    }
    out.push_back(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto *entry = &table[i * PROGRAM_TABLE_FIELDS];
        appendLe(out, entry[0], PROJECT_PG_ADDR_LEN);
        appendLe(out, entry[1], PROJECT_PG_SIZE_LEN);
        appendLe(out, entry[2], PROJECT_PG_CRC_LEN);
        appendLe(out, entry[3], PROJECT_PG_CRC32_LEN);
    }
    return true;
}

bool streamProgramDatas(Kestrel2 &kestrel, Kestrel2Control &ctrl, std::uint8_t cmd, std::size_t ack_interval,
                        const std::vector<Bytes> &datas, const ProgramProgress &progress)
{
    // Without this an empty list would skip the loop and count as a completed transfer.
    if (datas.empty())
        return false;
    const auto report = [&progress](int index, std::size_t size, std::size_t position) {
        if (!progress)
            return;
        try {
            progress(index, size, position);
        } catch (...) {
            // A failing progress view must not break the transfer.
        }
    };
    for (std::size_t i = 0; i < datas.size(); ++i) {
        const int index = static_cast<int>(i);
        report(index, datas[i].size(), 0);
        AckedStream stream;
        stream.cmd = cmd;
        stream.buffer_size = ack_interval;
        stream.timeout_ms = KST_DLD_WAIT_MS;
        stream.ack_ok = [cmd](const HidReport &ack) {
            return Kestrel2CommandPack::checkResultRpt(cmd, ack, {KST_RPT_RET_SUCCESS, KST_RPT_RET_ALL_SUCCESS});
        };
        // Reported once the acknowledge is in, so a program shows done only when the peer confirmed it.
        stream.progress = [&report, index](std::size_t total, std::size_t sent) { report(index, total, sent); };
        // The flag is read, not cleared, so while it stays set a following transfer ends the same
        // way.
        stream.stopped = [&ctrl] { return ctrl.isStop(); };
        if (sendAckedStream(kestrel, stream, datas[i]) != StreamEnd::Acked)
            return false;
    }
    return true;
}

// Only stores the references. The facade passes itself in while it is still being built, and its
// stop flag is a later member that is not initialised yet, so nothing may be called on ctrl here.
Kestrel2Download::Kestrel2Download(Kestrel2 &kestrel, Kestrel2CommandPack &pack, Kestrel2Control &ctrl)
    : kestrel_(kestrel), pack_(pack), ctrl_(ctrl)
{
}

bool Kestrel2Download::sendExpecting(std::uint8_t cmd, const Bytes &data, const Bytes &expected, int timeout)
{
    // One packet out, one report in. A missing report and a different answer both give false, so
    // the caller cannot tell a timeout from a refusal.
    const auto rpt = kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(cmd, data), timeout);
    return rpt && pack_.checkCmdRpt(*rpt, cmd, expected);
}

ResultDatas Kestrel2Download::sendForResult(std::uint8_t cmd, const Bytes &data)
{
    const auto rpt = kestrel_.sendCmdAndReadRpt(pack_.buildPackCmd(cmd, data), KST_DLD_WAIT_MS);
    if (!rpt)
        return {};
    return pack_.checkAndGetResultDatas(cmd, *rpt);
}

// --- storing a project -----------------------------------------------------------

Bytes Kestrel2Download::buildProjectImage(const Bytes &name, const std::vector<std::uint32_t> &table)
{
    if (name.size() != PROJECT_NAME_LEN)
        return {};
    Bytes entries;
    if (!appendProgramTable(entries, table))
        return {};
    // Sums the third field of each entry: two programs give table[2] + table[6]. The unsigned sum
    // wraps at 32 bits instead of failing.
    std::uint32_t all_crc = 0;
    for (std::size_t i = 2; i < table.size(); i += PROGRAM_TABLE_FIELDS)
        all_crc += table[i];
    Bytes image(name);
    appendLe(image, all_crc, PROJECT_ALL_CRC_LEN);
    image.insert(image.end(), entries.begin(), entries.end());
    return image;
}

KestrelProjectCheck Kestrel2Download::startDldProjectToKestrel(const Bytes &name,
                                                               const std::vector<std::uint32_t> &table)
{
    const Bytes image = buildProjectImage(name, table);
    if (image.empty())
        return {};
    const auto final_rpt = sendPlainPackTransfer(kestrel_, DLD_PJ_TO_KST_CHECK_CMD, image, KST_DLD_WAIT_MS);
    // A report for another command is no answer to the check.
    if (!final_rpt || !pack_.reportDataView(DLD_PJ_TO_KST_CHECK_CMD, *final_rpt))
        return {};
    // Any other final answer of the check means the project must be stored.
    return {true, pack_.checkPackCmdRetRpt(DLD_PJ_TO_KST_CHECK_CMD, *final_rpt)};
}

bool Kestrel2Download::eraseKestrelDldProjectArea(int timeout)
{
    // The erase answers twice: first to the command, then again without a new request. The timeout
    // applies to each wait, so the default 10000 ms can add up to about 20 seconds.
    if (!sendExpecting(DLD_PJ_TO_KST_ERASE_CMD, {}, {KST_RPT_RET_SUCCESS}, timeout))
        return false;
    const auto done = kestrel_.readRpt(timeout);
    return done && pack_.checkCmdRpt(*done, DLD_PJ_TO_KST_ERASE_CMD, {KST_RPT_RET_SUCCESS});
}

bool Kestrel2Download::dldProjectToKestrel(const std::vector<Bytes> &datas, const ProgramProgress &progress)
{
    return streamProgramDatas(kestrel_, ctrl_, DLD_PJ_TO_KST_SEND_CMD, KESTREL_TEMP_BUFFER_SIZE, datas, progress);
}

bool Kestrel2Download::dldProjectToKestrelOver(const Bytes &option_cfg)
{
    if (option_cfg.size() != KST_OPTION_CFG_LEN)
        return false;
    return sendExpecting(DLD_PJ_TO_KST_OVER_CMD, option_cfg, {KST_RPT_RET_SUCCESS});
}

bool Kestrel2Download::setProjectOffline(int number, std::uint32_t count, const Bytes &password, int mode)
{
    if (!fitsByte(number) || password.size() != KST_OFFLINE_PSW_LEN || !fitsByte(mode))
        return false;
    // Layout: sub-command, number, 8 password bytes, 4-byte count and mode, 15 bytes in all.
    Bytes data{OFFLINE_SET, static_cast<std::uint8_t>(number)};
    data.insert(data.end(), password.begin(), password.end());
    appendLe(data, count, 4);
    data.push_back(static_cast<std::uint8_t>(mode));
    return sendExpecting(KST_PJ_OFFL_CTRL_CMD, data, {KST_RPT_RET_SUCCESS});
}

bool Kestrel2Download::dldProjectMacToKestrel(const Bytes &mac_info)
{
    if (mac_info.size() != KST_MAC_INFO_LEN)
        return false;
    Bytes data{MAC_WRITE};
    data.insert(data.end(), mac_info.begin(), mac_info.end());
    return sendExpecting(KST_PJ_MAC_CMD, data, {KST_RPT_RET_SUCCESS});
}

bool Kestrel2Download::dldProjectEncryptToKestrel(const Bytes &encrypt_info)
{
    if (encrypt_info.size() != KST_ENCRYPT_INFO_LEN)
        return false;
    Bytes data{ENCRYPT_WRITE};
    data.insert(data.end(), encrypt_info.begin(), encrypt_info.end());
    return sendExpecting(KESTREL_PJ_ENCODE_CMD, data, {KST_RPT_RET_SUCCESS});
}

// --- stored projects -------------------------------------------------------------

std::optional<Bytes> Kestrel2Download::getProjectMacFromKestrel(int number)
{
    if (!fitsByte(number))
        return std::nullopt;
    const auto r = sendForResult(KST_PJ_MAC_CMD, {MAC_READ, static_cast<std::uint8_t>(number)});
    // A short block would be misread field by field.
    if (!r.ok || r.rest.size() < KST_MAC_INFO_LEN)
        return std::nullopt;
    // Anything after the 40 bytes is dropped, so the block has the exact length
    // dldProjectMacToKestrel demands.
    return Bytes(r.rest.begin(), r.rest.begin() + KST_MAC_INFO_LEN);
}

bool Kestrel2Download::setProjectMacIncrease()
{
    return sendExpecting(KST_PJ_MAC_CMD, {MAC_ADVANCE}, {KST_RPT_RET_SUCCESS});
}

std::optional<KestrelOfflineCount> Kestrel2Download::getProjectOffline(int number)
{
    if (!fitsByte(number))
        return std::nullopt;
    const auto r = sendForResult(KST_PJ_OFFL_CTRL_CMD, {OFFLINE_READ, static_cast<std::uint8_t>(number)});
    constexpr std::size_t counts_len = 8;
    if (!r.ok || r.rest.size() < counts_len)
        return std::nullopt;
    return KestrelOfflineCount{readLe(r.rest, 0, 4), readLe(r.rest, 4, 4)};
}

std::optional<Bytes> Kestrel2Download::getProjectEncryptFromKestrel()
{
    const auto r = sendForResult(KESTREL_PJ_ENCODE_CMD, {ENCRYPT_READ});
    if (!r.ok)
        return std::nullopt;
    return r.rest;
}

std::optional<int> Kestrel2Download::deleteKestrelProject(int number)
{
    if (!fitsByte(number))
        return std::nullopt;
    const auto r = sendForResult(KESTREL_PJ_CTRL_CMD, {static_cast<std::uint8_t>(number)});
    // An empty optional means no usable answer, while a state of 0 is a successful answer about a
    // project that was not there.
    if (!r.ok || r.rest.empty())
        return std::nullopt;
    return r.rest[0];
}

bool Kestrel2Download::setKestrelToNumberProject(int number)
{
    // The number travels in 2 bytes here, so up to 65535 is accepted where the other calls stop at
    // 255.
    if (number < 0 || number > 0xFFFF)
        return false;
    Bytes data{SELECT_BY_NUMBER};
    appendLe(data, static_cast<std::uint32_t>(number), 2);
    return sendExpecting(SET_TO_PJ_PG_CMD, data, {KST_RPT_RET_SUCCESS});
}

bool Kestrel2Download::setKestrelToNameProject(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QByteArray utf8 = name.toUtf8();
    // The name field has a fixed length counted in UTF-8 bytes, not characters. A 2-byte name is
    // followed by 24 zeros, and one longer than 26 bytes is cut there.
    Bytes field(PROJECT_NAME_LEN, 0);
    std::copy_n(utf8.constData(), std::min<std::size_t>(utf8.size(), PROJECT_NAME_LEN), field.begin());
    Bytes data{SELECT_BY_NAME};
    data.insert(data.end(), field.begin(), field.end());
    return sendExpecting(SET_TO_PJ_PG_CMD, data, {KST_RPT_RET_SUCCESS});
}

// --- triad store -------------------------------------------------------------------

std::optional<KestrelTriadCount> Kestrel2Download::readKestrelTriadNumImage()
{
    const auto r = sendForResult(KST_TRIAD_CTRL_CMD, {GET_TRIAD_INFO});
    constexpr std::size_t stored_len = 4;
    constexpr std::size_t max_len_max = 4;
    // The maximum takes whatever follows the stored count, none at all giving 0.
    if (!r.ok || r.rest.size() < stored_len || r.rest.size() > stored_len + max_len_max)
        return std::nullopt;
    // Answers of 4 to 8 bytes reach this line: with 6, the maximum is read from the last 2.
    return KestrelTriadCount{readLe(r.rest, 0, stored_len), readLe(r.rest, stored_len, r.rest.size() - stored_len)};
}

std::optional<Bytes> Kestrel2Download::getKestrelCurrentTriadConfig()
{
    const auto r = sendForResult(KST_TRIAD_CTRL_CMD, {GET_CUR_TRIAD_DATA});
    if (!r.ok)
        return std::nullopt;
    return r.rest;
}

// The five wrappers below share one command code and differ only in the sub-command byte.
bool Kestrel2Download::triadCommand(std::uint8_t sub_cmd, int timeout)
{
    return sendExpecting(KST_TRIAD_CTRL_CMD, {sub_cmd}, {KST_RPT_RET_SUCCESS}, timeout);
}

bool Kestrel2Download::initKestrelTriadConfigSave(int timeout)
{
    return triadCommand(INIT_TRIAD_SAVE, timeout);
}

bool Kestrel2Download::saveTriadConfigImageToKestrel(int timeout)
{
    return triadCommand(SAVE_TRIAD_IMAGE, timeout);
}

bool Kestrel2Download::setUsedOnceKestrelTriadConfig(int timeout)
{
    return triadCommand(SET_TRIAD_USED_ONCE, timeout);
}

bool Kestrel2Download::setDelKestrelAllTriadConfig(int timeout)
{
    return triadCommand(CLEAR_TRIAD, timeout);
}

bool Kestrel2Download::setEraseKestrelTriadConfigArea(int timeout)
{
    return triadCommand(ERASE_TRIAD_DATA, timeout);
}

bool Kestrel2Download::saveTriadConfigDatasToKestrel(const std::vector<Bytes> &records, const TriadProgress &progress)
{
    if (records.empty())
        return false;
    // A record that cannot share a packet with the sub-command would be cut.
    for (const auto &record : records) {
        // Every record is checked before the first packet, so a bad one cannot leave part of the
        // list stored. A record that passes fits an empty batch.
        if (record.empty() || record.size() >= TRIAD_BATCH_MAX)
            return false;
    }
    const auto sendBatch = [this](const Bytes &batch) {
        Bytes data{SAVE_TRIAD_DATA};
        data.insert(data.end(), batch.begin(), batch.end());
        return sendExpecting(KST_TRIAD_CTRL_CMD, data, {KST_RPT_RET_SUCCESS});
    };
    Bytes batch;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Bytes &record = records[i];
        // Flushes when the sub-command byte, the batch and this record would reach the limit. If
        // the limit were 60, two 20-byte records make 40, and a third gives 20 + 40 + 1 = 61, so
        // the 40 go out first. The size check above keeps this from firing on an empty batch.
        if (record.size() + batch.size() + 1 >= PACK_DATA_MAX_LEN) {
            if (!sendBatch(batch))
                return false;
            batch.clear();
        }
        batch.insert(batch.end(), record.begin(), record.end());
        // Counts records put into a batch, not confirmed ones: the last call comes before the last
        // packet, and only the return value tells whether that one was accepted.
        if (progress) {
            try {
                progress(records.size(), i + 1);
            } catch (...) {
                // Progress display only; storing goes on.
            }
        }
    }
    // The loop leaves its last batch unsent, and that batch holds at least the final record, so
    // this packet always carries data.
    return sendBatch(batch);
}
