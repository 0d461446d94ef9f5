/*
 * Exercises the small widgets and helpers that the windows are built from: password dialog, combo
 * box, splitter, progress dots, screen geometry, icons and file dialogs. Most tests build a
 * widget, act on it as a user would and compare its state or the recorded notices. The geometry
 * and filter tests call static functions and compare worked values. Message and file dialogs
 * answer from a script and record what they were asked.
 */
#include "widgets/file_dialog.h"
#include "widgets/metro_circle_progress.h"
#include "widgets/my_qcombo_box.h"
#include "widgets/password_dlg.h"
#include "widgets/splitter.h"
#include "widgets/window_helpers.h"

#include "support/gui_test.h"

#include "res/res_control.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTemporaryDir>

namespace {

class WidgetsTest : public GuiTest {};

TEST_F(WidgetsTest, PasswordDialogAcceptsOnlyTheRightPassword)
{
    ToolSettings settings{ToolSettings::minimumCost()};
    ASSERT_TRUE(settings.setPassword(ToolSettings::PasswordKind::ToolFunctions, QStringLiteral("Line7")));
    struct Case {
        const char *entry;
        bool i_up_low;
        bool accepted;
    };
    // The flag makes the comparison ignore case: "LINE7" passes with it, while "line7" fails
    // without it. It does not loosen anything else, so "Line8" still fails.
    const Case cases[] = {
        {"Line7", false, true},
        {"line7", false, false},
        {"LINE7", true, true},
        {"Line8", true, false},
    };
    for (const Case &c : cases) {
        QWidget parent;
        // The last argument picks the language of the texts: 1 gives the English title here, and 0
        // gives the Chinese one in the next test.
        auto *dialog = new PasswordDlg(&parent, settings, ToolSettings::PasswordKind::ToolFunctions, c.i_up_low, 1);
        int calls = 0;
        dialog->show([&] { ++calls; });
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(dialog->windowTitle(), "Please enter password");
        EXPECT_EQ(dialog->entry()->echoMode(), QLineEdit::Password);
        dialog->entry()->setText(QString::fromUtf8(c.entry));
        // Return makes the field finish editing, which is what checks the entry. A right entry
        // calls back once and hides the dialog; a wrong one shows a notice and leaves the dialog
        // open.
        QTest::keyClick(dialog->entry(), Qt::Key_Return);
        EXPECT_EQ(calls, c.accepted ? 1 : 0) << c.entry;
        EXPECT_EQ(dialog->isVisible(), !c.accepted) << c.entry;
        const auto notices = MessageBox::takeAsked();
        ASSERT_EQ(notices.size(), c.accepted ? 0u : 1u) << c.entry;
        if (!c.accepted) {
            EXPECT_EQ(notices[0].title, "Input password");
            EXPECT_EQ(notices[0].text, "<font color=#C80000 size=4>Wrong password!</font>");
            EXPECT_EQ(notices[0].icon, QMessageBox::Critical);
            EXPECT_EQ(notices[0].buttons, QStringList{"Yes"});
            // The typed text stays for another try.
            EXPECT_EQ(dialog->entry()->text(), QString::fromUtf8(c.entry));
        }
    }
}

TEST_F(WidgetsTest, PasswordNoticeIsShownOnceWhileTheFieldLosesFocusToIt)
{
    ToolSettings settings{ToolSettings::minimumCost()};
    QWidget parent;
    auto *dialog = new PasswordDlg(&parent, settings, ToolSettings::PasswordKind::PasswordDialog, false, 0);
    dialog->show([] {});
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("请输入密码"));
    dialog->entry()->setText(QStringLiteral("wrong"));
    // While the notice is open, the field finishes editing once more.
    MessageBox::setWhileOpen([&](QMessageBox &) { QTest::keyClick(dialog->entry(), Qt::Key_Return); });
    // The hook presses Return again inside this call, while the first notice is still open. The
    // dialog has to ignore that second check, or one wrong entry would produce two notices.
    QTest::keyClick(dialog->entry(), Qt::Key_Return);
    auto notices = MessageBox::takeAsked();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, QString::fromUtf8("输入密码"));
    EXPECT_EQ(notices[0].buttons, QStringList{QString::fromUtf8("确定")});

    // Closed: the next wrong entry shows the notice again; the default
    // password of the dialog then opens it.
    QTest::keyClick(dialog->entry(), Qt::Key_Return);
    EXPECT_EQ(MessageBox::takeAsked().size(), 1u);
    bool opened = false;
    // Only the parent and settings are passed, so this dialog uses its default kind, case rule and
    // language.
    auto *fresh = new PasswordDlg(&parent, settings);
    fresh->show([&] { opened = true; });
    fresh->entry()->setText(QStringLiteral("SOLVERA"));
    QTest::keyClick(fresh->entry(), Qt::Key_Return);
    EXPECT_TRUE(opened);
}

