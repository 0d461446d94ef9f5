/*
 * Runs a message box modally, or in scripted mode records what it shows and works out an answer
 * without opening it. Answers wait in a queue, one for each box; the while-open action is a single
 * slot, used up by the next box.
 */
#include "message_box.h"

#include <QAbstractButton>
#include <QPushButton>

#include <utility>

QMessageBox::StandardButton MessageBox::exec(QMessageBox &box)
{
    if (scripted_)
        return answerScripted(box);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // A button added with its own text is no standard button, so a click on it also gives
    // NoButton.
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

QMessageBox::StandardButton MessageBox::answerScripted(QMessageBox &box)
{
    // Polishing applies the application's style sheet, which relabels buttons.
    box.ensurePolished();
    Asked asked;
    asked.title = box.windowTitle();
    asked.icon = box.icon();
    asked.text = box.text();
    asked.informative = box.informativeText();
    for (QAbstractButton *button : box.buttons()) {
        button->ensurePolished();
        asked.buttons << button->text();
    }

    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // The answer is used up even if the check below turns it down, so it does not carry over to
    // the next box.
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // Only a button the box really has can answer it.
    if (answer != QMessageBox::NoButton && !box.button(answer))
        answer = QMessageBox::NoButton;
    // A box with a single button closes with that button even on Escape.
    if (answer == QMessageBox::NoButton && box.buttons().size() == 1)
        answer = box.standardButton(box.buttons().front());
    asked.answer = answer;
    asked_.push_back(std::move(asked));
    // The slot is emptied before the call, so a box opened by the action does not run it again.
    // The answer is already settled and recorded here; the action cannot change it.
    if (auto action = std::exchange(while_open_, {}))
        action(box);
    return answer;
}

void MessageBox::setScripted(bool scripted) { scripted_ = scripted; }

bool MessageBox::scripted() { return scripted_; }

void MessageBox::setWhileOpen(std::function<void(QMessageBox &)> action) { while_open_ = std::move(action); }

void MessageBox::setNextAnswer(QMessageBox::StandardButton button) { answers_.push_back(button); }

std::vector<MessageBox::Asked> MessageBox::takeAsked() { return std::exchange(asked_, {}); }

void MessageBox::reset()
{
    answers_.clear();
    asked_.clear();
    while_open_ = {};
}
