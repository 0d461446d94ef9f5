/*
 * Drives the main window's message boxes from request to answer and compares what was shown with
 * what the caller gets back. Each test loads the catalogue, builds a window on it, scripts the
 * next answer where the choice matters, and then reads the recorded boxes. Calls on the interface
 * thread return the answer directly, while a call from a worker thread delivers it later through
 * the event loop.
 */
#include "frame/main_dlg.h"

#include "support/gui_test.h"

#include "config/tool_settings.h"
#include "gol.h"
#include "language/language.h"

#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <thread>

namespace {

class MessageBoxTest : public GuiTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the catalogue must load before the window is built on
        // it. A failed load ends SetUp here, so main stays null and the test body does not run.
        GuiTest::SetUp();
        gol = std::make_unique<Gol>(&guiApp(), std::make_shared<HidBackendRegistry>(nullptr));
        ASSERT_TRUE(gol->init_load());
        main = std::make_unique<MainDlg>(*gol, tool_settings,
                                         MainDlg::Paths{dir.filePath("tool.temp"), dir.filePath("tool.json")});
    }

    MessageRequest request(int mode, int icon, std::function<void(bool)> callback = {}) const
    {
        MessageRequest r;
        r.title = QStringLiteral("Title");
        // The plain casts let a test pass numbers that need not match an enumerator, such as mode
        // 5 with icon 7.
        r.mode = static_cast<MessageMode>(mode);
        r.icon = static_cast<MessageIcon>(icon);
        r.text = QStringLiteral("<b>text</b>");
        r.callback = std::move(callback);
        return r;
    }

    // Members are destroyed in reverse order, so main goes first, while the catalogue, the
    // settings and the directory it was given still exist. Keep main last.
    QTemporaryDir dir;
    ToolSettings tool_settings{ToolSettings::minimumCost()};
    std::unique_ptr<Gol> gol;
    std::unique_ptr<MainDlg> main;
};

TEST_F(MessageBoxTest, ModesIconsAndAnswers)
{
    main->setMessageBoxStyle(LANGUAGE_ENGLISH);
    struct Case {
        int mode;
        int icon;
        QMessageBox::StandardButton answer;
        QStringList buttons;
        QMessageBox::Icon shown_icon;
        bool accepted;
    };
    // The columns are mode, icon, scripted answer, expected labels, expected icon and expected
    // result. NoButton stands for a box closed without a choice: that counts as accepted when OK
    // is the only button (mode 0), but as refused for Yes/No (mode 1).
    const Case cases[] = {
        {0, 1, QMessageBox::NoButton, {"OK"}, QMessageBox::Information, true},
        {1, 4, QMessageBox::Yes, {"Yes", "No"}, QMessageBox::Question, true},
        {1, 2, QMessageBox::No, {"Yes", "No"}, QMessageBox::Warning, false},
        // Closed with the window's close button or Escape.
        {1, 3, QMessageBox::NoButton, {"Yes", "No"}, QMessageBox::Critical, false},
        {2, 0, QMessageBox::Ok, {"OK", "Cancel"}, QMessageBox::NoIcon, true},
        {2, 0, QMessageBox::Cancel, {"OK", "Cancel"}, QMessageBox::NoIcon, false},
        // Unknown numbers: only OK, no icon.
        {5, 7, QMessageBox::NoButton, {"OK"}, QMessageBox::NoIcon, true},
    };
    for (const Case &c : cases) {
        MessageBox::setNextAnswer(c.answer);
        int calls = 0;
        // Starts as the opposite of the expected answer, so the final check passes only if the
        // callback really wrote it.
        bool answer = !c.accepted;
        const bool result = main->setMessageView(request(c.mode, c.icon, [&](bool accepted) {
            ++calls;
            answer = accepted;
        }));
        // Taking the records also empties them, which is why each round can expect exactly one
        // box.
        const auto asked = MessageBox::takeAsked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].buttons, c.buttons) << "mode " << c.mode;
        EXPECT_EQ(asked[0].icon, c.shown_icon) << "icon " << c.icon;
        EXPECT_EQ(asked[0].title, "Title");
        EXPECT_EQ(asked[0].text, "<b>text</b>");
        EXPECT_EQ(result, c.accepted) << "mode " << c.mode;
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(answer, c.accepted);
    }
}

