#include "chip_dld/chip_dld_face.h"

#include "widgets/splitter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int FACE_WIDTH = 930;
constexpr int FACE_HEIGHT = 591;
constexpr int SPLITTER_HANDLE_WIDTH = 6;
constexpr int RUN_BUTTON_MIN_HEIGHT = 48;
constexpr int PROGRESS_MAX_HEIGHT = 20;
// Shared by the project number, offline times and offline password inputs, so that they stay
// narrow in their grid.
constexpr int FIELD_MAX_WIDTH = 120;

// Returns the pointer in its own type, so a widget can be created, named and assigned in one
// expression. The object name is what findChild and style sheet selectors go by.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The button comes back without text; setupUi fills in the text of kestrelTestBt and of the
// buttons on the debug tab.
QPushButton *button(QWidget *parent, const char *name, const QString &style = {})
{
    auto *b = named(new QPushButton(parent), name);
    // Without a style the button keeps the look it inherits.
    if (!style.isEmpty())
        b->setStyleSheet(style);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &style)
{
    auto *l = named(new QLabel(parent), name);
    l->setStyleSheet(style);
    return l;
}

// The length limit counts characters, and no validator is set, so code that reads a field must
// still parse it and handle text that is no number.
QLineEdit *field(QWidget *parent, const char *name, int max_length, const QString &style = {})
{
    auto *e = named(new QLineEdit(parent), name);
    e->setMaxLength(max_length);
    if (!style.isEmpty())
        e->setStyleSheet(style);
    return e;
}

// Works on a copy, so family and size of the widget's present font carry over.
QFont boldFont(QFont font)
{
    font.setBold(true);
    return font;
}

QFont sizedFont(const QString &family, int point_size, bool bold)
{
    QFont font(family);
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

QFont faceFont() { return sizedFont(QStringLiteral("Times New Roman"), 10, false); }
QFont runFont() { return sizedFont(QStringLiteral("Times New Roman"), 18, true); }
QFont reasonFont() { return sizedFont(QStringLiteral("Times New Roman"), 11, true); }
QFont logFont() { return sizedFont(QString::fromUtf8("新宋体"), 10, false); }

// These declarations have no selector, so they apply to the widget they are set on and to its
// children as well.
const QString BLUE = QStringLiteral("color: rgb(0, 0, 255);");
const QString RED = QStringLiteral("color: rgb(200, 0, 0);");
const QString ORANGE = QStringLiteral("color: rgb(255, 100, 0);");

} // namespace

QList<QFont> Ui_ChipDldFace::fonts() { return {faceFont(), boldFont(faceFont()), runFont(), reasonFont(), logFont()}; }

