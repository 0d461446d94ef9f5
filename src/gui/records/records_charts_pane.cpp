/*
 * Gets the function table of the charts module from the loader and creates the pane through it.
 */
#include "records/records_charts_pane.h"

#include "platform/module_loader.h"

RecordsChartsPane *makeRecordsCharts(RecordsChartsPane::Texts texts, QWidget *parent, QString *error)
{
    const auto *charts = module_loader::load<RecordsChartsTable>(QStringLiteral("vkr38xx-charts"), error);
    return charts ? charts->create(std::move(texts), parent) : nullptr;
}
