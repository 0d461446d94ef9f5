#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

// Every modal message box of the window is run through here, so that a test
// can answer it without an event loop of its own: in scripted mode a box is
// built and polished as it would be shown, recorded, and answered with the
// next scripted button (Escape when none is scripted). Interface thread only.
class MessageBox {
public:
    // A box as the operator would have seen it.
    struct Asked {
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QString informative;
        QStringList buttons;  // labels as shown, in the box's order
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
    };

    // Runs the box modally and returns the standard button that closed it
    // (NoButton when it was closed another way, Escape on a box without an
    // escape button included).
    static QMessageBox::StandardButton exec(QMessageBox &box);

    // Test seam.
    static void setScripted(bool scripted);
    static bool scripted();
    // The answer of the next box; NoButton closes it as Escape would.
    static void setNextAnswer(QMessageBox::StandardButton button);
    // Runs once while the next box is "open", as an event arriving then would.
    static void setWhileOpen(std::function<void(QMessageBox &)> action);
    // Boxes asked since the last call, oldest first.
    static std::vector<Asked> takeAsked();
    // Forgets scripted answers and recorded boxes.
    static void reset();

private:
    static QMessageBox::StandardButton answerScripted(QMessageBox &box);

    static inline bool scripted_ = false;
    static inline std::deque<QMessageBox::StandardButton> answers_;
    static inline std::vector<Asked> asked_;
    static inline std::function<void(QMessageBox &)> while_open_;
};
