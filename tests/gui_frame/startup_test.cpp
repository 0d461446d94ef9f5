/*
 * Checks how the main window starts, from settings file through background load to running view,
 * and what closing it writes back. Most window tests prepare settings first, then show the window
 * and wait for load_finished; a replaced load step lets a test fail the load or hold it at a
 * chosen moment. The holding helper shares two flags between the load's thread and the test's
 * thread, one saying that the load has begun and one letting it end. The wait dialog is also
 * tested without a main window, with loads that succeed, fail or throw.
 */
#include "frame/child_face_control.h"
#include "frame/face_page.h"
#include "frame/load_wait_dlg.h"
#include "widgets/metro_circle_progress.h"
#include "window_fixture.h"

#include "kestrel/kestrel_connect_ctrl.h"
#include "language/language.h"

#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

class StartupTest : public WindowTest {};

// A load that holds until the test lets it end.
class HeldLoad {
public:
    // The returned function keeps a pointer to this object, so the HeldLoad must outlive the load
    // that runs it. It blocks its caller until release(), so it has to run on a thread other than
    // the test's, which is the one that calls release().
    std::function<bool()> step()
    {
        return [this] {
            std::unique_lock lock(mutex_);
            loading_ = true;
            changed_.notify_all();
            // The predicate covers a release() that came first: with released_ already true the
            // wait returns at once. It also sends a spurious wake-up back to waiting.
            changed_.wait(lock, [this] { return released_; });
            return true;
        };
    }
    bool waitUntilLoading()
    {
        // Polls the flag instead of waiting on changed_, because qWaitFor keeps processing events
        // on the test's thread and the window needs those to get its load going. Gives false after
        // 5 seconds without a load.
        return QTest::qWaitFor([this] {
            std::lock_guard lock(mutex_);
            return loading_;
        }, 5000);
    }
    void release()
    {
        {
            // The flag changes under the mutex so that the change cannot fall between the load's
            // check of it and its going to sleep, which would lose the wake-up.
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool loading_ = false;
    // Never set back, so one object holds one load; a step run after release() passes straight
    // through.
    bool released_ = false;
};

TEST_F(StartupTest, EnglishSettingsBuildTheRunningViewAndCloseSavesThem)
{
    writeSettings({{"language", 1}, {"cfg_file", dir.filePath(QStringLiteral("gone.ini")).toStdString()}});
    ASSERT_TRUE(start());
    EXPECT_EQ(gol->language.getMode(), LANGUAGE_ENGLISH);
    EXPECT_EQ(main->messageBoxStyleMode(), LANGUAGE_ENGLISH);
    EXPECT_EQ(main->windowTitle(), gol->version.tool_name);
    ASSERT_NE(main->childFace(), nullptr);
    EXPECT_EQ(main->childFace()->stack()->currentWidget(), main->childFace()->chipDownloadPage());
    ASSERT_NE(main->kst_ck_ctrl(), nullptr);

    // Status texts from any thread reach the status line. The monitor's own
    // first status (no programmer here) comes first, so that it cannot land
    // after the test's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->statusLabel()->text().contains("KESTREL"); }, 10000));
    main->view().sendStatusView(QStringLiteral("<b>linked</b>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->statusLabel()->text() == "<b>linked</b>"; }, 10000))
        << main->statusLabel()->text().toStdString();

    main->close();
    const nlohmann::json saved = readSettings();
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["language"], 1);
    // The project file that no longer exists is forgotten.
    EXPECT_EQ(saved["cfg_file"], "");
}

TEST_F(StartupTest, NothingIsWrittenWhenClosedBeforeTheLoadOrWithSaveConfigCleared)
{
    // No events are processed between show and close, so the load has no chance to finish, and
    // with no settings written beforehand any file found would come from the close.
    createWindow();
    main->show();
    main->close();
    EXPECT_FALSE(QFile::exists(settingsPath()));

    writeSettings({{"language", 0}});
    ASSERT_TRUE(start());
    main->save_config = false;
    // Makes the settings in memory differ from the file: a save on close would turn the stored 0
    // into 1.
    gol->face_cfg.setConfig("language", 1);
    main->close();
    EXPECT_EQ(readSettings()["language"], 0);
}

TEST_F(StartupTest, ChineseSettingsLabelTheFirstBoxInChinese)
{
    writeSettings({{"language", 0}, {"rate", 1}});
    ASSERT_TRUE(start());
    EXPECT_EQ(gol->language.getMode(), LANGUAGE_CHINESE);
    MessageRequest question;
    question.mode = MessageMode::YesNo;
    main->setMessageView(question);
    EXPECT_EQ(MessageBox::takeAsked().at(0).buttons, (QStringList{"是(Y)", "否(N)"}));
}

TEST_F(StartupTest, FailedLoadShowsInitErrorClosesAndWritesNothing)
{
    // Chinese saved: the boxes were styled for it while the window waited.
    writeSettings({{"language", 0}});
    const nlohmann::json before = readSettings();
    createWindow();
    main->setLoadStep([] { return false; });
    // The spy is attached before show() so that the signal cannot be missed.
    QSignalSpy loaded(main.get(), &MainDlg::load_finished);
    main->show();
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(loaded.front().front().toBool());
    const auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
    EXPECT_EQ(asked[0].buttons, QStringList{"OK"}) << "no catalogue, no Chinese button";
    // The catalogue never loaded: its English texts serve.
    EXPECT_EQ(asked[0].title, "Init Error");
    EXPECT_EQ(asked[0].text, "<b><font color=#c80000 size=4>Resource file corrupted!</font></b>");
    EXPECT_EQ(asked[0].informative, "Exit");
    EXPECT_FALSE(main->isVisible()) << "the box's answer closes the window";
    EXPECT_EQ(main->childFace(), nullptr);
    // Compares the parsed content with what was read before the start, so a rewrite with other
    // values would show up here.
    EXPECT_EQ(readSettings(), before);
}

TEST_F(StartupTest, ClosingDuringTheLoadWritesNothing)
{
    HeldLoad load;
    createWindow();
    main->setLoadStep(load.step());
    QSignalSpy loaded(main.get(), &MainDlg::load_finished);
    main->show();
    ASSERT_TRUE(load.waitUntilLoading());
    main->close();
    load.release();
    // The load's end is still delivered, and builds nothing.
    QTest::qWait(0);
    // The window goes while load is still in scope, since the step it was given refers to load.
    main.reset();
    EXPECT_FALSE(QFile::exists(settingsPath()));
    EXPECT_EQ(loaded.size(), 0);
}

// The page is built while the window waits, hidden, before the load reads
// anything, so a late first paint changes nothing: the load fills that page
// and the running view shows it.
TEST_F(StartupTest, TheChipDownloadPageIsBuiltBeforeTheLoadAndShownAfterIt)
{
    HeldLoad load;
    writeSettings({{"language", 1}});
    createWindow();
    main->setLoadStep(load.step());
    QSignalSpy loaded(main.get(), &MainDlg::load_finished);
    main->show();
    ASSERT_TRUE(load.waitUntilLoading());
    // The load is still held here, so whatever page is found was built without its result.
    const QList<FacePage *> built = main->findChildren<FacePage *>();
    ASSERT_EQ(built.size(), 1);
    EXPECT_FALSE(built.front()->isVisible());
    EXPECT_EQ(main->childFace(), nullptr);
    load.release();
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_NE(main->childFace(), nullptr);
    // The same pointer as before the load shows that the page was reused, and the count of one
    // that no second page was built beside it.
    EXPECT_EQ(main->childFace()->chipDownloadPage(), built.front());
    EXPECT_EQ(main->findChildren<FacePage *>().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return built.front()->isVisible(); }, 5000));
}

class LoadWaitTest : public GuiTest {};

TEST_F(LoadWaitTest, WithoutALoadNothingShowsAndARaisingLoadFails)
{
    QWidget parent;
    auto *dialog = new LoadWaitDlg(&parent);
    int calls = 0;
    // An empty load function: the dialog stays hidden and the callback is not called. The count is
    // checked only at the end, after the cases below have run the event loop, so a late call would
    // be caught too.
    dialog->show(QStringLiteral("Loading"), {}, [&](bool) { ++calls; });
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->size(), QSize(200, 60));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog->progress()->radius(), 4);
    EXPECT_EQ(dialog->progress()->color(), QColor(138, 184, 0));

    struct Case {
        std::function<bool()> load;
        bool result;
    };
    const Case cases[] = {
        {[] { return true; }, true},
        {[] { return false; }, false},
        {[]() -> bool { throw std::runtime_error("table"); }, false},
    };
    for (const Case &c : cases) {
        std::optional<bool> result;
        auto *wait = new LoadWaitDlg(&parent, QStringLiteral("Loading"), c.load, [&](bool ok) {
            // Stored before the throw, so the wait below sees the result although the callback
            // raises. The dialog must still hide itself afterwards.
            result = ok;
            throw std::runtime_error("callbacks may raise");
        });
        wait->show();
        EXPECT_TRUE(wait->isVisible());
        EXPECT_EQ(wait->windowModality(), Qt::ApplicationModal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_EQ(*result, c.result);
        EXPECT_FALSE(wait->isVisible());
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
