/*
 * Builds programmer firmware images and checks them by their header. buildFile puts a bootloader
 * area in front of what buildApp makes, and versions reads back the list that buildApp stored.
 * Both sides depend on the same header offsets and on a CRC over the body alone, so a layout
 * change must be made in both.
 */
#include "firmware_image.h"

#include "checksums.h"
#include "version/version.h"

#include <cstring>

namespace sim {

namespace {

constexpr char MAGIC[4] = {'K', 'A', 'P', 'P'};

bool hasMagic(const Bytes &data)
{
    return data.size() >= sizeof MAGIC && std::memcmp(data.data(), MAGIC, sizeof MAGIC) == 0;
}

// A small linear congruential generator: deterministic filler that does not
// look like erased flash.
void fillPattern(Bytes &out, std::size_t from, std::uint32_t seed)
{
    std::uint32_t x = seed;
    for (std::size_t i = from; i < out.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        out[i] = static_cast<std::uint8_t>(x >> 24);
    }
}

} // namespace

std::uint32_t FirmwareImage::announcedLength(const Bytes &start)
{
    if (start.size() < 8 || !hasMagic(start))
        return 0;
    return readLe(start.data() + 4, 4);
}

std::optional<std::vector<int>> FirmwareImage::versions(const Bytes &app)
{
    // The size test comes first because the fixed offsets below need a full header; the announced
    // length must then match exactly, so cut or padded images fail.
    if (app.size() < HEADER_SIZE || !hasMagic(app) || announcedLength(app) != app.size())
        return std::nullopt;
    if (crc32Of(app.data() + HEADER_SIZE, app.size() - HEADER_SIZE) != readLe(app.data() + 8, 4))
        return std::nullopt;
    const std::size_t count = app[15];
    // Eight codes of two bytes fill offsets 16 to 31, so a larger count would read into the body.
    if (count > MAX_CHIP_CODES)
        return std::nullopt;
    std::vector<int> out{app[12], static_cast<int>(readLe(app.data() + 13, 2))};
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<int>(readLe(app.data() + 16 + 2 * i, 2)));
    return out;
}

Bytes FirmwareImage::buildApp(const std::vector<int> &versions, std::size_t size)
{
    Bytes app(std::max(size, HEADER_SIZE), 0);
    // The body must be filled before its CRC is taken below.
    fillPattern(app, HEADER_SIZE, 0x38603810u);
    std::memcpy(app.data(), MAGIC, sizeof MAGIC);
    Bytes fields;
    appendLe(fields, static_cast<std::uint32_t>(app.size()), 4);
    appendLe(fields, crc32Of(app.data() + HEADER_SIZE, app.size() - HEADER_SIZE), 4);
    fields.push_back(static_cast<std::uint8_t>(versions.size() > 0 ? versions[0] : 0));
    appendLe(fields, static_cast<std::uint32_t>(versions.size() > 1 ? versions[1] : 0), 2);
    const std::size_t codes = versions.size() > 2 ? std::min(versions.size() - 2, MAX_CHIP_CODES) : 0;
    fields.push_back(static_cast<std::uint8_t>(codes));
    for (std::size_t i = 0; i < codes; ++i)
        appendLe(fields, static_cast<std::uint32_t>(versions[2 + i]), 2);
    // Versions 2,9,3860,3810 give 16 field bytes, which land at offsets 4 to 19; the rest of the
    // header stays zero.
    std::copy(fields.begin(), fields.end(), app.begin() + 4);
    return app;
}

Bytes FirmwareImage::buildFile(const std::vector<int> &versions, std::size_t app_size)
{
    Bytes file(BOOTLOADER_SIZE, 0xFF);
    const char boot[] = "KBOOT bootloader area";
    std::memcpy(file.data(), boot, sizeof boot);
    // The pattern starts at 64, leaving 0xFF between the 22-byte text and there.
    fillPattern(file, 64, 0x56324B54u);
    const Bytes app = buildApp(versions, app_size);
    file.insert(file.end(), app.begin(), app.end());
    return file;
}

const std::vector<int> &shippedFirmwareVersions()
{
    // The firmware the tool expects is the one it ships.
    static const std::vector<int> versions = Version().kestrel_version;
    return versions;
}

} // namespace sim
