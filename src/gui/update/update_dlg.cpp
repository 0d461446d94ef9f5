/*
 * Shows a download's progress in a small frameless window. show fills the labels and places the
 * window directly, so it belongs on the interface thread, while the setters and setExit go through
 * post. Queued calls run in the order in which they were posted, so a close takes effect after the
 * updates one thread sent before it.
 */
#include "update/update_dlg.h"

#include "fun/html_color.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

QFont timesFont(int points, bool bold)
{
    QFont font(QStringLiteral("Times New Roman"), points);
    font.setBold(bold);
    return font;
}

}  // namespace

UpdateDlg::UpdateDlg(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::SplashScreen | Qt::FramelessWindowHint),
      meg_label_(new QLabel(this)),
      progress_label_(new QLabel(this)),
      progress_bar_(new QProgressBar(this))
{
    setObjectName(QStringLiteral("UpdateDlg"));
    setWindowModality(Qt::ApplicationModal);
    // Closing destroys the object, so a holder needs a pointer that clears itself, such as the
    // QPointer in MainUpdate.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(800, 60);
    setFont(timesFont(9, false));

    meg_label_->setObjectName(QStringLiteral("meg_label"));
    meg_label_->setFont(timesFont(12, true));
    meg_label_->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_WARN.name()));
    progress_label_->setObjectName(QStringLiteral("progress_label"));
    progress_label_->setFont(timesFont(12, true));
    progress_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_bar_->setObjectName(QStringLiteral("progress_bar"));
    progress_bar_->setFont(timesFont(16, true));
    progress_bar_->setTextVisible(true);
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);

    auto *row = new QHBoxLayout;
    row->addWidget(meg_label_);
    row->addWidget(progress_label_, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(0);
    layout->addLayout(row);
    layout->addWidget(progress_bar_);
}

template <typename Call>
void UpdateDlg::post(Call call)
{
    // The call is bound to this object's queue, and calls still pending when the window is
    // destroyed are dropped with it.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// Centres the window on its parent's frame by subtracting its own centre from the parent's. The
// fixed size of 800 x 60 has its centre at (399, 29), so a parent centred at (900, 500) puts the
// top left corner at (501, 471). Without a parent the position is left alone.
void UpdateDlg::show(const QString &message, const QString &progress_text)
{
    meg_label_->setText(message);
    progress_label_->setText(progress_text);
    // A window of its own is not placed over its parent by the toolkit.
    if (const QWidget *over = parentWidget())
        move(over->frameGeometry().center() - rect().center());
    // Qualified because the two-argument show hides the base class's one.
    QWidget::show();
}

void UpdateDlg::setMegView(const QString &text)
{
    post([this, text] { meg_label_->setText(text); });
}

void UpdateDlg::setProgressMegView(const QString &text)
{
    post([this, text] { progress_label_->setText(text); });
}

void UpdateDlg::setProgressBarView(int maximum, int value)
{
    post([this, maximum, value] {
        // A maximum of 0 or less falls back to 100, since the range 0 to 0 would turn the bar into
        // a busy indicator. The range goes first because QProgressBar ignores a value outside it:
        // with (2000, 500), the 500 would be lost against the old 0 to 100.
        progress_bar_->setRange(0, maximum > 0 ? maximum : 100);
        progress_bar_->setValue(value);
    });
}

void UpdateDlg::setExit()
{
    post([this] { close(); });
}
