#pragma once

#include <QDialog>

class Gol;
class ProjectTreeHost;
class QBoxLayout;
class QPushButton;

// What the tree's setting dialogs share: application-modal over the window,
// the dialog font, the Ok and Cancel buttons, catalogue texts and the
// warning box of a refused Ok.
class SettingDlg : public QDialog {
    Q_OBJECT
public:
    SettingDlg(Gol &gol, ProjectTreeHost &host, const char *title_key, const char *icon_key, QWidget *parent);

protected:
    QString text(const char *key) const;
    // The Ok and Cancel row; Ok runs tryAccept.
    void addButtons(QBoxLayout *layout);
    // Stores the edit and accepts; false keeps the dialog open.
    virtual bool commit() = 0;
    // A refusal: warning box with the dialog's title and the message in orange.
    void refuse(const char *message_key);

    Gol &gol_;
    ProjectTreeHost &host_;

private:
    void tryAccept();

    const char *title_key_;
};
