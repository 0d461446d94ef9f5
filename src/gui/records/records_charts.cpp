/*
 * Draws a record summary as three charts: stacked passed and failed counts per hour, failures per
 * step, and seconds per programmer. showSummary keeps a copy of the summary and rebuilds the
 * charts from it, so the same numbers can be drawn again with new texts. Each rebuild empties the
 * chart, adds a series and then attaches its axes. The pane is created through the function table
 * that the module entry at the end offers.
 */
#include "records/records_charts.h"

#include "fun/html_color.h"
#include "platform/module_loader.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
QT_CHARTS_USE_NAMESPACE
#endif

namespace {

QColor colorOf(HtmlColor c) { return QColor(c.r, c.g, c.b); }

// Empties a chart for new series and axes.
void clearChart(QChart *chart)
{
    // removeAllSeries deletes the series with their bar sets, but removeAxis hands the axis back
    // to the caller, so it is deleted here. Otherwise each later redraw would leak the two axes of
    // the one before.
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

RecordsChartsPane *createCharts(RecordsChartsPane::Texts texts, QWidget *parent)
{
    return new RecordsCharts(std::move(texts), parent);
}

constexpr RecordsChartsTable TABLE{createCharts};

// A count axis from zero with whole numbers.
QValueAxis *countAxis(qreal maximum)
{
    auto *axis = new QValueAxis;
    // An empty chart has a maximum of 0, which would give an axis of no length; the lower bound
    // makes it 0 to 1.
    axis->setRange(0, std::max<qreal>(maximum, 1));
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->applyNiceNumbers();
    return axis;
}

}  // namespace

RecordsCharts::RecordsCharts(Texts texts, QWidget *parent) : RecordsChartsPane(parent), texts_(std::move(texts))
{
    // The layout must exist before addChart, which adds its view through layout().
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hour_ = addChart(QStringLiteral("chart_hours"));
    step_ = addChart(QStringLiteral("chart_steps"));
    time_ = addChart(QStringLiteral("chart_times"));
    // Draws the still empty summary, so the charts have titles and axes before any numbers arrive.
    showSummary(summary_);
}

QChart *RecordsCharts::addChart(const QString &name)
{
    auto *chart = new QChart;
    chart->setObjectName(name);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Redrawn at once on each filter: an animation would lag behind it.
    chart->setAnimationOptions(QChart::NoAnimation);
    // The view takes ownership of the chart and is itself a child of the pane.
    auto *view = new QChartView(chart, this);
    view->setObjectName(name + QStringLiteral("_view"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(220, 180);
    layout()->addWidget(view);
    return chart;
}

void RecordsCharts::showSummary(const RecordSummary &summary)
{
    summary_ = summary;
    showHours();
    showSteps();
    showTimes();
}

// Expects the hours oldest first, as the span is taken from the first and last entry. From 10:00
// to 09:00 the next day is 23 hours and needs no date; to 10:00 the next day is 24, and both ends
// would read "10:00". An hour that does not parse is shown as stored.
QStringList RecordsCharts::hourLabels(const std::vector<RecordSummary::Hour> &hours)
{
    std::vector<QDateTime> times;
    for (const auto &hour : hours) {
        QDateTime time = QDateTime::fromString(hour.hour, QStringLiteral("yyyy-MM-ddTHH"));
        // The text names no zone and is parsed as local time; without this mark toLocalTime would
        // not shift it. At UTC+2, hour 09 becomes 11:00.
        time.setTimeSpec(Qt::UTC);
        times.push_back(time.toLocalTime());
    }
    // Categories must differ: the same hour of two days needs its date.
    const bool dated = !times.empty() && times.front().isValid() && times.back().isValid()
                       && times.front().secsTo(times.back()) >= 24 * 3600;
    QStringList labels;
    for (std::size_t i = 0; i < times.size(); ++i)
        labels << (!times[i].isValid() ? hours[i].hour
                                      : times[i].toString(dated ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm")));
    return labels;
}

void RecordsCharts::showHours()
{
    clearChart(hour_);
    hour_->setTitle(texts_("chart_hours"));
    auto *passed = new QBarSet(texts_("rec_passed"));
    auto *failed = new QBarSet(texts_("rec_failed"));
    passed->setColor(colorOf(COLOR_SUCCESS));
    failed->setColor(colorOf(COLOR_FAIL));
    qint64 top = 0;
    for (const auto &hour : summary_.hours) {
        *passed << qreal(hour.passed);
        *failed << qreal(hour.failed);
        // The bars are stacked, so the axis must reach the sum: 40 passed and 3 failed need 43.
        top = std::max(top, hour.passed + hour.failed);
    }
    auto *series = new QStackedBarSeries;
    series->append(passed);
    series->append(failed);
    hour_->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(hourLabels(summary_.hours));
    x->setLabelsAngle(-90);
    hour_->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    QValueAxis *y = countAxis(qreal(top));
    hour_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    hour_->legend()->setVisible(true);
}

void RecordsCharts::showSteps()
{
    clearChart(step_);
    step_->setTitle(texts_("chart_steps"));
    auto *set = new QBarSet(texts_("rec_failed"));
    set->setColor(colorOf(COLOR_FAIL));
    QStringList labels;
    qint64 top = 0;
    // The most frequent at the top.
    for (auto it = summary_.steps.rbegin(); it != summary_.steps.rend(); ++it) {
        // Label and value are added in the same turn because bars match categories by position.
        labels << (it->step.isEmpty() ? QStringLiteral("-") : it->step);
        *set << qreal(it->failed);
        top = std::max(top, it->failed);
    }
    auto *series = new QHorizontalBarSeries;
    series->append(set);
    step_->addSeries(series);
    auto *y = new QBarCategoryAxis;
    y->append(labels);
    step_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    QValueAxis *x = countAxis(qreal(top));
    step_->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    step_->legend()->setVisible(false);
}

void RecordsCharts::showTimes()
{
    clearChart(time_);
    time_->setTitle(texts_("chart_times"));
    auto *set = new QBarSet(texts_("chart_seconds"));
    set->setColor(colorOf(COLOR_HEAD));
    QStringList labels;
    double top = 0;
    for (const auto &p : summary_.programmers) {
        labels << (p.programmer.isEmpty() ? QStringLiteral("-") : p.programmer);
        *set << p.seconds;
        top = std::max(top, p.seconds);
    }
    auto *series = new QBarSeries;
    series->append(set);
    time_->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    time_->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    // With no passed run the top is 0, and the axis still gets a length.
    y->setRange(0, std::max(top, 1.0));
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.1f"));
    time_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    time_->legend()->setVisible(false);
}

VKR_MODULE_ENTRY(const char *tool_version, int table_version)
{
    return module_loader::offer(TABLE, tool_version, table_version);
}
