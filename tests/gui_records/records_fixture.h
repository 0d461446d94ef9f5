#pragma once

// A records view over an SQLite file of the test's own, with records written
// by the line's own writer; helpers that work the view as an operator does.

#include "records/records_charts_pane.h"
#include "records/records_model.h"
#include "records/records_view.h"

#include "support/gui_test.h"

#include "language/language.h"
#include "language/language_ctrl.h"
#include "record/record_database.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class RecordsFixture : public GuiTest {
protected:
    using Result = ProductionRecord::Result;

    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(language.load(languageStringTable(), LanguageControl::defaultModeNames(), LANGUAGE_ENGLISH));
        database = dir.filePath(QStringLiteral("line.db"));
    }

    // A record of a chip at base + minutes.
    static ProductionRecord record(int minutes, const QString &station, const QString &serial, Result result,
                                   qint64 duration_ms = 2000, const QString &step = {})
    {
        ProductionRecord r;
        r.time = base().addSecs(qint64(minutes) * 60);
        r.station = station;
        r.tool_version = QStringLiteral("0.0.8");
        r.programmer_path = QStringLiteral("link:/tmp/%1.sock").arg(serial);
        r.programmer_serial = serial;
        r.programmer_firmware = QStringLiteral("10");
        r.chip = QStringLiteral("VKR386x/VKR381x 256K");
        r.project = QStringLiteral("Line 7");
        r.programs = {{0, 0x400, 0x1234, QStringLiteral("app.hex")}};
        r.result = result;
        if (result == Result::Passed)
            r.mac = {0x02, 0x38, 0x60, 0x00, std::uint8_t(minutes >> 8), std::uint8_t(minutes)};
        r.failed_step = result == Result::Failed ? (step.isEmpty() ? QStringLiteral("4. Download the program to chip") : step)
                                                 : QString();
        r.duration_ms = duration_ms;
        return r;
    }
    static QDateTime base() { return QDateTime(QDate(2026, 12, 18), QTime(6, 0), Qt::UTC); }

    // Made first, as "records init" makes a line's database.
    void add(const std::vector<ProductionRecord> &records) const
    {
        const RecordDatabase db(database);
        QString error;
        ASSERT_TRUE(db.create(error)) << error.toStdString();
        for (const ProductionRecord &r : records)
            ASSERT_TRUE(db.add(r, error)) << error.toStdString();
    }

    // Opens the view and waits until its first query is shown.
    void open(const QString &station = {}, const QString &pool = {})
    {
        view = std::make_unique<RecordsView>(language, RecordsView::Source{database, station, [pool] { return pool; }});
        andWait([this] { view->show(); });
    }
    // Runs an action that starts a query and waits until its rows and its
    // summary (they come from two workers, in either order) are shown.
    template <typename Action>
    void andWait(Action action)
    {
        QSignalSpy rows(view.get(), &RecordsView::pageShown);
        QSignalSpy summary(view.get(), &RecordsView::summaryShown);
        action();
        ASSERT_TRUE(!rows.isEmpty() || rows.wait(5000));
        ASSERT_TRUE(!summary.isEmpty() || summary.wait(5000));
    }

    template <typename T>
    T *widget(const char *name) const
    {
        T *found = view->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Opens the box's list with a click and walks to the entry with the
    // arrow keys (the list takes no click this soon after it opened).
    static void choose(QComboBox *box, const QString &text)
    {
        const int row = box->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        QTest::mouseClick(box, Qt::LeftButton);
        QAbstractItemView *list = box->view();
        ASSERT_TRUE(list->isVisible());
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_FALSE(list->isVisible());
        ASSERT_EQ(box->currentIndex(), row);
    }
    void chooseAndWait(const char *box, const QString &text)
    {
        andWait([&] { choose(widget<QComboBox>(box), text); });
    }

    // n copies of a text (Qt 5's list has no such constructor).
    static QStringList repeated(int n, const QString &text)
    {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list << text;
        return list;
    }
    QStringList column(int column) const
    {
        QStringList values;
        RecordsModel *model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->index(row, column).data().toString();
        return values;
    }
    QString label(const char *name) const;

    QTemporaryDir dir;
    LanguageControl language;
    QString database;
    std::unique_ptr<RecordsView> view;
};

// A label's text as it reads.
inline QString RecordsFixture::label(const char *name) const
{
    return QTextDocumentFragment::fromHtml(widget<QLabel>(name)->text()).toPlainText();
}
