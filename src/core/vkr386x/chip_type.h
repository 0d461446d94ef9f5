#pragma once

#include "vkr386x/vkr386x.h"

#include <QStringList>
#include <optional>
#include <vector>

// The built-in catalogue; the position of a model is its chip index on the programmer link.
const std::vector<ChipDescription> &vkr386x_types();

// The chip catalogue and the current chip.
class ChipType {
public:
    // Loads a catalogue; any invalid description rejects the whole list and
    // leaves no catalogue and no current chip.
    bool load(const std::vector<ChipDescription> &chips);

    const QStringList &getChipNames() const { return names_; }
    std::optional<ChipDescription> getNameOfChip(const QString &name) const;
    std::optional<ChipDescription> getIndexOfChip(int idx) const;
    // Unknown names select the first model and give false.
    bool setNameOfChip(const QString &name);
    const std::optional<ChipDescription> &getCurrentChip() const { return chip_ctrl.getChip(); }
    // Catalogue index of the current model; 0 when there is none.
    int getNameOfIndex() const;

    // The current chip; projects keep a reference to it.
    Vkr386x chip_ctrl;

private:
    std::optional<std::vector<ChipDescription>> chips_;
    QStringList names_;
};
