#pragma once

#include "records/record_filter.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

// One production record as the records view lists it.
struct RecordRow {
    qint64 id = 0;
    QString time_utc;  // as stored
    QString station;
    QString serial;
    QString path;
    QString chip;
    QString project;
    QString mac;  // hexadecimal, as stored
    QString result;
    QString failed_step;
    QString lot;
    qint64 duration_ms = 0;
};

// Rows of one query, newest first; more when the filter holds further rows.
struct RecordPage {
    quint64 generation = 0;
    std::vector<RecordRow> rows;
    bool more = false;
    bool append = false;
};

// What the charts and the counts show for a filter.
struct RecordSummary {
    struct Hour {
        QString hour;  // "yyyy-MM-ddTHH", UTC
        qint64 passed = 0;
        qint64 failed = 0;
    };
    struct StepCount {
        QString step;
        qint64 failed = 0;
    };
    struct ProgrammerTime {
        QString programmer;
        double seconds = 0;
        qint64 chips = 0;
    };
    quint64 generation = 0;
    qint64 passed = 0;
    qint64 failed = 0;
    qint64 stopped = 0;
    std::vector<Hour> hours;  // the latest hours with records, oldest first
    std::vector<StepCount> steps;  // most failures first
    std::vector<ProgrammerTime> programmers;
};

// The values the filters offer, taken from all records.
struct RecordChoices {
    QStringList stations;
    QStringList programmers;
    bool has_lot = false;
};

// The MAC pool of a project as the view shows it.
struct PoolView {
    QString name;
    bool exists = false;
    qint64 remaining = 0;
    qint64 warn_below = 0;  // 0: no warning level
    qint64 issued = 0;
    qint64 given_back = 0;
    qint64 reserved = 0;  // issued to a run that left no outcome yet
    QString next;  // empty when used up
    QString last;
};

Q_DECLARE_METATYPE(RecordPage)
Q_DECLARE_METATYPE(RecordSummary)
Q_DECLARE_METATYPE(RecordChoices)
Q_DECLARE_METATYPE(PoolView)

// The records view's database work, on a thread of its own with a
// connection of its own: the interface only posts requests and takes the
// answers as signals. The view keeps two, so that the rows and the summary
// of a filter are read side by side. A failed query closes the connection,
// so the next request tries again (a server back after an outage is used at
// once). Requests of an older generation than the latest are skipped.
class RecordsQuery : public QObject {
    Q_OBJECT
public:
    static constexpr int PAGE_ROWS = 200;
    static constexpr int CHART_HOURS = 24;
    static constexpr int CHART_STEPS = 8;
    static constexpr int CHART_PROGRAMMERS = 12;

    explicit RecordsQuery(QString target);
    ~RecordsQuery() override;

    static void registerTypes();

    // Any thread: the generation the interface waits for.
    void setLatest(quint64 generation) { latest_ = generation; }

    // The worker thread's requests.
    // The first page of rows.
    void load(quint64 generation, const RecordFilter &filter);
    void loadMore(quint64 generation, const RecordFilter &filter, const QString &after_time, qint64 after_id);
    // Counts and charts, then the pool (with a name), then the filters'
    // choices (when asked), then summaryDone.
    void summarize(quint64 generation, const RecordFilter &filter, const QString &pool_name, bool with_choices);
    void exportCsv(const RecordFilter &filter, const QString &path);
    void close();

signals:
    void pageReady(const RecordPage &page);
    void summaryReady(const RecordSummary &summary);
    void choicesReady(const RecordChoices &choices);
    void poolReady(const PoolView &pool);
    void summaryDone(quint64 generation);
    void failed(quint64 generation, const QString &error);
    void exported(const QString &path, qint64 rows, const QString &error);

private:
    bool open(QString &error);
    bool page(const RecordFilter &filter, const std::optional<std::pair<QString, qint64>> &after, RecordPage &out,
              QString &error);
    bool summary(const RecordFilter &filter, RecordSummary &out, QString &error);
    bool choices(RecordChoices &out, QString &error);
    void fail(quint64 generation, const QString &error);
    bool stale(quint64 generation) const { return generation != latest_; }

    QString target_;
    QString connection_;
    bool open_ = false;
    bool has_lot_ = false;
    std::atomic<quint64> latest_{0};
};
