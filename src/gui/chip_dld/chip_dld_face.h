#pragma once

#include <QFont>
#include <QList>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class Splitter;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

// The widgets of the chip download window, each named as tests and styles find
// it. Catalogue captions are set by the window; only the fixed texts of the
// test functions tab and of the self-test button are set here.
class Ui_ChipDldFace {
public:
    void setupUi(QWidget *face);
    // The fonts setupUi gives its widgets, to be loaded ahead of it.
    static QList<QFont> fonts();

    QVBoxLayout *outerLayout = nullptr;
    Splitter *splitter = nullptr;
    QWidget *leftWidget = nullptr;

    QGroupBox *cfgModeGBox = nullptr;
    QGridLayout *cfgModeLayout = nullptr;
    // Replaced by a MyQComboBox when the view is first set up, so a pointer copied or a signal
    // connected before that belongs to the old box.
    QComboBox *cfgModeCBox = nullptr;
    QPushButton *saveCfgToFileBt = nullptr;
    QLabel *cfgFileLabel = nullptr;
    QLineEdit *cfgFilePathLEdit = nullptr;
    QPushButton *loadCfgBt = nullptr;

    QGroupBox *projectGBox = nullptr;
    QVBoxLayout *projectLayout = nullptr;
    QTreeWidget *projectTreeWidget = nullptr;
    QCheckBox *dldMacCBox = nullptr;
    QCheckBox *dldTriadCBox = nullptr;
    QCheckBox *dldEncryptCBox = nullptr;

    QTabWidget *tabWidget = nullptr;

    QWidget *kestrelCtrlTab = nullptr;
    QLabel *projectNumLabel = nullptr;
    // The item index is the project number itself, from 0 to 10.
    QComboBox *projectNumCBox = nullptr;
    QPushButton *delProjectBt = nullptr;
    QPushButton *setToProjectBt = nullptr;
    QPushButton *autoOffDldBt = nullptr;
    QPushButton *readMacBt = nullptr;
    QLabel *offlineTimesLabel = nullptr;
    QLineEdit *offlineTimesLEdit = nullptr;
    QLabel *offlinePasswordLabel = nullptr;
    QLineEdit *offlinePasswordLEdit = nullptr;
    QPushButton *setOfflineBt = nullptr;
    QPushButton *getOfflineBt = nullptr;

    QWidget *funTab = nullptr;
    QPushButton *lockChipCkBt = nullptr;
    QPushButton *unlockChipCkBt = nullptr;
    QPushButton *resetChipBt = nullptr;
    QPushButton *eraseChipBt = nullptr;
    QPushButton *readEfuseBt = nullptr;
    QPushButton *readChipInfoBt = nullptr;
    QPushButton *rdInfoButton = nullptr;
    QPushButton *rfChipPhyInfoButton = nullptr;
    QPushButton *rdChipMacButton = nullptr;
    // Hidden at start and shown by three quick double clicks on funTab.
    QPushButton *kestrelTestBt = nullptr;

    QWidget *triadTab = nullptr;
    QLineEdit *triadFilePathLEdit = nullptr;
    QPushButton *loadTriadFileBt = nullptr;
    QPushButton *readTriadBt = nullptr;
    QPushButton *delTriadBt = nullptr;
    QPushButton *dldTriadBt = nullptr;

    QWidget *debugTab = nullptr;
    QLineEdit *addrLEdit = nullptr;
    QLineEdit *modeLEdit = nullptr;
    QLineEdit *sizeLEdit = nullptr;
    // The index of the chosen item is sent, not its text, so the item order matters.
    QComboBox *outVddCBox = nullptr;
    QPushButton *readExtFlashBt = nullptr;
    QPushButton *eraseExtFlashBt = nullptr;
    QPushButton *readChipBt = nullptr;
    QPushButton *outVddBt = nullptr;
    QPushButton *sendTrigerBt = nullptr;
    QPushButton *getAdcBt = nullptr;

    QPushButton *runCtrlBt = nullptr;
    QLabel *runRetLabel = nullptr;
    // Why the last run failed, under the run row; hidden while empty.
    QLabel *runReasonLabel = nullptr;

    QPlainTextEdit *logPEdit = nullptr;
    QProgressBar *progressBar = nullptr;
};

// Index of the test functions tab, hidden until unlocked.
inline constexpr int DEBUG_TAB_INDEX = 3;
