// vkr38xx-dld: the download tool's window.
#include "frame/gui_options.h"
#include "frame/main_dlg.h"
#include "widgets/window_helpers.h"
#include "records/records_charts_pane.h"
#include "records/records_view.h"

#include "config/tool_settings.h"
#include "gol.h"
#include "sim/sim_programmer.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    const GuiOptions options = takeGuiOptions(argc, argv);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "vkr38xx-dld: %s\n%s", qPrintable(options.error), qPrintable(guiUsage()));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(guiUsage()), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", qPrintable(Version().tool_name));
        return 0;
    }

    // Fractional scale factors unrounded, before the application exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
    QApplication app(argc, argv);
    // Before any widget resolves a font: every font of a missing family then
    // takes the same substitute.
    window_helpers::substituteMissingFontFamilies();

    const auto simulator = makeSimulator(options);
    Gol gol(&app, makeDevices(options, simulator.get()));
    if (simulator)
        followChosenChip(*simulator, options, gol.chip);
    ToolSettings tool_settings;
    MainDlg main_dlg(gol, tool_settings, {gol.settingsPath(), ToolSettings::defaultPath()});
    // The start-up benchmark's probe: say when the running view is built, then close.
    if (qEnvironmentVariableIsSet("VKR38XX_QUIT_WHEN_RUNNING")) {
        QObject::connect(&main_dlg, &MainDlg::view_runed, &main_dlg, [&main_dlg] {
            std::puts("running");
            std::fflush(stdout);
            QTimer::singleShot(0, &main_dlg, &QWidget::close);
        });
    }
    // The package check's probe of the modules: the records view as its menu
    // opens it, and whether it has its charts.
    if (qEnvironmentVariableIsSet("VKR38XX_OPEN_RECORDS_WHEN_RUNNING")) {
        QObject::connect(&main_dlg, &MainDlg::view_runed, &main_dlg, [&main_dlg] {
            if (auto *open = main_dlg.findChild<QAction *>(QStringLiteral("action_records_view")))
                open->trigger();
            auto *view = main_dlg.findChild<RecordsView *>(QStringLiteral("records_view"));
            const auto *missing = view ? view->findChild<QLabel *>(QStringLiteral("rec_charts_missing")) : nullptr;
            const QString charts = !view              ? QStringLiteral("no records view")
                                   : view->charts()   ? QStringLiteral("loaded")
                                   : missing          ? QTextDocumentFragment::fromHtml(missing->text()).toPlainText()
                                                      : QStringLiteral("neither charts nor a reason");
            std::printf("records charts: %s\n", qPrintable(charts));
            std::fflush(stdout);
            if (view)
                view->close();
        });
    }
    main_dlg.show();
    return app.exec();
}
