#pragma once

#include <QDialog>
#include <QSize>

class MainDlg;
class QLabel;
class QPushButton;

// The about box: the logo, the tool's name, the copyright line and the
// release date.
class AboutDlg : public QDialog {
    Q_OBJECT
public:
    // The face's largest size.
    static constexpr QSize MAX_SIZE{480, 160};

    explicit AboutDlg(MainDlg &main);

    // Fills the texts in the current language and shows the box, modal.
    void show();

    QLabel *logoLabel() const { return logo_; }
    QLabel *textLabel() const { return text_; }
    QPushButton *okButton() const { return ok_; }

private:
    MainDlg &main_;
    QLabel *logo_;
    QLabel *text_;
    QPushButton *ok_;
};
