// Appends 10 000 typical operation log lines to the chip download window's
// log view, as a download's worker does (composed by the log writer on a
// worker thread, queued to the interface thread), and times how long the
// window needs until the last one is shown; then how long one line takes on
// an empty log and with the full log in place, and a repaint of the view.

#include "chip/log_control.h"
#include "chip_dld/chip_download_dlg.h"
#include "gol.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int LINES = 10000;
constexpr int RUNS = 5;
using Clock = std::chrono::steady_clock;

// Nothing to show: the bench looks at the log only.
class NoMainView : public MainView {
public:
    void setToMessageView(MessageRequest) override {}
    void sendStatusView(const QString &) override {}
    void sendUpdateDlgView(const QString &, const QString &) override {}
    void setMegView(const QString &) override {}
    void setProgressBarView(int, int) override {}
    void setUpdateDlgClose() override {}
    void seeHelpDoc() override {}
    void openWithDefaultApp(const QString &) override {}
};

// The kinds of line a download writes: headings, details with labels and
// values in colours, result lines with the elapsed time.
void writeLine(LogControl &log, int i)
{
    switch (i % 4) {
    case 0:
        log.setLogView({QStringLiteral("Download the program to KESTREL")}, {COLOR_HEAD}, {}, LOG_HEAD_STEP);
        break;
    case 1:
        log.setLogView({QStringLiteral("The Program [Address: "), QStringLiteral("0x%1").arg(i, 6, 16, QLatin1Char('0')),
                        QStringLiteral(" - Size: "), QStringLiteral("0x003000"), QStringLiteral("]")},
                       {COLOR_LABEL, COLOR_HEAD, COLOR_LABEL, HtmlColor{255, 100, 100}, COLOR_LABEL},
                       {false, true, false, true, false}, LOG_HEAD_DETAIL);
        break;
    case 2:
        log.setLogView({QStringLiteral("%1: ").arg(i * 16, 6, 16, QLatin1Char('0')),
                        QStringLiteral("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF")},
                       {COLOR_HEAD}, {}, LOG_HEAD_DETAIL);
        break;
    default:
        log.setLogResult(true);
        break;
    }
}

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    Gol gol(&app, std::make_shared<HidBackendRegistry>(nullptr));
    if (!gol.init_load()) {
        std::fprintf(stderr, "the built-in tables do not load\n");
        return 1;
    }
    gol.language.setMode(1);
    NoMainView main_view;
    ChipDldFrame frame{gol, main_view, [] { return nullptr; }, {}, {}, {}, {}, {}, {}};
    ChipDownloadDlg window(std::move(frame));
    window.initFaceConfig();
    window.initFaceView(true);
    window.reflashFaceView();
    window.resize(930, 591);
    window.show();
    QApplication::processEvents();
    auto *view = window.findChild<QPlainTextEdit *>(QStringLiteral("logPEdit"));

    std::vector<double> fill;
    std::vector<double> writer;
    std::vector<double> first_line;
    std::vector<double> one_more;
    std::vector<double> repaint;
    for (int run = 0; run < RUNS; ++run) {
        window.setLogView(QString(), true);
        QApplication::processEvents();
        window.logCtrl().setStartRecord();
        const auto t_first = Clock::now();
        writeLine(window.logCtrl(), 1);
        QApplication::processEvents();
        first_line.push_back(seconds(t_first));
        window.setLogView(QString(), true);
        QApplication::processEvents();

        const auto t0 = Clock::now();
        std::atomic<bool> written{false};
        double write_s = 0;
        std::thread worker([&] {
            const auto w0 = Clock::now();
            for (int i = 0; i < LINES; ++i)
                writeLine(window.logCtrl(), i);
            write_s = seconds(w0);
            written = true;
        });
        while (!written || view->blockCount() < LINES)
            QApplication::processEvents();
        worker.join();
        QApplication::processEvents();
        fill.push_back(seconds(t0));
        writer.push_back(write_s);
        if (view->blockCount() != LINES) {
            std::fprintf(stderr, "the view holds %d lines, not %d\n", view->blockCount(), LINES);
            return 1;
        }

        const auto t1 = Clock::now();
        writeLine(window.logCtrl(), 1);
        QApplication::processEvents();
        one_more.push_back(seconds(t1));

        const auto t2 = Clock::now();
        view->viewport()->repaint();
        repaint.push_back(seconds(t2));
    }
    std::printf("log view: %d lines appended and shown in %.1f ms (median of %d runs)\n", LINES,
                median(fill) * 1e3, RUNS);
    std::printf("of which the worker took %.1f ms to compose and hand over the lines\n", median(writer) * 1e3);
    std::printf("one line on an empty log: %.3f ms; one more line with the full log: %.3f ms; "
                "repaint of the view: %.3f ms\n",
                median(first_line) * 1e3, median(one_more) * 1e3, median(repaint) * 1e3);
    return 0;
}
