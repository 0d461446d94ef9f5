/*
 * Builds the about box once with empty labels and fills it on each show(), so the texts follow the
 * language set at that time. The size is checked last, because it depends on the finished texts
 * and the font in use.
 */
#include "about_dlg.h"

#include "main_dlg.h"

#include "widgets/accessible_names.h"
#include "widgets/window_helpers.h"

#include "fun/function.h"
#include "gol.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The widgets and layouts are owned through Qt's parent links. main is both the parent and the
// source of the texts, and is kept by reference.
AboutDlg::AboutDlg(MainDlg &main)
    : QDialog(&main), main_(main), logo_(new QLabel(this)), text_(new QLabel(this)), ok_(new QPushButton(this))
{
    setObjectName(QStringLiteral("about"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMaximumSize(MAX_SIZE);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));

    logo_->setObjectName(QStringLiteral("logoLabel"));
    logo_->setMinimumSize(64, 64);
    logo_->setAlignment(Qt::AlignCenter);
    text_->setObjectName(QStringLiteral("textLabel"));
    text_->setTextFormat(Qt::RichText);
    text_->setWordWrap(true);
    // Wide enough that the name and the copyright line keep to one line each.
    text_->setMinimumWidth(380);
    ok_->setObjectName(QStringLiteral("okButton"));
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(logo_);
    top->addWidget(text_, 1);
    layout->addLayout(top);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ok_);
    layout->addLayout(bottom);
}

// This hides QDialog's non-virtual show(); a call through a QDialog or QWidget pointer would open
// the box with its texts unfilled.
void AboutDlg::show()
{
    const Gol &gol = main_.gol();
    const auto str = [&gol](const char *key) { return gol.language.getStr(QString::fromLatin1(key)); };
    setWindowModality(Qt::ApplicationModal);
    setWindowIcon(window_helpers::resIcon(gol.res, QStringLiteral("logo")));
    setWindowTitle(str("about") + QLatin1Char(' ') + gol.version.name);
    const QPixmap logo = window_helpers::resPixmap(gol.res, QStringLiteral("logo"));
    // Without a logo picture the label stays empty but keeps its 64 x 64 minimum size.
    if (!logo.isNull())
        logo_->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    text_->setText(Function::getHtmlStr(gol.version.tool_name, COLOR_HEAD, 5, true) + QStringLiteral("<br><br>")
                   + str("copyright") + QStringLiteral("<br><br>") + str("release_date") + QStringLiteral(": ")
                   + gol.version.tool_build_time);
    ok_->setText(str("ok"));
    accessible_names::nameControlsFromCaptions(this);
    // With a wider font the wrapped texts need more than the face's height:
    // the box then grows in height rather than cut them.
    const int width = std::min(MAX_SIZE.width(), layout()->totalSizeHint().width());
    // Wrapped text gets taller as it gets narrower, so the height is asked for at the capped
    // width. If 190 is needed, the fixed height of 190 replaces the limit of 160; if 150 is
    // needed, nothing is changed.
    const int height = layout()->totalHeightForWidth(width);
    if (height > MAX_SIZE.height())
        setFixedHeight(height);
    QDialog::show();
}
