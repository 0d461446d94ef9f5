/*
 * Holds an optional chip description, checks it for completeness and renders it as HTML. The
 * getters fold a missing chip and a missing field into the same empty result. The summary is put
 * together from small formatting helpers and leaves out parts that are absent, so it also copes
 * with descriptions that the check would refuse.
 */
#include "vkr386x/vkr386x.h"

namespace {

constexpr int SEPARATOR_LENGTH = 54;

// "%.3f" of value, then trailing zeros and a trailing point removed.
QString trimmedKb(double value)
{
    // The three decimals guarantee a point, which stops the loop before it eats zeros of the whole
    // part: 250 becomes "250.000", then "250." and "250".
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

QString hex(std::uint32_t value, int width = 0)
{
    // The width pads but does not cut: 0x3EFFF with width 6 gives "03EFFF".
    return QString::number(value, 16).toUpper().rightJustified(width, '0');
}

QString valueLine(const QString &label, const QString &value)
{
    return label + "<font color=black size=3>" + value + "</font><br>";
}

// "0x%.6X - 0x%.6X (<size>KB)"; nothing for a triple too short to show.
QString rangeLine(const QString &label, const std::optional<MemRange> &range)
{
    // A longer list is still shown from its first three entries, while isTriple insists on exactly
    // three.
    if (!range || range->size() < MemParamIndex::param_num)
        return {};
    const MemRange &r = *range;
    return valueLine(label, "0x" + hex(r[MemParamIndex::start_addr_index], 6) + " - 0x"
                                + hex(r[MemParamIndex::end_addr_index], 6) + " ("
                                + trimmedKb(r[MemParamIndex::size_index] / 1024.0) + "KB)");
}

bool isTriple(const std::optional<MemRange> &range)
{
    return range && range->size() == MemParamIndex::param_num;
}

} // namespace

bool Vkr386x::setChip(std::optional<ChipDescription> chip, bool check)
{
    // The new chip is stored even when the check fails; a caller that wants none then has to clear
    // it, as ChipType::load does.
    chip_ = std::move(chip);
    return check ? checkChip() : true;
}

std::optional<QString> Vkr386x::getName() const { return chip_ ? chip_->name : std::nullopt; }
std::optional<std::uint32_t> Vkr386x::getRam() const { return chip_ ? chip_->ram : std::nullopt; }
std::optional<MemRange> Vkr386x::getFlash() const { return chip_ ? chip_->flash : std::nullopt; }
std::optional<MemRange> Vkr386x::getInfo() const { return chip_ ? chip_->info : std::nullopt; }
std::optional<std::uint32_t> Vkr386x::getSector() const { return chip_ ? chip_->sector : std::nullopt; }
std::optional<MemRange> Vkr386x::getEfuse() const { return chip_ ? chip_->efuse : std::nullopt; }
std::optional<QString> Vkr386x::getEndian() const { return chip_ ? chip_->endian : std::nullopt; }

bool Vkr386x::checkChip() const
{
    if (!chip_)
        return false;
    const ChipDescription &c = *chip_;
    // Tests presence and triple length alone; sizes and addresses are not compared with each
    // other.
    return c.name && c.ram && isTriple(c.flash) && isTriple(c.info) && c.sector && isTriple(c.efuse)
           && c.endian;
}

QString Vkr386x::getChipImageStr() const
{
    if (!chip_ || !chip_->name || chip_->name->isEmpty())
        return {};
    const ChipDescription &c = *chip_;
    QString text = "<b><font color=#0000FF size=4>" + *c.name + "</font></b><br>";
    text += QString(SEPARATOR_LENGTH, '-') + "<br>";
    // Zero counts as nothing to show. 0xC000 reads "0xC000 - 48KB".
    if (c.ram && *c.ram != 0)
        text += valueLine("<font color=#FF6400 size=3>RAM size: </font>",
                          trimmedKb(*c.ram / 1024.0).prepend("0x" + hex(*c.ram) + " - ") + "KB");
    // A flash of 0x3F000 bytes from 0 reads "0x000000 - 0x03EFFF (252KB)".
    text += rangeLine("<font color=#6464FF size=3>Flash: </font>", c.flash);
    text += rangeLine("<font color=#C86464 size=3>INFO: </font>", c.info);
    if (c.sector && *c.sector != 0)
        text += valueLine("<font color=#640064 size=3>Sector: </font>",
                          QString("0x%1 (%2) Bytes").arg(hex(*c.sector)).arg(*c.sector));
    text += rangeLine("<font color=#FF0064 size=3>eFuse: </font>", c.efuse);
    return text;
}
