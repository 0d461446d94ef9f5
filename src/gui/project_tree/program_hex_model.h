#pragma once

#include "project/program.h"

#include <QAbstractTableModel>
#include <QFont>

#include <memory>

// The bytes of a program as a read-only table of 16 columns, read from the
// program only for the cells the view asks for, so a large program costs no
// memory per cell.
class ProgramHexModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int COLUMNS = 16;

    explicit ProgramHexModel(QObject *parent = nullptr);

    // An empty program, or none, shows no rows.
    void setProgram(std::shared_ptr<const Program> program);
    // Row headers count from this address.
    void setAddress(std::int64_t addr);
    std::int64_t address() const { return addr_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::int64_t byteCount() const;

    std::shared_ptr<const Program> program_;
    std::int64_t addr_ = 0;
    QFont font_;
};
