#pragma once

// The main window over the simulated programmer, driven from the keyboard
// and by dropped files.

#include "gui_chip_dld/dld_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

class InputWindowTest : public DldWindowTest {
protected:
    // Starts the window and waits until the running view is on screen: its
    // widgets show one event-loop turn after they were laid out.
    void startShown(nlohmann::json settings = nlohmann::json::object())
    {
        ASSERT_NO_FATAL_FAILURE(start(std::move(settings)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>("logPEdit")->isVisible(); }, 5000));
    }
    // Drags urls onto target at a point (its middle when none) and drops them
    // when the drag is taken there, as the toolkit delivers a drag from
    // another program; whether the drop was taken.
    bool dropOn(QWidget *target, const QList<QUrl> &urls, QPoint at = {},
                Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
    {
        QMimeData data;
        data.setUrls(urls);
        if (at.isNull())
            at = target->rect().center();
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(target, &leave);
            return false;
        }
        QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        // Never a move: the program the file came from must keep it.
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        return drop.isAccepted();
    }
    bool dropOn(QWidget *target, const QString &path) { return dropOn(target, {QUrl::fromLocalFile(path)}); }

    // Makes the main window the active one, as it is for the operator.
    void activate()
    {
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // Qt 5's offscreen platform reports the window active without making
        // it the application's active window, which focus and shortcuts follow.
        QApplication::setActiveWindow(main.get());
#endif
        ASSERT_EQ(QApplication::activeWindow(), main.get());
    }
};