TEST_F(MessageBoxTest, ButtonLabelsFollowTheLanguage)
{
    struct Case {
        int mode;
        QStringList yes_no;
        QStringList ok_cancel;
    };
    // Chinese comes up twice so that the switch back from English is covered too, not just the
    // first change of labels.
    const Case cases[] = {
        {LANGUAGE_CHINESE, {"是(Y)", "否(N)"}, {"确定", "取消"}},
        {LANGUAGE_ENGLISH, {"Yes", "No"}, {"OK", "Cancel"}},
        {LANGUAGE_CHINESE, {"是(Y)", "否(N)"}, {"确定", "取消"}},
    };
    for (const Case &c : cases) {
        main->setMessageBoxStyle(c.mode);
        EXPECT_EQ(main->messageBoxStyleMode(), c.mode);
        main->setMessageView(request(1, 0));
        main->setMessageView(request(2, 0));
        const auto asked = MessageBox::takeAsked();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].buttons, c.yes_no) << "mode " << c.mode;
        EXPECT_EQ(asked[1].buttons, c.ok_cancel) << "mode " << c.mode;
    }
}

TEST_F(MessageBoxTest, StyleOfTheAppliedModeIsNotSetAgain)
{
    // The mode now counts as applied. The foreign style sheet set next acts as a marker: a second
    // call with the same mode must leave it alone, while a changed mode must replace it.
    main->setMessageBoxStyle(LANGUAGE_ENGLISH);
    ASSERT_EQ(guiApp().styleSheet(), MainDlg::messageBoxStyleSheet(LANGUAGE_ENGLISH));
    guiApp().setStyleSheet(QStringLiteral("QLabel{}"));
    main->setMessageBoxStyle(LANGUAGE_ENGLISH);
    EXPECT_EQ(guiApp().styleSheet(), "QLabel{}");
    // -1 is the catalogue's language.
    gol->language.setMode(LANGUAGE_CHINESE);
    main->setMessageBoxStyle();
    EXPECT_EQ(main->messageBoxStyleMode(), LANGUAGE_CHINESE);
    EXPECT_EQ(guiApp().styleSheet(), MainDlg::messageBoxStyleSheet(LANGUAGE_CHINESE));
}

TEST_F(MessageBoxTest, WorkerQuestionShowsOnTheInterfaceThreadAndCallsBack)
{
    main->setMessageBoxStyle(LANGUAGE_ENGLISH);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    const QString extra = QStringLiteral("p");
    QString got_extra;
    bool got = false;
    QThread *callback_thread = nullptr;
    std::thread worker([&] {
        // The window itself serves workers too.
        main->setToMessageView(request(1, 4, [&, extra](bool accepted) {
            // The thread pointer is written last because the wait below watches it. Once it is
            // set, the answer and the extra text are already in place.
            got = accepted;
            got_extra = extra;
            callback_thread = QThread::currentThread();
        }));
    });
    // Joining before the event loop runs shows that the worker does not block until the question
    // is answered. Were the call to wait for the interface thread, this join would hang.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return callback_thread != nullptr; }, 2000));
    EXPECT_TRUE(got);
    EXPECT_EQ(got_extra, extra);
    EXPECT_EQ(callback_thread, QThread::currentThread());
    const auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].buttons, (QStringList{"Yes", "No"}));
}

TEST_F(MessageBoxTest, CallbackThatThrowsIsSwallowed)
{
    // The result is still true although the callback raised, so the exception neither reaches the
    // caller nor changes the answer.
    EXPECT_TRUE(main->setMessageView(request(0, 0, [](bool) { throw std::runtime_error("boom"); })));
    EXPECT_EQ(MessageBox::takeAsked().size(), 1u);
}

}  // namespace
