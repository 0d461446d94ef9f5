#include "dld_window.h"

#include "chip_dld/operation_log_view.h"
#include "widgets/file_dialog.h"
#include "widgets/message_box.h"

#include "support/small_filesystem.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMenu>
#include <QRegularExpression>

namespace {

class LogMenu : public DldWindowTest {
protected:
    void SetUp() override
    {
        // Comes first, since start() writes its settings into the directory prepared there.
        DldWindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
        // Begins with an empty log, because the tests expect exactly the two lines added next.
        window->setLogView(QString(), true);
        // The escaped brackets must come out as the text <all> and not be taken for a tag. The red
        // is what the HTML test looks for in the saved file.
        window->setLogView(QStringLiteral("<font color=#ff0000>Erase &lt;all&gt; failed</font>"), false);
        window->setLogView(QStringLiteral("<b>Second</b> line"), false);
    }
    void TearDown() override
    {
        // The view owns it too: it goes before the window does.
        menu.reset();
        // Destroys the window, and the log view with it.
        DldWindowTest::TearDown();
    }
    QPlainTextEdit *edit() const { return child<QPlainTextEdit>("logPEdit"); }
    // The menu's action of that caption, from a menu built as it would pop up now.
    QAction *action(const QString &caption)
    {
        // Rebuilding deletes the previous menu together with its actions, so a returned action is
        // valid only until the next call.
        menu.reset(log()->createContextMenu());
        for (QAction *a : menu->actions())
            if (a->text() == caption)
                return a;
        ADD_FAILURE() << caption.toStdString();
        return nullptr;
    }
    // Null if the edit has no such child; the first test asserts that before using it.
    OperationLogView *log() const { return edit()->findChild<OperationLogView *>(); }
    QStringList fileLines(const QString &path) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // A file that ends in a newline gives an empty last entry.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    std::unique_ptr<QMenu> menu;
};

TEST_F(LogMenu, CopyTakesTheSelectionAndSelectAllSelectsEveryLine)
{
    ASSERT_NE(log(), nullptr);
    EXPECT_FALSE(action(QStringLiteral("Copy"))->isEnabled());
    action(QStringLiteral("Select All"))->trigger();
    // selectedText() separates lines with U+2029 instead of a newline.
    EXPECT_EQ(edit()->textCursor().selectedText(),
              QStringLiteral("Erase <all> failed") + QChar(QChar::ParagraphSeparator) + QStringLiteral("Second line"));

    QTextCursor cursor = edit()->textCursor();
    // The anchor stays at 0 while the position moves to 5, which selects the five letters of
    // "Erase".
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the selection takes effect only once it is set back.
    edit()->setTextCursor(cursor);
    QAction *copy = action(QStringLiteral("Copy"));
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Erase"));
}

TEST_F(LogMenu, SavesHtmlOrPlainTextByTheNameUnderAVersionAndTimeLine)
{
    struct Case {
        const char *name;
        bool html;
    };
    // The name is escaped so that characters in it are not read as pattern syntax; the group
    // captures the time.
    const QString first_line_pattern = QRegularExpression::escape(gol->version.getName()) + QStringLiteral(", (\\S+)");
    // The ending is matched without regard to case, and a name without one is saved as plain text.
    for (const Case &c : {Case{"run.html", true}, Case{"run.HTM", true}, Case{"run.txt", false}, Case{"run", false}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        FileDialog::setNextFileName(path);
        // Qt::ISODate text has no fraction of a second: 12:00:05.9 reads back as 12:00:05, earlier
        // than the moment of saving. One second of slack allows for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        action(QStringLiteral("Save log as..."))->trigger();

        const auto dialogs = FileDialog::takeAsked();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].kind, FileDialog::Kind::Save);
        EXPECT_EQ(dialogs[0].title, QStringLiteral("Save log as..."));
        EXPECT_EQ(dialogs[0].filter, QStringLiteral("File (*.html);;File (*.txt)"));
        EXPECT_TRUE(MessageBox::takeAsked().empty());

        const QStringList lines = fileLines(path);
        ASSERT_GE(lines.size(), 3);
        if (!c.html) {
            // The first line, then the log without its markup.
            const auto match = QRegularExpression(QStringLiteral("^") + first_line_pattern + QStringLiteral("$")).match(lines[0]);
            ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
            const QDateTime at = QDateTime::fromString(match.captured(1), Qt::ISODate);
            ASSERT_TRUE(at.isValid()) << match.captured(1).toStdString();
            EXPECT_GE(at, before);
            EXPECT_LE(at, QDateTime::currentDateTime().addSecs(1));
            // The empty last entry is the newline that ends the file.
            EXPECT_EQ(lines.mid(1), (QStringList{"Erase <all> failed", "Second line", ""}));
            continue;
        }
        // Read back as a browser would: the same lines with the first one
        // ahead, and the colours kept.
        QTextDocument read;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // Checked on the raw HTML, because the plain text compared below has lost its colours.
        EXPECT_TRUE(html.contains(QStringLiteral("#ff0000"))) << html.toStdString();
        read.setHtml(html);
        const QStringList shown = read.toPlainText().split(QLatin1Char('\n'));
        ASSERT_EQ(shown.size(), 3);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + first_line_pattern + QStringLiteral("$")).match(shown[0]).hasMatch())
            << shown[0].toStdString();
        EXPECT_EQ(shown.mid(1), (QStringList{"Erase <all> failed", "Second line"}));
    }
    // The log itself is left as it was.
    EXPECT_EQ(logLines(), (QStringList{"Erase <all> failed", "Second line"}));
}

TEST_F(LogMenu, CancelWritesNothingAndAFailedWriteSaysWhy)
{
    const QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // No file name was set beforehand, so the scripted dialog acts as cancelled.
    action(QStringLiteral("Save log as..."))->trigger();
    ASSERT_EQ(FileDialog::takeAsked().size(), 1u);
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), files);

    // A folder in the way of the file: the write cannot happen.
    const QString path = dir.filePath(QStringLiteral("taken.txt"));
    // A directory cannot be opened as a file for writing, so the failure does not depend on access
    // rights.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.txt")));
    FileDialog::setNextFileName(path);
    action(QStringLiteral("Save log as..."))->trigger();
    std::vector<MessageBox::Asked> shown;
    // The message may appear after trigger() has returned. Taking the list also empties it, so the
    // wait keeps what it took in shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { shown = MessageBox::takeAsked(); return !shown.empty(); }, 5000));
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("Save failed!")));
    EXPECT_TRUE(shown[0].informative.startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": ")));
    // The failed save must leave the folder in place.
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(LogMenu, FullDiskKeepsTheOldFileAndSaysWhy)
{
    SmallFilesystem small;
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    const QString path = small.path(QStringLiteral("log.txt"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old log") == 7);
    old.close();
    ASSERT_TRUE(small.fill());
    FileDialog::setNextFileName(path);
    action(QStringLiteral("Save log as..."))->trigger();
    std::vector<MessageBox::Asked> shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { shown = MessageBox::takeAsked(); return !shown.empty(); }, 5000));
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("Save failed!")));
    EXPECT_TRUE(shown[0].informative.contains(QStringLiteral("No space left on device"))) << shown[0].informative.toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old log");
    EXPECT_EQ(QDir(small.path(QString())).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("filler"), QStringLiteral("log.txt")}));
}

} // namespace
