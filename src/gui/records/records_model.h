#pragma once

#include "records/records_query.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

// The production records of one filter, newest first, as a table. Rows
// arrive a page at a time from the worker; scrolling near the end asks for
// the next page (moreWanted) and the view waits for it without blocking.
class RecordsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TIME, STATION, PROGRAMMER, CHIP, PROJECT, MAC, RESULT, FAILED_STEP, SECONDS, LOT, COLUMN_COUNT };
    // A catalogue text by key.
    using Texts = std::function<QString(const char *key)>;

    explicit RecordsModel(Texts texts, QObject *parent = nullptr);

    // Empties the table for a new query of that generation.
    void restart(quint64 generation);
    // Takes a page of the current generation; others are dropped.
    void takePage(const RecordPage &page);
    // Asks for no more pages after an error (a later restart asks again).
    void stopFetching()
    {
        fetching_ = false;
        more_ = false;
    }
    // The headers and result texts of a new language.
    void retranslate();

    const RecordRow &row(int index) const { return rows_[std::size_t(index)]; }
    quint64 generation() const { return generation_; }
    bool fetching() const { return fetching_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The shown time of a stored UTC time: local, to the second.
    static QString shownTime(const QString &time_utc);
    // "02 38 60 00 00 01" of a stored "023860000001".
    static QString shownMac(const QString &hex);

signals:
    // The rows after the last one held: its time and id.
    void moreWanted(quint64 generation, const QString &after_time, qint64 after_id);

private:
    QString resultText(const QString &result) const;

    Texts texts_;
    std::vector<RecordRow> rows_;
    quint64 generation_ = 0;
    bool more_ = false;
    bool fetching_ = false;
};