TEST_F(WidgetsTest, ComboBoxTakesTheFormBoxPlaceAndOpensAWideList)
{
    QWidget form;
    auto *grid = new QGridLayout(&form);
    auto *original = new QComboBox(&form);
    original->setObjectName(QStringLiteral("cfgModeBox"));
    original->setStyleSheet(QStringLiteral("color:blue;"));
    original->setMaximumWidth(60);
    grid->addWidget(new QLineEdit(&form), 0, 0);
    grid->addWidget(original, 1, 2);
    // Becomes null when the old box is destroyed, so the test can see the deletion without
    // touching a dangling pointer.
    QPointer<QComboBox> old = original;

    // The new box takes over name, style sheet, maximum width and grid cell from the old one,
    // which leaves the layout at once but is deleted later.
    auto *box = new MyQComboBox(&form, original, grid);
    EXPECT_EQ(box->objectName(), "cfgModeBox");
    EXPECT_EQ(box->styleSheet(), "color:blue;");
    EXPECT_EQ(box->maximumWidth(), 60);
    int row = -1, column = -1, row_span = 0, column_span = 0;
    grid->getItemPosition(grid->indexOf(box), &row, &column, &row_span, &column_span);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(grid->indexOf(original), -1);
    // Deferred deletions normally wait for the event loop, so they are forced here to make the
    // check on the old box immediate.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    box->addItems({QStringLiteral("a"), QStringLiteral("a much longer configuration item text")});
    const QFontMetrics metrics(box->font());
    EXPECT_EQ(box->calcDropDownFitWidth(),
              metrics.horizontalAdvance(QStringLiteral("a much longer configuration item text")) + 10);
    form.show();
    const int layout_width = box->width();
    // A precondition for the popup checks: if the box were already as wide as its longest text, a
    // list that failed to widen would go unnoticed.
    ASSERT_LT(layout_width, box->calcDropDownFitWidth());
    int clicks = 0;
    QObject::connect(box, &MyQComboBox::clicked, [&] { ++clicks; });
    box->showPopup();
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(box->view()->window()->width(), box->calcDropDownFitWidth());
    // Opening the wide list must not leave the box with a raised width limit, or the form's layout
    // would let it grow beyond 60.
    EXPECT_EQ(box->maximumWidth(), 60);
    box->hidePopup();
    // Applies the layout again, so that the width compared next is the one the form gives the box
    // after the popup has closed.
    form.layout()->activate();
    EXPECT_EQ(box->width(), layout_width);
}

