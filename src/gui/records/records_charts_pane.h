#pragma once

#include "records/records_query.h"

#include <QString>
#include <QWidget>

#include <functional>

// Qt 5 keeps the chart classes in a namespace of their own.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
namespace QtCharts {
class QChart;
}
using QChart = QtCharts::QChart;
#else
QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE
#endif

// The charts of the records view over one summary. They come from the
// charts module, loaded when a view first needs them, so that the window
// starts without the chart libraries: the view reaches them only through
// these virtual calls.
class RecordsChartsPane : public QWidget {
public:
    using Texts = std::function<QString(const char *key)>;

    using QWidget::QWidget;

    virtual void showSummary(const RecordSummary &summary) = 0;
    // The same summary in the current language.
    virtual void retranslate() = 0;

    virtual const RecordSummary &summary() const = 0;
    virtual QChart *hourChart() const = 0;
    virtual QChart *stepChart() const = 0;
    virtual QChart *timeChart() const = 0;
};

// The charts module's table.
struct RecordsChartsTable {
    static constexpr int VERSION = 1;
    RecordsChartsPane *(*create)(RecordsChartsPane::Texts texts, QWidget *parent);
};

// New charts from the charts module, or null with the reason in error when
// the module cannot be loaded.
RecordsChartsPane *makeRecordsCharts(RecordsChartsPane::Texts texts, QWidget *parent, QString *error);
