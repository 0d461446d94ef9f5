#pragma once

// Widget tests: one offscreen QApplication per test executable, and modal
// dialogs answered by script so that no test ever waits for an operator.

#include "widgets/desktop_calls.h"
#include "widgets/file_dialog.h"
#include "widgets/message_box.h"

#include <QApplication>
#include <QByteArray>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

inline QApplication &guiApp()
{
    static int argc = 1;
    static char name[] = "gui_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Base of every widget test: the application exists, dialogs and desktop
// calls are scripted and start with no answers, and the application style
// sheet is reset.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        guiApp();
        MessageBox::setScripted(true);
        FileDialog::setScripted(true);
        DesktopCalls::setScripted(true);
        MessageBox::reset();
        FileDialog::reset();
        DesktopCalls::reset();
        guiApp().setStyleSheet(QString());
    }
    void TearDown() override
    {
        MessageBox::reset();
        FileDialog::reset();
        DesktopCalls::reset();
    }
};
