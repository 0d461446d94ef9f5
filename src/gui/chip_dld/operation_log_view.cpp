/*
 * Appends HTML lines to a plain-text edit from any thread and saves the log as HTML or text. A
 * call on this object's own thread shows its line at once; calls from other threads queue theirs
 * in pending_ under mutex_ and post one flush, which hands the whole batch to show. Saving renders
 * the document to a string and passes its UTF-8 bytes to FileWriter.
 */
#include "chip_dld/operation_log_view.h"

#include "platform/file_writer.h"

#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <memory>

OperationLogView::OperationLogView(QPlainTextEdit *view) : QObject(view), view_(view)
{
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &OperationLogView::popupMenu);
}

QMenu *OperationLogView::createContextMenu()
{
    auto *menu = new QMenu(view_);
    QAction *copy = menu->addAction(texts_.copy, view_, &QPlainTextEdit::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(view_->textCursor().hasSelection());
    QAction *all = menu->addAction(texts_.select_all, view_, &QPlainTextEdit::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!view_->document()->isEmpty());
    menu->addSeparator();
    menu->addAction(texts_.save_as, this, &OperationLogView::saveRequested);
    return menu;
}

void OperationLogView::popupMenu(const QPoint &at)
{
    QMenu *menu = createContextMenu();
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view_->viewport()->mapToGlobal(at));
}

OperationLogView::Format OperationLogView::formatOf(const QString &path)
{
    // suffix takes what follows the last dot: "LOG.HTM" gives htm and so Html, "log.html.txt"
    // gives txt and so Text.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm") ? Format::Html : Format::Text;
}

QString OperationLogView::savedLog(const QTextDocument &log, Format format, const QString &first_line)
{
    if (format == Format::Text)
        return first_line + QLatin1Char('\n') + log.toPlainText() + QLatin1Char('\n');
    // Works on a clone, because the inserted first line must not appear in the log on screen.
    const std::unique_ptr<QTextDocument> copy(log.clone());
    QTextCursor cursor(copy.get());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // The new block left the cursor in the log's old first paragraph; going back to the start
    // reaches the empty one above it.
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(first_line);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return copy->toHtml();
#else
    return copy->toHtml("utf-8");
#endif
}

bool OperationLogView::save(const QString &path, const QString &first_line, QString &error) const
{
    const QByteArray bytes = savedLog(*view_->document(), formatOf(path), first_line).toUtf8();
    return FileWriter::write(path, bytes, &error);
}

void OperationLogView::setLogView(const QString &html, bool clear)
{
    if (QThread::currentThread() == thread()) {
        // What the workers sent before comes first.
        flush();
        show({{html, clear}});
        return;
    }
    std::lock_guard lock(mutex_);
    pending_.push_back({html, clear});
    // Lines that arrive before the posted flush runs only join the queue: three quick calls post
    // one flush and are shown in one edit.
    if (!flush_posted_) {
        flush_posted_ = true;
        QMetaObject::invokeMethod(this, &OperationLogView::flush, Qt::QueuedConnection);
    }
}

void OperationLogView::flush()
{
    std::vector<Line> lines;
    {
        // Swapping keeps the lock short, and clearing the flag under the same lock makes a line
        // queued afterwards post a new flush.
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        flush_posted_ = false;
    }
    if (!lines.empty())
        show(lines);
}

void OperationLogView::show(const std::vector<Line> &lines)
{
    QScrollBar *bar = view_->verticalScrollBar();
    // Read before the edit, since appended lines raise the maximum.
    const bool at_bottom = bar->value() == bar->maximum();
    QTextDocument *document = view_->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const Line &line : lines) {
        // A clear also drops earlier lines of the same batch: A, then B with clear, leaves only B.
        if (line.clear) {
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
        }
        if (line.html.isEmpty())
            continue;
        cursor.movePosition(QTextCursor::End);
        // The first paragraph of an empty log is the document's own.
        if (!document->isEmpty())
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertHtml(line.html);
    }
    cursor.endEditBlock();
    if (at_bottom)
        bar->setValue(bar->maximum());
}
