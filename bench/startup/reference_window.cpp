// The reference of the start-up benchmark: the least a Qt Widgets tool
// window is, a menu bar and a tree, shown offscreen. Prints the same line as
// the tool's window once the window has been painted, then ends.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(933, 591);
    for (const char *title : {"File", "Chip", "Connection", "Help"})
        window.menuBar()->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));
    auto *tree = new QTreeWidget(&window);
    tree->setHeaderHidden(true);
    auto *top = new QTreeWidgetItem(tree, {QStringLiteral("[Project]")});
    for (int i = 0; i < 8; ++i)
        new QTreeWidgetItem(top, {QStringLiteral("Row %1").arg(i)});
    top->setExpanded(true);
    window.setCentralWidget(tree);
    // Running once the tree has been painted: the window is up and seen.
    struct FirstPaint : QObject {
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !done) {
                done = true;
                QTimer::singleShot(0, qApp, [] {
                    std::puts("running");
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            }
            return QObject::eventFilter(watched, event);
        }
        bool done = false;
    } first_paint;
    tree->viewport()->installEventFilter(&first_paint);
    window.show();
    return app.exec();
}
