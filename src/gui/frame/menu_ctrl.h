#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class MainDlg;
class QAction;
class QMenu;
class QMenuBar;
class RecordsView;
class StationView;

// The menu bar (File, Chip, Connection, Help) in the current language, and
// what each choice does. Every choice is stored in the settings at once.
// The actions are rebuilt on a language switch; nothing keeps them outside.
class MenuCtrl : public QObject {
    Q_OBJECT
public:
    MenuCtrl(QMenuBar &menu_bar, MainDlg &main);

    // Builds the four menus.
    void initView();
    // Builds them again with the texts of the current language.
    void reflashMenuView();
    // Allows or blocks choosing a chip (blocked while a project file's
    // project is current).
    void setChipEnable(bool enable);
    bool chipEnabled() const { return chip_en_; }
    // The current-chip text and the chip marks from the catalogue.
    void reflashCurChipView();

    // Help actions.
    void seeHelpDoc();
    // The exported file's path; empty when nothing was exported.
    QString outputKestrelFwFile();
    void checkUpdated();
    void viewAbout();
    // The production records of the tool settings' database, in a window of
    // their own beside the chip download window; raised when open already.
    RecordsView *viewRecords();
    // The station view over every programmer found, beside the chip
    // download window; raised when open already.
    StationView *viewStation();

    // The export name of a firmware file for a version list:
    // KESTREL_V2.0010.3860.3810 + the file's suffix.
    static QString firmwareExportName(const std::vector<int> &version, const QString &source_file);
    // The rate index the settings name, entry 2 when outside the list.
    int currentRateIndex() const;
    // The recent project files submenu from the settings, newest first, a
    // file that is gone disabled; also each time the File menu opens.
    void reflashRecentView();

private:
    void buildFileMenu();
    void buildChipMenu();
    void buildConnectMenu();
    void buildHelpMenu();
    void buildLineMenu();
    void openRecentFile(const QString &path);
    QAction *addAction(QMenu *menu, const QString &name, const QString &text);
    QString text(const char *key) const;

    void chooseLanguage(int mode);
    void showCurrentChip();
    void chooseChip(const QString &name);
    void showCurrentRate();
    void chooseRate(int index);
    void reflashCurRateView();
    // A shipped file by key: the relative path when it exists, else the
    // program's copy; empty when neither exists.
    QString shippedFile(const QString &key) const;

    QMenuBar &menu_bar_;
    MainDlg &main_;
    bool chip_en_ = true;
    QList<QMenu *> menus_;
    QMenu *sel_chip_menu_ = nullptr;
    QAction *cur_chip_action_ = nullptr;
    QList<QAction *> chip_actions_;
    QAction *cur_rate_action_ = nullptr;
    QList<QAction *> rate_actions_;
    QMenu *recent_menu_ = nullptr;
    QPointer<RecordsView> records_view_;
    QPointer<StationView> station_view_;
};
