// The program file dialog's hex view: time from switching the data view on
// to the first painted rows, and the growth of the process's resident memory,
// for a 64 KiB program and one of 0xFF000 bytes, the most the largest chip
// takes and the largest a program file may be (run offscreen or under a display).

#include "project_tree/dowbload_file_dlg.h"
#include "project_tree/project_tree_host.h"

#include "gol.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <unistd.h>

namespace {

// The dialog asks its window nothing but message boxes, which a good load never shows.
class BenchHost : public ProjectTreeHost {
public:
    QTreeWidget *projectTreeWidget() override { return &tree; }
    QWidget *dialogParent() override { return nullptr; }
    int cfgMode() const override { return 0; }
    QString cfgFile() const override { return {}; }
    void setCfgFile(const QString &) override {}
    void setCfgFileView(const QString &) override {}
    QString getTempPathDir() override { return {}; }
    void saveTempPathDir(const QString &) override {}
    void setDldMacSelect(bool) override {}
    void setDldTriadSelect(bool) override {}
    void setDldEncryptSelect(bool) override {}
    ProjectCheckMessage checkProjectResult(int) override { return {true, {}}; }
    void setChipTypeView() override {}
    void revealFile(const QString &) override {}
    void logNotes(const QString &, const QStringList &) override {}
    void showMessage(const MessageRequest &request) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(request.text));
        if (request.callback)
            request.callback(true);
    }
    // The host owns the tree by value, so a QApplication has to exist before a BenchHost is made;
    // main keeps to that order.
    QTreeWidget tree;
};

// Works through Linux's /proc: the second field of statm counts resident pages, so 2500 pages of
// 4096 bytes give 2500 * 4 = 10000 KiB. A file that cannot be opened or split gives -1.
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Runs the event loop until the viewport has painted once (or 5 s passed).
bool waitForPaint(QWidget *viewport)
{
    struct PaintWatch : QObject {
        QEventLoop *loop = nullptr;
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The filter sees the event before the viewport does, so quitting is left to a zero
            // timer, which fires once control is back in the loop and the rows are drawn. The flag
            // keeps later paints from arming more timers, and returning false lets the viewport
            // handle the event itself.
            if (event->type() == QEvent::Paint && !painted) {
                painted = true;
                QTimer::singleShot(0, loop, &QEventLoop::quit);
            }
            return false;
        }
    };
    QEventLoop loop;
    PaintWatch watch;
    watch.loop = &loop;
    viewport->installEventFilter(&watch);
    // With the loop as context object, this timer is dropped when the loop goes out of scope, so
    // an early paint leaves nothing to fire later.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    viewport->removeEventFilter(&watch);
    return watch.painted;
}

void measure(Gol &gol, BenchHost &host, const QString &file, int size)
{
    Programs programs;
    DowbloadFileDlg dialog(gol, programs, -1, host, nullptr);
    dialog.show();
    QEventLoop loaded;
    QObject::connect(&dialog, &DowbloadFileDlg::loadFinished, &loaded, &QEventLoop::quit);
    dialog.loadFile(file);
    // If the load ended inside loadFile, loadFinished has already been emitted and exec would wait
    // for ever, hence the check first.
    if (dialog.isLoading())
        loaded.exec();
    auto *table = dialog.findChild<QTableView *>(QStringLiteral("hexTableView"));
    // Paints that belong to showing the window are got out of the way before the clock starts. The
    // result is ignored: with no paint, this just costs the 5 s.
    waitForPaint(table->viewport());
    QApplication::processEvents();

    // Memory is read outside the timed span, here before the timer starts and again after ms has
    // been taken.
    const long before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    dialog.findChild<QCheckBox *>(QStringLiteral("dataViewCBox"))->setChecked(true);
    const bool painted = waitForPaint(table->viewport());
    const double ms = timer.nsecsElapsed() / 1e6;
    const long after = residentKiB();
    std::printf("%7d bytes: %6d rows, first rows painted %s in %7.2f ms, resident memory +%ld KiB\n", size,
                table->model()->rowCount(), painted ? "" : "(not painted!)", ms, after - before);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // QApplication picks its platform when constructed, so the variable must be set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    Gol gol(&app, std::make_shared<HidBackendRegistry>(nullptr));
    if (!gol.init_load())
        return 1;
    BenchHost host;
    QTemporaryDir dir;
    for (const int size : {64 * 1024, 0xFF000}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Gives varied bytes: i = 1, 2, 3 yield 16, 32, 49. The largest product, 1044479 * 131,
        // still fits an int.
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 131) >> 3);
        const QString file = dir.filePath(QStringLiteral("p%1.bin").arg(size));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != size)
            return 1;
        // The file object lives until the end of this pass, so without the close buffered bytes
        // might not be on disk when the dialog reads the file.
        out.close();
        for (int run = 0; run < 3; ++run)
            measure(gol, host, file, size);
    }
    return 0;
}
