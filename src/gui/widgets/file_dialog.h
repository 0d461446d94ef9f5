#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class QWidget;

// The window's open and save dialogs. In scripted mode (tests) no dialog is
// shown: the call is recorded and returns the next scripted file name, or
// the empty name of a cancelled dialog. Interface thread only.
class FileDialog {
public:
    enum class Kind { Open, Save };
    struct Asked {
        Kind kind = Kind::Open;
        QString title;
        QString path;    // start folder, or the proposed file for a save
        QString filter;  // filters joined by ";;"
    };

    // "File (*.hex *.bin)": one filter over all patterns; "File (*.*)" without any.
    static QString openFilter(const QStringList &patterns);
    // "File (*.hex);;File (*.bin)": one filter per pattern; "File (*.*)" without any.
    static QString saveFilters(const QStringList &patterns);

    // An existing file; empty when cancelled.
    static QString getOpenFileName(QWidget *parent, const QString &title, const QString &folder,
                                   const QString &filter);
    // The file to write; empty when cancelled.
    static QString getSaveFileName(QWidget *parent, const QString &title, const QString &proposed,
                                   const QString &filter);

    // The open dialog over the patterns' one filter, from a folder.
    static QString askOpenFile(QWidget *parent, const QString &title, const QStringList &patterns = {},
                               const QString &folder = {});
    // The save dialog with one filter per pattern, proposing the name in the
    // folder (the name alone without a folder).
    static QString askSaveFile(QWidget *parent, const QString &title, const QStringList &patterns,
                               const QString &folder, const QString &name);

    // Test seam.
    static void setScripted(bool scripted);
    static void setNextFileName(const QString &path);
    static std::vector<Asked> takeAsked();
    static void reset();

private:
    static QString answerScripted(Asked asked);

    static inline bool scripted_ = false;
    static inline std::deque<QString> names_;
    static inline std::vector<Asked> asked_;
};