void Ui_ChipDldFace::setupUi(QWidget *face)
{
    if (face->objectName().isEmpty())
        face->setObjectName(QStringLiteral("ChipDldFace"));
    face->resize(FACE_WIDTH, FACE_HEIGHT);
    face->setFont(faceFont());

    outerLayout = named(new QVBoxLayout(face), "outerLayout");
    outerLayout->setContentsMargins(7, 7, 7, 7);
    outerLayout->setSpacing(2);

    splitter = named(new Splitter(Qt::Horizontal, face), "splitter");
    splitter->setHandleWidth(SPLITTER_HANDLE_WIDTH);
    outerLayout->addWidget(splitter);

    leftWidget = named(new QWidget(splitter), "leftWidget");
    auto *left = named(new QVBoxLayout(leftWidget), "leftLayout");
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(5);

    // Configuration mode.
    cfgModeGBox = named(new QGroupBox(leftWidget), "cfgModeGBox");
    cfgModeLayout = named(new QGridLayout(cfgModeGBox), "cfgModeLayout");
    cfgModeCBox = named(new QComboBox(cfgModeGBox), "cfgModeCBox");
    cfgModeCBox->setFont(boldFont(cfgModeCBox->font()));
    cfgModeCBox->setStyleSheet(ORANGE);
    cfgModeCBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    saveCfgToFileBt = button(cfgModeGBox, "saveCfgToFileBt");
    saveCfgToFileBt->setFont(boldFont(saveCfgToFileBt->font()));
    cfgFileLabel = label(cfgModeGBox, "cfgFileLabel", BLUE);
    cfgFileLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cfgFilePathLEdit = named(new QLineEdit(cfgModeGBox), "cfgFilePathLEdit");
    cfgFilePathLEdit->setReadOnly(true);
    cfgFilePathLEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    loadCfgBt = button(cfgModeGBox, "loadCfgBt");
    cfgModeLayout->addWidget(cfgModeCBox, 0, 0, 1, 2);
    cfgModeLayout->addWidget(saveCfgToFileBt, 0, 2);
    cfgModeLayout->addWidget(cfgFileLabel, 2, 0);
    cfgModeLayout->addWidget(cfgFilePathLEdit, 2, 1);
    cfgModeLayout->addWidget(loadCfgBt, 2, 2);
    left->addWidget(cfgModeGBox);

    // Project tree and the download switches.
    projectGBox = named(new QGroupBox(leftWidget), "projectGBox");
    projectLayout = named(new QVBoxLayout(projectGBox), "projectLayout");
    projectTreeWidget = named(new QTreeWidget(projectGBox), "projectTreeWidget");
    projectTreeWidget->setHeaderHidden(true);
    projectTreeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    projectLayout->addWidget(projectTreeWidget);
    auto *switches = named(new QHBoxLayout, "dldSwitchLayout");
    dldMacCBox = named(new QCheckBox(projectGBox), "dldMacCBox");
    dldTriadCBox = named(new QCheckBox(projectGBox), "dldTriadCBox");
    dldEncryptCBox = named(new QCheckBox(projectGBox), "dldEncryptCBox");
    switches->addWidget(dldMacCBox);
    switches->addWidget(dldTriadCBox);
    switches->addWidget(dldEncryptCBox);
    projectLayout->addLayout(switches);
    left->addWidget(projectGBox, 1);

    tabWidget = named(new QTabWidget(leftWidget), "tabWidget");

    // Tab 0: the programmer's stored projects.
    kestrelCtrlTab = named(new QWidget, "kestrelCtrlTab");
    auto *kst = named(new QGridLayout(kestrelCtrlTab), "kestrelCtrlLayout");
    projectNumLabel = label(kestrelCtrlTab, "projectNumLabel", BLUE);
    projectNumCBox = named(new QComboBox(kestrelCtrlTab), "projectNumCBox");
    projectNumCBox->setMinimumWidth(60);
    projectNumCBox->setMaximumWidth(FIELD_MAX_WIDTH);
    projectNumCBox->setFont(boldFont(projectNumCBox->font()));
    projectNumCBox->setStyleSheet(ORANGE);
    delProjectBt = button(kestrelCtrlTab, "delProjectBt", RED);
    setToProjectBt = button(kestrelCtrlTab, "setToProjectBt");
    autoOffDldBt = button(kestrelCtrlTab, "autoOffDldBt");
    readMacBt = button(kestrelCtrlTab, "readMacBt");
    offlineTimesLabel = label(kestrelCtrlTab, "offlineTimesLabel", QStringLiteral("color: rgb(0, 160, 0);"));
    offlineTimesLEdit = field(kestrelCtrlTab, "offlineTimesLEdit", 7, QStringLiteral("color: rgb(0, 160, 0);"));
    offlineTimesLEdit->setFont(boldFont(offlineTimesLEdit->font()));
    offlineTimesLEdit->setMaximumWidth(FIELD_MAX_WIDTH);
    offlinePasswordLabel = label(kestrelCtrlTab, "offlinePasswordLabel", QStringLiteral("color: rgb(180, 0, 0);"));
    offlinePasswordLEdit = field(kestrelCtrlTab, "offlinePasswordLEdit", 8, QStringLiteral("color: rgb(180, 0, 0);"));
    offlinePasswordLEdit->setEchoMode(QLineEdit::Password);
    offlinePasswordLEdit->setFont(boldFont(offlinePasswordLEdit->font()));
    offlinePasswordLEdit->setMaximumWidth(FIELD_MAX_WIDTH);
    setOfflineBt = button(kestrelCtrlTab, "setOfflineBt");
    getOfflineBt = button(kestrelCtrlTab, "getOfflineBt");
    kst->addWidget(projectNumLabel, 0, 0);
    kst->addWidget(projectNumCBox, 0, 1);
    kst->addWidget(delProjectBt, 0, 2);
    kst->addWidget(setToProjectBt, 0, 3);
    kst->addWidget(autoOffDldBt, 0, 4);
    kst->addWidget(readMacBt, 0, 5);
    kst->addWidget(offlineTimesLabel, 1, 0);
    kst->addWidget(offlineTimesLEdit, 1, 1);
    kst->addWidget(offlinePasswordLabel, 1, 2);
    kst->addWidget(offlinePasswordLEdit, 1, 3);
    kst->addWidget(setOfflineBt, 1, 4);
    kst->addWidget(getOfflineBt, 1, 5);
    tabWidget->addTab(kestrelCtrlTab, QString());

    // Tab 1: chip functions.
    funTab = named(new QWidget, "funTab");
    auto *fun = named(new QGridLayout(funTab), "funLayout");
    lockChipCkBt = button(funTab, "lockChipCkBt");
    unlockChipCkBt = button(funTab, "unlockChipCkBt");
    resetChipBt = button(funTab, "resetChipBt");
    eraseChipBt = button(funTab, "eraseChipBt");
    readEfuseBt = button(funTab, "readEfuseBt");
    readChipInfoBt = button(funTab, "readChipInfoBt");
    rdInfoButton = button(funTab, "rdInfoButton");
    rfChipPhyInfoButton = button(funTab, "rfChipPhyInfoButton");
    rdChipMacButton = button(funTab, "rdChipMacButton");
    kestrelTestBt = button(funTab, "kestrelTestBt");
    kestrelTestBt->setText(QStringLiteral("KESTREL2.x"));
    fun->addWidget(lockChipCkBt, 0, 0);
    fun->addWidget(unlockChipCkBt, 0, 1);
    fun->addWidget(resetChipBt, 0, 2);
    fun->addWidget(eraseChipBt, 0, 3);
    fun->addWidget(readEfuseBt, 0, 4);
    fun->addWidget(readChipInfoBt, 1, 0);
    fun->addWidget(rdInfoButton, 1, 1);
    fun->addWidget(rfChipPhyInfoButton, 1, 2);
    fun->addWidget(rdChipMacButton, 1, 3);
    fun->addWidget(kestrelTestBt, 1, 4);
    tabWidget->addTab(funTab, QString());

    // Tab 2: the programmer's triad store.
    triadTab = named(new QWidget, "triadTab");
    auto *triad = named(new QGridLayout(triadTab), "triadLayout");
    triadFilePathLEdit = named(new QLineEdit(triadTab), "triadFilePathLEdit");
    triadFilePathLEdit->setReadOnly(true);
    triadFilePathLEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    loadTriadFileBt = button(triadTab, "loadTriadFileBt");
    readTriadBt = button(triadTab, "readTriadBt");
    delTriadBt = button(triadTab, "delTriadBt", RED);
    dldTriadBt = button(triadTab, "dldTriadBt", BLUE);
    dldTriadBt->setFont(boldFont(dldTriadBt->font()));
    triad->addWidget(triadFilePathLEdit, 1, 0, 1, 2);
    triad->addWidget(loadTriadFileBt, 1, 2);
    triad->addWidget(readTriadBt, 2, 0);
    triad->addWidget(delTriadBt, 2, 1);
    triad->addWidget(dldTriadBt, 2, 2);
    tabWidget->addTab(triadTab, QString());

    // Tab 3: test functions, the same fixed texts in both languages.
    debugTab = named(new QWidget, "debugTab");
    auto *debug = named(new QGridLayout(debugTab), "debugLayout");
    addrLEdit = field(debugTab, "addrLEdit", 8);
    modeLEdit = field(debugTab, "modeLEdit", 2);
    sizeLEdit = field(debugTab, "sizeLEdit", 8);
    outVddCBox = named(new QComboBox(debugTab), "outVddCBox");
    outVddCBox->setStyleSheet(RED);
    readExtFlashBt = button(debugTab, "readExtFlashBt");
    eraseExtFlashBt = button(debugTab, "eraseExtFlashBt");
    readChipBt = button(debugTab, "readChipBt");
    outVddBt = button(debugTab, "outVddBt");
    sendTrigerBt = button(debugTab, "sendTrigerBt");
    getAdcBt = button(debugTab, "getAdcBt");
    readExtFlashBt->setText(QStringLiteral("读取外挂 Flash"));
    eraseExtFlashBt->setText(QStringLiteral("擦除外挂 Flash"));
    readChipBt->setText(QStringLiteral("读取芯片"));
    outVddBt->setText(QStringLiteral("设置输出"));
    sendTrigerBt->setText(QStringLiteral("发送 Triger"));
    getAdcBt->setText(QStringLiteral("读取 ADC"));
    debug->addWidget(named(new QLabel(QStringLiteral("地址: 0x"), debugTab), "addrLabel"), 0, 0);
    debug->addWidget(addrLEdit, 0, 1);
    debug->addWidget(named(new QLabel(QStringLiteral("模式"), debugTab), "modeLabel"), 0, 2);
    debug->addWidget(modeLEdit, 0, 3);
    debug->addWidget(readExtFlashBt, 0, 4);
    debug->addWidget(eraseExtFlashBt, 0, 5);
    debug->addWidget(readChipBt, 0, 6);
    debug->addWidget(named(new QLabel(QStringLiteral("大小: 0x"), debugTab), "sizeLabel"), 1, 0);
    debug->addWidget(sizeLEdit, 1, 1);
    debug->addWidget(named(new QLabel(QStringLiteral("电压"), debugTab), "vddLabel"), 1, 2);
    debug->addWidget(outVddCBox, 1, 3);
    debug->addWidget(outVddBt, 1, 4);
    debug->addWidget(sendTrigerBt, 1, 5);
    debug->addWidget(getAdcBt, 1, 6);
    tabWidget->addTab(debugTab, QStringLiteral("测试功能"));
    left->addWidget(tabWidget);

    // The run row.
    auto *run = named(new QHBoxLayout, "runLayout");
    runCtrlBt = button(leftWidget, "runCtrlBt");
    runCtrlBt->setMinimumHeight(RUN_BUTTON_MIN_HEIGHT);
    runCtrlBt->setFont(runFont());
    runCtrlBt->setAttribute(Qt::WA_Hover);
    runRetLabel = named(new QLabel(leftWidget), "runRetLabel");
    runRetLabel->setFont(runFont());
    runRetLabel->setAlignment(Qt::AlignCenter);
    run->addWidget(runCtrlBt, 2);
    run->addWidget(runRetLabel, 1);
    left->addLayout(run);
    runReasonLabel = named(new QLabel(leftWidget), "runReasonLabel");
    runReasonLabel->setWordWrap(true);
    runReasonLabel->setTextFormat(Qt::RichText);
    runReasonLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    runReasonLabel->setFont(reasonFont());
    runReasonLabel->hide();
    left->addWidget(runReasonLabel);

    // The operation log.
    logPEdit = named(new QPlainTextEdit(splitter), "logPEdit");
    logPEdit->setReadOnly(true);
    // A log is never undone; without the undo stack it costs no memory per line.
    logPEdit->setUndoRedoEnabled(false);
    logPEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    logPEdit->setFont(logFont());

    splitter->addWidget(leftWidget);
    splitter->addWidget(logPEdit);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    // The run button lives on the left: neither side can be dragged away.
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);

    progressBar = named(new QProgressBar(face), "progressBar");
    progressBar->setMaximumHeight(PROGRESS_MAX_HEIGHT);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    outerLayout->addWidget(progressBar);
}