TEST_F(WidgetsTest, ComboBoxWithoutAFormBoxMeasuresInTwelvePixelText)
{
    MyQComboBox box(nullptr);
    EXPECT_EQ(box.font().pixelSize(), 12);
    EXPECT_EQ(box.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(box.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    box.addItem(QStringLiteral("wide item"));
    QFont font(QStringLiteral("Times New Roman"));
    // The expected width is measured in the same family and pixel size as the box. The further 10
    // pixels are the margin added to the longest item.
    font.setPixelSize(12);
    EXPECT_EQ(box.calcDropDownFitWidth(), QFontMetrics(font).horizontalAdvance(QStringLiteral("wide item")) + 10);
}

TEST_F(WidgetsTest, SplitterArrowsCollapseAndRestore)
{
    Splitter splitter(Qt::Horizontal);
    splitter.setHandleWidth(1);
    // A requested width of 1 is raised to 3. The corner radius is half the width in whole pixels:
    // 3 gives 1 and 6 gives 3.
    EXPECT_EQ(splitter.handleWidth(), 3);
    EXPECT_EQ(splitter.styleSheet(), Splitter::handleStyle(3));
    EXPECT_TRUE(Splitter::handleStyle(3).contains("border-radius:1px;"));
    EXPECT_TRUE(Splitter::handleStyle(6).contains("border-radius:3px;"));
    splitter.setHandleWidth(6);

    splitter.addWidget(new QWidget);
    // The request applies to the handle made for the next added widget. The second widget brings
    // handle 1, so that one has arrows while handle 0 stays an ordinary one.
    splitter.setNextAddClick(SplitterHandle::Centre, Qt::blue);
    splitter.addWidget(new QWidget);
    ASSERT_EQ(splitter.handleCount(), 2);
    auto *handle = qobject_cast<SplitterHandle *>(splitter.handle(1));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->index(), 1);
    EXPECT_EQ(qobject_cast<SplitterHandle *>(splitter.handle(0)), nullptr) << "the request is used once";

    // Adding the handle's width leaves exactly 500 pixels for the two panes, so 200 and 300 fit
    // without being rescaled.
    splitter.resize(500 + splitter.handleWidth(), 300);
    splitter.show();
    splitter.setSizes({200, 300});
    ASSERT_EQ(splitter.sizes(), (QList<int>{200, 300}));

    // Through the arrow zone of the handle: the left arrow is the upper half.
    const int top = handle->zoneTop();
    EXPECT_EQ(top, handle->height() / 2 - 2 * handle->arrowWidth());
    // One pixel below the top of the zone lies in the upper half, so this press and release counts
    // as the left arrow and collapses the left pane.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(2, top + 1));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(2, top + 1));
    EXPECT_EQ(splitter.sizes(), (QList<int>{0, 500}));
    // An arrow restores the panes when the opposite side is collapsed, and collapses its own side
    // otherwise. From {0, 500} the right arrow gives back {200, 300}, and only a second click
    // leads to {500, 0}. The sizes from before the collapse therefore have to be remembered.
    splitter.onRightClicked(1);
    EXPECT_EQ(splitter.sizes(), (QList<int>{200, 300}));
    splitter.onRightClicked(1);
    EXPECT_EQ(splitter.sizes(), (QList<int>{500, 0}));
    splitter.onLeftClicked(1);
    EXPECT_EQ(splitter.sizes(), (QList<int>{200, 300}));
    // Index out of range: nothing happens.
    splitter.onLeftClicked(2);
    EXPECT_EQ(splitter.sizes(), (QList<int>{200, 300}));
}

TEST_F(WidgetsTest, DotsArePaintedAtTheirSizeAndRunWhileShown)
{
    struct Case {
        int height;
        int radius;
        double expected_r;
    };
    // The expected radii fit height / 40, held between the given radius and twice that radius.
    // Height 60 gives 1.5, raised to 4; 400 gives 10, cut to 8; 1000 gives 25, cut to 10; 300
    // gives 7.5, used as it is.
    const Case cases[] = {{60, 4, 4.0}, {400, 4, 8.0}, {1000, 5, 10.0}, {300, 5, 7.5}};
    for (const Case &c : cases) {
        // The position 50 is a percentage of the width 200, so the right edge of the dot lies at
        // 100. For height 60 and radius 4 the dot is 8 wide, with its left at 92 and its top at
        // 28.
        const QRectF dot = MetroCircleProgress::dotRect(50, 200, c.height, c.radius);
        EXPECT_DOUBLE_EQ(dot.width(), 2 * c.expected_r) << c.height;
        EXPECT_DOUBLE_EQ(dot.left(), 100 - 2 * c.expected_r) << c.height;
        EXPECT_DOUBLE_EQ(dot.top(), (c.height - c.expected_r) / 2) << c.height;
    }

    MetroCircleProgress progress;
    EXPECT_EQ(progress.radius(), 5);
    EXPECT_EQ(progress.color(), QColor(24, 189, 155));
    EXPECT_EQ(progress.backgroundColor(), QColor(Qt::transparent));
    progress.setRadius(4);
    // The hinted height is the dot's diameter, twice the radius of 4.
    EXPECT_EQ(progress.sizeHint(), QSize(100, 8));
    EXPECT_FALSE(progress.isRunning());
    progress.show();
    EXPECT_TRUE(progress.isRunning());
    // The first dot leads: it is on its way while the last still waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.dot(0).x > 25; }, 2000));
    // The first dot has passed 25 by now, while dot 4 has not started: it is still at 0 and fully
    // transparent.
    EXPECT_EQ(progress.dot(4).x, 0);
    EXPECT_EQ(progress.dot(4).opacity, 0);
    progress.hide();
    EXPECT_FALSE(progress.isRunning());
}

TEST_F(WidgetsTest, ScreensAndScale)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440)};
    // The point picks the screen, and the window takes 60% of it, centred. On the second screen
    // that is 1536 by 864, with left 1920 + (2560 - 1536) / 2 = 2432 and top (1440 - 864) / 2 =
    // 288. A point on no screen gives no geometry.
    EXPECT_EQ(window_helpers::mainWindowGeometry(screens, QPoint(2000, 100)), QRect(2432, 288, 1536, 864));
    EXPECT_EQ(window_helpers::mainWindowGeometry(screens, QPoint(10, 10)), QRect(384, 216, 1152, 648));
    EXPECT_EQ(window_helpers::mainWindowGeometry(screens, QPoint(-5, 10)), std::nullopt);
    // Odd sizes: whole parts.
    EXPECT_EQ(window_helpers::centredGeometry(QRect(0, 0, 1001, 777)), QRect(200, 155, 600, 466));

    // 96 dpi is 100%, so 144 gives 150. Values that match no listed step, such as 110 or 0, fall
    // back to 100 instead of being scaled in proportion.
    const std::pair<double, int> scales[] = {{96, 100}, {120, 125}, {144, 150}, {168, 175},
                                             {192, 200}, {110, 100}, {0, 100}};
    for (const auto &[dpi, percent] : scales)
        EXPECT_EQ(window_helpers::scalePercentOfDpi(dpi), percent) << dpi;
}

