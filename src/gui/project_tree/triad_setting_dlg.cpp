/*
 * Edits a copy of a Triad through one enable box and one check box per slot. The toggled handlers
 * change work_ as the user clicks, and option_ stays untouched until commit has checked work_ and
 * copies it back.
 */
#include "triad_setting_dlg.h"

#include "fun/hex_text.h"
#include "gol.h"
#include "widgets/accessible_names.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TriadSettingDlg::TriadSettingDlg(Gol &gol, Triad &option, ProjectTreeHost &host, QWidget *parent)
    : SettingDlg(gol, host, "set_triad", "setting", parent), option_(option), work_(option)
{
    setObjectName(QStringLiteral("TriadSettingDlg"));
    auto *grid = new QGridLayout;
    auto *enable = new QCheckBox(text("enable"), this);
    enable->setObjectName(QStringLiteral("enableCBox"));
    enable->setChecked(work_.isEnable());
    connect(enable, &QCheckBox::toggled, this, [this](bool on) { work_.setEnable(on); });
    grid->addWidget(enable, 0, 0, 1, 2);
    QFont slot_font(QString::fromUtf8("新宋体"), 10);
    slot_font.setBold(true);
    for (int i = 0; i < TRIAD_MAX_NUM; ++i) {
        auto *slot = new QCheckBox(QString::number(i + 1), this);
        slot->setObjectName(QStringLiteral("slotCBox%1").arg(i + 1));
        slot->setChecked(work_.getIndexSel(i));
        // Connected after setChecked, so filling in the box does not call back. i is captured by
        // value because the loop variable is gone when the user clicks.
        connect(slot, &QCheckBox::toggled, this, [this, i](bool on) { work_.setIndexSel(i, on); });
        // The ranges follow one another and both ends are inclusive. For i = 2, the box captioned
        // 3, the range starts at TRIAD_ADDR + 2 * TRIAD_ONCE_SIZE and ends one below the start of
        // the box captioned 4.
        const int first = TRIAD_ADDR + TRIAD_ONCE_SIZE * i;
        auto *range = new QLabel(QStringLiteral("INFO [0x%1 - 0x%2]")
                                     .arg(hexNumber(first), hexNumber(first + TRIAD_ONCE_SIZE - 1)),
                                 this);
        range->setFont(slot_font);
        grid->addWidget(slot, i + 1, 0);
        grid->addWidget(range, i + 1, 1);
    }
    auto *buttons = new QHBoxLayout;
    addButtons(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    accessible_names::nameControlsFromCaptions(this);
}

bool TriadSettingDlg::commit()
{
    // An empty selection is refused only while the option is enabled; a disabled one may be stored
    // without slots.
    if (work_.isEnable() && !work_.isSel()) {
        refuse("no_sel_triad");
        return false;
    }
    option_.setEnable(work_.isEnable());
    option_.setSel(work_.getSel());
    return true;
}
