#pragma once

#include "records/record_filter.h"
#include "records/records_query.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class LanguageControl;
class RecordsChartsPane;
class RecordsModel;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QThread;

// The production records of the line's database: the filtered records
// newest first (fetched as the table scrolls), their counts and yield, the
// current project's MAC pool, the charts, and an export of the filtered
// records to CSV. All database work runs on the view's own worker thread;
// an unreachable database is shown in the view, which stays usable.
class RecordsView : public QWidget {
    Q_OBJECT
public:
    struct Source {
        QString database;  // an SQLite file or a "postgresql://" text; empty: none set
        QString station;   // this station's name, the station shown first
        std::function<QString()> pool_name;  // the project whose MAC pool is shown
    };
    // The range choices, in the range box's order.
    enum Range { ALL, LAST_HOUR, LAST_SHIFT, TODAY, LAST_DAY, LAST_WEEK, CUSTOM };
    static constexpr int SHIFT_HOURS = 8;

    RecordsView(LanguageControl &language, Source source, QWidget *parent = nullptr);
    ~RecordsView() override;

    // Runs the filter again and reads the filters' choices anew (the
    // Refresh button).
    void refresh();
    // The filter the widgets set; relative ranges end now.
    RecordFilter filter(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    RecordsModel *model() const { return model_; }
    // Null when the charts module cannot be loaded: the view then says why
    // where the charts would be.
    RecordsChartsPane *charts() const { return charts_; }
    // Every text again from the catalogue.
    void reflashView();

signals:
    // The first page of a query is in the table.
    void pageShown(quint64 generation);
    // The counts and charts of a query are shown.
    void chartsShown(quint64 generation);
    // Everything a query asked for is shown: counts, charts, pool, choices.
    void summaryShown(quint64 generation);
    // An export ended (error empty when it was written).
    void exportEnded(const QString &error);
    // A query failed and the view says so.
    void failureShown(const QString &error);

private:
    void buildView();
    QString text(const char *key) const;
    struct Worker {
        QThread *thread = nullptr;
        RecordsQuery *query = nullptr;
    };
    Worker startWorker(const char *name);
    void startWorkers();
    void stopWorker(Worker &worker);
    // Starts the filter's queries; with_choices reads the filters' choices too.
    void query(bool with_choices);
    void applyFilter() { query(false); }
    void exportCsv();
    void rangeChosen();
    void takeChoices(const RecordChoices &choices);
    void takePage(const RecordPage &page);
    void takeSummary(const RecordSummary &summary);
    void takePool(const PoolView &pool);
    void takeSummaryDone(quint64 generation);
    void takeFailure(quint64 generation, const QString &error);
    void takeExport(const QString &path, qint64 rows, const QString &error);
    void showCounts();
    void showPool();
    // A text of the catalogue with its values, shown again in a new language.
    struct Note {
        const char *key = nullptr;
        QStringList values;
        bool failure = false;
    };
    QString noteText(const Note &note) const;
    void showNote();
    static void fillChoices(QComboBox *box, const QString &all, const QStringList &values);

    LanguageControl &language_;
    const Source source_;
    int listener_ = -1;
    Worker rows_;
    Worker summary_worker_;
    quint64 generation_ = 0;
    // The filter of the rows shown: further pages and the export use it.
    RecordFilter applied_;
    RecordSummary summary_;
    bool has_summary_ = false;
    PoolView pool_;
    bool has_pool_ = false;
    RecordChoices choices_;
    Note failure_;
    Note note_;
    Note charts_missing_;

    RecordsModel *model_ = nullptr;
    RecordsChartsPane *charts_ = nullptr;
    QLabel *charts_label_ = nullptr;
    QLabel *banner_ = nullptr;
    QLabel *range_label_ = nullptr;
    QComboBox *range_ = nullptr;
    QDateTimeEdit *from_ = nullptr;
    QDateTimeEdit *until_ = nullptr;
    QLabel *station_label_ = nullptr;
    QComboBox *station_ = nullptr;
    QLabel *programmer_label_ = nullptr;
    QComboBox *programmer_ = nullptr;
    QLabel *result_label_ = nullptr;
    QComboBox *result_ = nullptr;
    QLabel *lot_label_ = nullptr;
    QLineEdit *lot_ = nullptr;
    QPushButton *refresh_ = nullptr;
    QPushButton *export_ = nullptr;
    QLabel *counts_ = nullptr;
    QLabel *pool_label_ = nullptr;
    QLabel *note_label_ = nullptr;
    QTableView *table_ = nullptr;
};
