/*
 * Serves a program's bytes to a table view, one byte per cell and sixteen per row. Each cell is
 * worked out from its row and column when the view asks for it, and byteCount() bounds both the
 * table size and the reads. The start address changes the row headers only.
 */
#include "program_hex_model.h"

#include "fun/hex_text.h"

#include <QColor>

ProgramHexModel::ProgramHexModel(QObject *parent)
    : QAbstractTableModel(parent), font_(QString::fromUtf8("新宋体"), 10)
{
}

void ProgramHexModel::setProgram(std::shared_ptr<const Program> program)
{
    beginResetModel();
    program_ = std::move(program);
    endResetModel();
}

void ProgramHexModel::setAddress(std::int64_t addr)
{
    addr_ = addr;
    // With no rows the last section would be -1, which is not a valid range.
    if (rowCount() > 0)
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

std::int64_t ProgramHexModel::byteCount() const
{
    // The smaller of the two sizes is used, so a cell cannot read past the stored bytes.
    return program_ ? std::min<std::int64_t>(program_->size(), std::int64_t(program_->data().size())) : 0;
}

int ProgramHexModel::rowCount(const QModelIndex &parent) const
{
    // Rounds up: 17 bytes give (17 + 15) / 16 = 2 rows. Cells have no children.
    return parent.isValid() ? 0 : int((byteCount() + COLUMNS - 1) / COLUMNS);
}

int ProgramHexModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || byteCount() == 0 ? 0 : COLUMNS;
}

QVariant ProgramHexModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const std::int64_t offset = std::int64_t(index.row()) * COLUMNS + index.column();
    // The last row may be only partly filled; its remaining cells stay empty.
    if (offset >= byteCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return hexNumber(program_->data()[std::size_t(offset)], 2);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::FontRole:
        return font_;
    default:
        return {};
    }
}

QVariant ProgramHexModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::FontRole)
        return font_;
    if (role == Qt::ForegroundRole)
        return orientation == Qt::Horizontal ? QColor(0, 0, 255) : QColor(255, 100, 0);
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return hexNumber(std::uint32_t(section), 2);
    // With address 0x1000, row 2 is headed 0x1000 + 2 * 16 = 0x1020, shown as six digits.
    return hexNumber(std::uint32_t(addr_ + std::int64_t(section) * COLUMNS), 6);
}
