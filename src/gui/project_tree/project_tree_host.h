#pragma once

#include "chip/operation_view.h"

#include <QString>
#include <QStringList>

class QTreeWidget;
class QWidget;

// What the project tree needs of the window that holds it.
class ProjectTreeHost {
public:
    virtual ~ProjectTreeHost() = default;

    virtual QTreeWidget *projectTreeWidget() = 0;
    // Parent of the setting dialogs and file dialogs.
    virtual QWidget *dialogParent() = 0;
    // 0: the tree edits the edit project; 1: it shows the file project read-only.
    virtual int cfgMode() const = 0;
    // The remembered project file, relative to the working directory; may be empty.
    virtual QString cfgFile() const = 0;
    // Stores path (relative form) as the remembered project file and shows it.
    virtual void setCfgFile(const QString &path) = 0;
    virtual void setCfgFileView(const QString &path) = 0;
    // Directory of the last file chosen in one of the window's file dialogs.
    virtual QString getTempPathDir() = 0;
    virtual void saveTempPathDir(const QString &path) = 0;
    // The three download check boxes, set without their click handling.
    virtual void setDldMacSelect(bool on) = 0;
    virtual void setDldTriadSelect(bool on) = 0;
    virtual void setDldEncryptSelect(bool on) = 0;
    virtual ProjectCheckMessage checkProjectResult(int result) = 0;
    // Shows a saved file in the system file manager.
    virtual void revealFile(const QString &path) = 0;
    // A modal message box over the window; the request's callback runs when it closes.
    virtual void showMessage(const MessageRequest &request) = 0;
    // The main window shows the chip the catalogue has selected.
    virtual void setChipTypeView() = 0;
    // Lines for the operation log: a heading and what it found.
    virtual void logNotes(const QString &heading, const QStringList &lines) = 0;
};
