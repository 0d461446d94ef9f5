#pragma once

#include "records/records_charts_pane.h"

#include <QtCharts/QChart>

// The three charts of the records view over one summary: passed and failed
// chips per hour, failures by step, and seconds per passed chip for each
// programmer. Each shows the summary of the current filter.
class RecordsCharts : public RecordsChartsPane {
    Q_OBJECT
public:
    explicit RecordsCharts(Texts texts, QWidget *parent = nullptr);

    void showSummary(const RecordSummary &summary) override;
    void retranslate() override { showSummary(summary_); }

    const RecordSummary &summary() const override { return summary_; }
    QChart *hourChart() const override { return hour_; }
    QChart *stepChart() const override { return step_; }
    QChart *timeChart() const override { return time_; }

private:
    // The axis labels of UTC hours ("yyyy-MM-ddTHH"): the local "HH:mm",
    // with the date ("MM-dd HH:mm") when the hours span more than a day.
    static QStringList hourLabels(const std::vector<RecordSummary::Hour> &hours);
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
