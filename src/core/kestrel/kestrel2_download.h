#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "fun/bytes.h"
#include "kestrel/kestrel2.h"
#include "kestrel/kestrel2_command_pack.h"

class Kestrel2Control;

inline constexpr int KST_DLD_WAIT_MS = 2000;
inline constexpr int KST_PJ_ERASE_WAIT_MS = 10000;
// Sizes of the blocks the programmer stores with a project.
inline constexpr std::size_t KST_OPTION_CFG_LEN = 4;  // option word, chip index, triad selection (2)
inline constexpr std::size_t KST_MAC_INFO_LEN = 40;
inline constexpr std::size_t KST_ENCRYPT_INFO_LEN = 28;
inline constexpr std::size_t KST_OFFLINE_PSW_LEN = 8;
// Entries of the flat program table: address, aligned size, checksum, CRC-32.
inline constexpr std::size_t PROGRAM_TABLE_FIELDS = 4;

// Called with (program index, program size, bytes of that program sent so far).
using ProgramProgress = std::function<void(int index, std::size_t size, std::size_t position)>;

struct KestrelProjectCheck {
    bool ok = false;
    bool already_stored = false;  // the programmer holds a project with an identical image
};

struct KestrelOfflineCount {
    std::uint32_t total = 0;
    std::uint32_t used = 0;
};

struct KestrelTriadCount {
    std::uint32_t stored = 0;
    std::uint32_t max = 0;
};

// Storing a project in the programmer and managing what it stores: projects,
// their offline, MAC and encryption settings, and the triad store. Project
// number 0 names the programmer's current project (all projects for delete).
class Kestrel2Download {
public:
    // Called with (number of records, records handled so far).
    using TriadProgress = std::function<void(std::size_t total, std::size_t done)>;

    Kestrel2Download(Kestrel2 &kestrel, Kestrel2CommandPack &pack, Kestrel2Control &ctrl);

    // name: the 26-byte project name; table: the flat program table of 1 to 8 programs.
    KestrelProjectCheck startDldProjectToKestrel(const Bytes &name, const std::vector<std::uint32_t> &table);
    bool eraseKestrelDldProjectArea(int timeout = KST_PJ_ERASE_WAIT_MS);
    // Stops before the next packet when the facade's stop flag is set; a stopped
    // transfer is not complete and gives false.
    bool dldProjectToKestrel(const std::vector<Bytes> &datas, const ProgramProgress &progress = {});
    bool dldProjectToKestrelOver(const Bytes &option_cfg);
    bool setProjectOffline(int number, std::uint32_t count, const Bytes &password, int mode = 0);
    bool dldProjectMacToKestrel(const Bytes &mac_info);
    bool dldProjectEncryptToKestrel(const Bytes &encrypt_info);

    std::optional<Bytes> getProjectMacFromKestrel(int number = 0);
    bool setProjectMacIncrease();
    std::optional<KestrelOfflineCount> getProjectOffline(int number);
    std::optional<Bytes> getProjectEncryptFromKestrel();
    // State 0: there was no such project; 1: deleted.
    std::optional<int> deleteKestrelProject(int number);
    bool setKestrelToNumberProject(int number);
    bool setKestrelToNameProject(const QString &name);

    std::optional<KestrelTriadCount> readKestrelTriadNumImage();
    std::optional<Bytes> getKestrelCurrentTriadConfig();
    bool initKestrelTriadConfigSave(int timeout = KST_DLD_WAIT_MS);
    bool saveTriadConfigImageToKestrel(int timeout = KST_DLD_WAIT_MS);
    bool setUsedOnceKestrelTriadConfig(int timeout = KST_DLD_WAIT_MS);
    bool setDelKestrelAllTriadConfig(int timeout = KST_DLD_WAIT_MS);
    bool setEraseKestrelTriadConfigArea(int timeout = KST_DLD_WAIT_MS);
    bool saveTriadConfigDatasToKestrel(const std::vector<Bytes> &records, const TriadProgress &progress = {});

    // The project image: name, sum of the program checksums, count and entries;
    // empty when the name is not 26 bytes or the table not 1 to 8 programs.
    static Bytes buildProjectImage(const Bytes &name, const std::vector<std::uint32_t> &table);

private:
    bool sendExpecting(std::uint8_t cmd, const Bytes &data, const Bytes &expected, int timeout = KST_DLD_WAIT_MS);
    ResultDatas sendForResult(std::uint8_t cmd, const Bytes &data);
    bool triadCommand(std::uint8_t sub_cmd, int timeout);

    Kestrel2 &kestrel_;
    Kestrel2CommandPack &pack_;
    Kestrel2Control &ctrl_;
};

// Shared with the chip download: true when every program was acknowledged to its end.
bool streamProgramDatas(Kestrel2 &kestrel, Kestrel2Control &ctrl, std::uint8_t cmd, std::size_t ack_interval,
                        const std::vector<Bytes> &datas, const ProgramProgress &progress);
// Appends the program count and the 14-byte entries of a flat program table;
// false (and nothing appended) when it does not describe 1 to 8 programs or a
// field does not fit its width.
bool appendProgramTable(Bytes &out, const std::vector<std::uint32_t> &table);
