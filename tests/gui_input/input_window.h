#pragma once

// The main window over the simulated programmer, driven from the keyboard
// and by dropped files.

#include "gui_chip_dld/dld_window.h"

#include <QAccessible>
#include <QAction>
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

    // Makes a window (the main one when none) the active one, as it is for the operator.
    void activate(QWidget *shown = nullptr)
    {
        if (!shown)
            shown = main.get();
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // Qt 5's offscreen platform reports the window active without making
        // it the application's active window, which focus and shortcuts follow.
        QApplication::setActiveWindow(shown);
#endif
        ASSERT_EQ(QApplication::activeWindow(), shown);
    }

    // Switches the window's language by its menu entry ("action_english", "action_chinese").
    void chooseLanguage(const char *action_name)
    {
        QAction *action = main->findChild<QAction *>(QString::fromLatin1(action_name));
        ASSERT_NE(action, nullptr);
        action->trigger();
    }

    // What a screen reader reads for a control.
    static QString readName(QWidget *control)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        return face ? face->text(QAccessible::Name) : QString();
    }
    static QString describe(const QWidget *control)
    {
        return QStringLiteral("%1 (%2)").arg(control->objectName(), QString::fromLatin1(control->metaObject()->className()));
    }
    // Every control of a window the operator can reach now.
    static QList<QWidget *> reachable(const QWidget *shown)
    {
        QList<QWidget *> controls;
        for (QWidget *widget : shown->findChildren<QWidget *>()) {
            if (widget->window() == shown && widget->isVisible() && widget->isEnabled()
                && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
                controls << widget;
        }
        return controls;
    }
    // Presses Tab from the first control until the focus comes back to it.
    static QList<QWidget *> tabWalk(QWidget *first)
    {
        first->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), first);
        QList<QWidget *> walked{first};
        for (int presses = 0; presses < 200; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            if (!now) {
                ADD_FAILURE() << "the focus left the window after " << describe(walked.back()).toStdString();
                break;
            }
            if (now == first)
                break;
            if (walked.contains(now)) {
                ADD_FAILURE() << describe(now).toStdString() << " reached twice";
                break;
            }
            walked << now;
        }
        return walked;
    }
    // Reading order: the next control is below the last one, or beside it to the right.
    static bool readsAfter(const QWidget *shown, const QWidget *before, const QWidget *after)
    {
        const QRect a(before->mapTo(shown, QPoint(0, 0)), before->size());
        const QRect b(after->mapTo(shown, QPoint(0, 0)), after->size());
        const bool below = b.top() >= a.bottom() - 2;
        const bool beside = b.left() >= a.right() - 2 && b.top() <= a.bottom() && b.bottom() >= a.top();
        return below || beside;
    }
};
