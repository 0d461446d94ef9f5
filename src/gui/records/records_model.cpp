/*
 * Holds the records of one query as table rows and turns stored values into what the view shows.
 * restart empties the table and sets the generation; takePage appends the pages of that
 * generation. When the view needs more, fetchMore emits moreWanted with the time and id of the
 * last row, and the answer comes back through takePage. The fetching_ and more_ flags together
 * keep it to one request at a time and none after the last page.
 */
#include "records/records_model.h"

#include "fun/html_color.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

RecordsModel::RecordsModel(Texts texts, QObject *parent) : QAbstractTableModel(parent), texts_(std::move(texts)) {}

void RecordsModel::restart(quint64 generation)
{
    beginResetModel();
    rows_.clear();
    generation_ = generation;
    // Both flags are set before endResetModel, because the view may ask canFetchMore as soon as
    // the reset ends.
    more_ = false;
    // The first page is on its way.
    fetching_ = true;
    endResetModel();
}

void RecordsModel::takePage(const RecordPage &page)
{
    // A page of an earlier query would mix rows of another filter into the table; the wait for the
    // current one goes on.
    if (page.generation != generation_)
        return;
    fetching_ = false;
    more_ = page.more;
    if (page.rows.empty())
        return;
    // Qt wants the inclusive range of new rows announced first: 200 held and 50 new give 200 to
    // 249. An empty page has no such range and has returned above.
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(page.rows.size()) - 1);
    rows_.insert(rows_.end(), page.rows.begin(), page.rows.end());
    endInsertRows();
}

void RecordsModel::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
    if (!rows_.empty())
        emit dataChanged(index(0, RESULT), index(int(rows_.size()) - 1, RESULT));
}

int RecordsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int RecordsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QString RecordsModel::shownTime(const QString &time_utc)
{
    const QDateTime time = QDateTime::fromString(time_utc, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : time_utc;
}

QString RecordsModel::shownMac(const QString &hex)
{
    // fromHex skips characters that are not hex digits, so an address stored with separators comes
    // out in the same form.
    return QString::fromLatin1(QByteArray::fromHex(hex.toLatin1()).toHex(' ').toUpper());
}

QString RecordsModel::resultText(const QString &result) const
{
    if (result == QLatin1String("passed"))
        return texts_("rec_passed");
    if (result == QLatin1String("failed"))
        return texts_("rec_failed");
    if (result == QLatin1String("stopped"))
        return texts_("rec_stopped");
    return result;
}

QVariant RecordsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const RecordRow &r = rows_[std::size_t(index.row())];
    if (role == Qt::ForegroundRole && index.column() == RESULT) {
        // A stopped run and an unknown result both take the warning colour.
        const HtmlColor c = r.result == QLatin1String("passed")   ? COLOR_SUCCESS
                            : r.result == QLatin1String("failed") ? COLOR_FAIL
                                                                  : COLOR_WARN;
        return QBrush(QColor(c.r, c.g, c.b));
    }
    if (role == Qt::TextAlignmentRole && index.column() == SECONDS)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case TIME:
        return shownTime(r.time_utc);
    case STATION:
        return r.station;
    case PROGRAMMER:
        // Without a serial the path stands in for it.
        return r.serial.isEmpty() ? r.path : r.serial;
    case CHIP:
        return r.chip;
    case PROJECT:
        return r.project;
    case MAC:
        return shownMac(r.mac);
    case RESULT:
        return resultText(r.result);
    case FAILED_STEP:
        return r.failed_step;
    case SECONDS:
        // 12340 ms is shown as 12.3.
        return QString::number(double(r.duration_ms) / 1000.0, 'f', 1);
    case LOT:
        return r.lot;
    default:
        return {};
    }
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const keys[COLUMN_COUNT] = {"rec_col_time",   "rec_col_station", "rec_col_programmer",
                                                   "rec_col_chip",   "rec_col_project", "rec_col_mac",
                                                   "rec_col_result", "rec_col_step",    "rec_col_seconds",
                                                   "rec_col_lot"};
    return section >= 0 && section < COLUMN_COUNT ? texts_(keys[section]) : QVariant();
}

bool RecordsModel::canFetchMore(const QModelIndex &parent) const { return !parent.isValid() && more_ && !fetching_; }

void RecordsModel::fetchMore(const QModelIndex &parent)
{
    // The last row marks where the next page starts, so an empty table has no position to ask
    // from.
    if (!canFetchMore(parent) || rows_.empty())
        return;
    fetching_ = true;
    emit moreWanted(generation_, rows_.back().time_utc, rows_.back().id);
}
