#pragma once

#include <QObject>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

class QMenu;
class QPlainTextEdit;
class QPoint;
class QTextDocument;

// The operation log's view: one rich-text paragraph per line, appended at the
// end without laying out the rest again, and scrolled along only when it was
// at the bottom. Lines from worker threads are gathered and shown together at
// the next turn of the interface thread's event loop, in the order they came.
// Its context menu copies, selects all and asks to save the log.
class OperationLogView : public QObject {
    Q_OBJECT

public:
    enum class Format { Html, Text };
    struct MenuTexts {
        QString copy;
        QString select_all;
        QString save_as;
    };

    explicit OperationLogView(QPlainTextEdit *view);

    // Interface thread: the context menu's captions, set again on a language switch.
    void setMenuTexts(MenuTexts texts) { texts_ = std::move(texts); }
    // The context menu as it would pop up now; the caller owns it.
    QMenu *createContextMenu();

    // HTML for a ".html" or ".htm" file, plain text for any other.
    static Format formatOf(const QString &path);
    // What a saved log holds: first_line, then the log's lines, in HTML or
    // as plain text without the markup.
    static QString savedLog(const QTextDocument &log, Format format, const QString &first_line);
    // Writes the log aside and renames it into place, so a failed write
    // leaves an old file whole; error tells why it failed.
    bool save(const QString &path, const QString &first_line, QString &error) const;

    // Any thread: empties the view first when clear is set, then appends html
    // unless it is empty. On the interface thread the view has it on return.
    void setLogView(const QString &html, bool clear);

signals:
    // "Save log as..." was chosen.
    void saveRequested();

private:
    struct Line {
        QString html;
        bool clear;
    };
    void flush();
    void show(const std::vector<Line> &lines);
    void popupMenu(const QPoint &at);

    QPlainTextEdit *view_;
    MenuTexts texts_;
    std::mutex mutex_;
    std::vector<Line> pending_;
    bool flush_posted_ = false;
};
