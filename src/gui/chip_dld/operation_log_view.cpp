#include "chip_dld/operation_log_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>

OperationLogView::OperationLogView(QPlainTextEdit *view) : QObject(view), view_(view) {}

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
    if (!flush_posted_) {
        flush_posted_ = true;
        QMetaObject::invokeMethod(this, &OperationLogView::flush, Qt::QueuedConnection);
    }
}

void OperationLogView::flush()
{
    std::vector<Line> lines;
    {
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
    const bool at_bottom = bar->value() == bar->maximum();
    QTextDocument *document = view_->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const Line &line : lines) {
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
