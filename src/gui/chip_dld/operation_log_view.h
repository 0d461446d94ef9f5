#pragma once

#include <QObject>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

class QPlainTextEdit;

// The operation log's view: one rich-text paragraph per line, appended at the
// end without laying out the rest again, and scrolled along only when it was
// at the bottom. Lines from worker threads are gathered and shown together at
// the next turn of the interface thread's event loop, in the order they came.
class OperationLogView : public QObject {
    Q_OBJECT

public:
    explicit OperationLogView(QPlainTextEdit *view);

    // Any thread: empties the view first when clear is set, then appends html
    // unless it is empty. On the interface thread the view has it on return.
    void setLogView(const QString &html, bool clear);

private:
    struct Line {
        QString html;
        bool clear;
    };
    void flush();
    void show(const std::vector<Line> &lines);

    QPlainTextEdit *view_;
    std::mutex mutex_;
    std::vector<Line> pending_;
    bool flush_posted_ = false;
};
