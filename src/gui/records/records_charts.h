#pragma once

#include "records/records_query.h"

#include <QWidget>
#include <QtCharts/QChart>

#include <functional>

// Qt 5 keeps the chart classes in a namespace of their own.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
using QChart = QtCharts::QChart;
#endif

// The three charts of the records view over one summary: passed and failed
// chips per hour, failures by step, and seconds per passed chip for each
// programmer. Each shows the summary of the current filter.
class RecordsCharts : public QWidget {
    Q_OBJECT
public:
    using Texts = std::function<QString(const char *key)>;

    explicit RecordsCharts(Texts texts, QWidget *parent = nullptr);

    void showSummary(const RecordSummary &summary);
    // The same summary in the current language.
    void retranslate() { showSummary(summary_); }

    const RecordSummary &summary() const { return summary_; }
    QChart *hourChart() const { return hour_; }
    QChart *stepChart() const { return step_; }
    QChart *timeChart() const { return time_; }

    // The axis labels of UTC hours ("yyyy-MM-ddTHH"): the local "HH:mm",
    // with the date ("MM-dd HH:mm") when the hours span more than a day.
    static QStringList hourLabels(const std::vector<RecordSummary::Hour> &hours);

private:
    QChart *addChart(const QString &name);
    void showHours();
    void showSteps();
    void showTimes();

    Texts texts_;
    RecordSummary summary_;
    QChart *hour_;
    QChart *step_;
    QChart *time_;
};