TEST_F(WidgetsTest, IconsFallBackToEmptyAndStandardIconsResolve)
{
    const ResControl res;
    // Goes through the whole icon table, so an entry whose file cannot be loaded fails here under
    // its own key.
    for (const auto &[key, file] : ResControl::res_icon_name())
        EXPECT_FALSE(window_helpers::resIcon(res, key).isNull()) << key.toStdString();
    EXPECT_TRUE(window_helpers::resIcon(res, QStringLiteral("no_such_key")).isNull());
    QTemporaryDir empty;
    // Every place this object searches is an empty directory, so even a known key finds no file.
    // The helpers then return a null icon or pixmap.
    const ResControl nowhere(empty.path(), {empty.path()});
    EXPECT_TRUE(window_helpers::resIcon(nowhere, QStringLiteral("logo")).isNull());
    EXPECT_TRUE(window_helpers::resPixmap(nowhere, QStringLiteral("logo")).isNull());

    EXPECT_FALSE(window_helpers::getStyleIcon(QStyle::SP_MessageBoxInformation).isNull());
    EXPECT_FALSE(window_helpers::getStyleIcon(QStyle::SP_BrowserReload).isNull());
    // Numbers outside the range of standard icons give a null icon instead of being passed on to
    // the style.
    EXPECT_TRUE(window_helpers::getStyleIcon(-1).isNull());
    EXPECT_TRUE(window_helpers::getStyleIcon(100000).isNull());
}

TEST_F(WidgetsTest, FileDialogFiltersAndScriptedAnswers)
{
    // An open filter joins all patterns into one entry, so every accepted type is listed together.
    // A save filter makes one entry per pattern, which lets the user choose a single type. An
    // empty list falls back to all files.
    EXPECT_EQ(FileDialog::openFilter({"*.hex", "*.bin"}), "File (*.hex *.bin)");
    EXPECT_EQ(FileDialog::openFilter({}), "File (*.*)");
    EXPECT_EQ(FileDialog::saveFilters({"*.json", "*.ini"}), "File (*.json);;File (*.ini)");
    EXPECT_EQ(FileDialog::saveFilters({}), "File (*.*)");

    // A scripted name serves one dialog only, so the save request after it finds nothing and
    // returns an empty name.
    FileDialog::setNextFileName(QStringLiteral("/data/a.hex"));
    EXPECT_EQ(FileDialog::getOpenFileName(nullptr, "Open", "/data", "File (*.hex)"), "/data/a.hex");
    EXPECT_EQ(FileDialog::getSaveFileName(nullptr, "Save", "/data/p.json", "File (*.json)"), QString())
        << "nothing scripted: cancelled";
    FileDialog::askOpenFile(nullptr, "Key", {"*.yaml", "*.bin"}, "/keys");
    FileDialog::askSaveFile(nullptr, "Export", {"*.json"}, "/out", "p.json");
    FileDialog::askSaveFile(nullptr, "Export", {}, "", "p.json");
    const auto asked = FileDialog::takeAsked();
    // The two direct calls and the three ask calls are recorded in call order, so indexes 0 and 1
    // are the direct ones. For saving, directory and file name are joined, and an empty directory
    // leaves the bare name "p.json" with no leading slash.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[2].filter, "File (*.yaml *.bin)");
    EXPECT_EQ(asked[2].path, "/keys");
    EXPECT_EQ(asked[3].path, "/out/p.json");
    EXPECT_EQ(asked[4].path, "p.json");
    EXPECT_EQ(asked[4].filter, "File (*.*)");
    EXPECT_EQ(asked[0].kind, FileDialog::Kind::Open);
    EXPECT_EQ(asked[0].title, "Open");
    EXPECT_EQ(asked[0].path, "/data");
    EXPECT_EQ(asked[1].kind, FileDialog::Kind::Save);
    EXPECT_EQ(asked[1].path, "/data/p.json");
    EXPECT_EQ(asked[1].filter, "File (*.json)");
}

}  // namespace
