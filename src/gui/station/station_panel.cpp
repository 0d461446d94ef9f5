#include "station/station_panel.h"

#include "fun/html_color.h"
#include "station/station.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString css(HtmlColor c) { return QStringLiteral("color: %1;").arg(c.name()); }

}  // namespace

StationPanel::StationPanel(int number, QString serial, QString path, Texts texts, QWidget *parent)
    : QFrame(parent), serial_(std::move(serial)), path_(std::move(path)), texts_(std::move(texts))
{
    setObjectName(QStringLiteral("station_panel_%1").arg(number));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("panel_title"));
    title_->setWordWrap(true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    layout->addWidget(title_);
    verdict_ = new QLabel(this);
    verdict_->setObjectName(QStringLiteral("panel_verdict"));
    verdict_->setAlignment(Qt::AlignCenter);
    // Read from two metres: several times the text's size.
    QFont large = verdict_->font();
    large.setPointSizeF(large.pointSizeF() * 4.5);
    large.setBold(true);
    verdict_->setFont(large);
    verdict_->setMinimumHeight(QFontMetrics(large).height());
    layout->addWidget(verdict_);
    state_label_ = new QLabel(this);
    state_label_->setObjectName(QStringLiteral("panel_state"));
    state_label_->setWordWrap(true);
    layout->addWidget(state_label_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("panel_progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    layout->addWidget(progress_);
    mac_label_ = new QLabel(this);
    mac_label_->setObjectName(QStringLiteral("panel_mac"));
    layout->addWidget(mac_label_);
    counts_ = new QLabel(this);
    counts_->setObjectName(QStringLiteral("panel_counts"));
    layout->addWidget(counts_);
    auto *buttons = new QHBoxLayout;
    start_ = new QPushButton(this);
    start_->setObjectName(QStringLiteral("panel_start"));
    stop_ = new QPushButton(this);
    stop_->setObjectName(QStringLiteral("panel_stop"));
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(start_, &QPushButton::clicked, this, &StationPanel::startWanted);
    connect(stop_, &QPushButton::clicked, this, &StationPanel::stopWanted);
    setRunning(false);
    reflashView();
}

void StationPanel::setRunning(bool running)
{
    running_ = running;
    if (running)
        started_ = QDateTime::currentDateTimeUtc();
    start_->setEnabled(!running);
    stop_->setEnabled(running);
}

void StationPanel::take(const StationEvent &e)
{
    using Kind = StationEvent::Kind;
    switch (e.kind) {
    case Kind::Waiting:
        state_ = State::Waiting;
        progress_->setValue(0);
        break;
    case Kind::ChipPresent:
        state_ = State::Present;
        verdict_state_ = State::Idle;
        break;
    case Kind::Step:
        state_ = State::Step;
        step_ = e.step;
        detail_ = e.text;
        progress_->setValue(0);
        break;
    case Kind::Progress:
        progress_->setValue(e.percent);
        return;
    case Kind::Verify:
        state_ = State::Verified;
        detail_ = e.ok ? QString() : e.text;
        break;
    case Kind::Result:
        mac_ = e.mac;
        detail_ = e.failed_step;
        if (e.verdict == QLatin1String("passed")) {
            state_ = State::Passed;
            ++passed_;
            progress_->setValue(100);
        } else if (e.verdict == QLatin1String("failed")) {
            state_ = State::Failed;
            ++failed_;
        } else {
            state_ = State::Stopped;
            ++stopped_;
        }
        verdict_state_ = state_;
        break;
    case Kind::ChipRemoved:
        state_ = State::Removed;
        break;
    case Kind::ProgrammerLost:
        state_ = State::Lost;
        verdict_state_ = State::Idle;
        break;
    case Kind::ProgrammerBack:
        state_ = State::Back;
        break;
    case Kind::SlotStopped:
        state_ = State::SlotStopped;
        detail_ = e.text;
        break;
    case Kind::StationStopped:
        // A station fault names its cause here only; a slot that said why
        // it stopped keeps saying so.
        if (e.verdict == Station::endName(Station::End::Fault)) {
            state_ = State::SlotStopped;
            detail_ = e.text;
        } else if (state_ != State::SlotStopped || detail_.isEmpty()) {
            state_ = State::Idle;
        }
        progress_->setValue(0);
        break;
    default:
        return;
    }
    reflashView();
}

QString StationPanel::stateText() const
{
    switch (state_) {
    case State::Idle:
        return texts_("st_idle");
    case State::Waiting:
        return texts_("st_waiting");
    case State::Present:
        return texts_("st_present");
    case State::Step:
        return texts_("st_step").arg(step_).arg(detail_);
    case State::Verified:
        return detail_.isEmpty() ? texts_("st_verify_ok") : texts_("st_verify_bad");
    case State::Passed:
        return texts_("st_passed");
    case State::Failed:
        return texts_("st_failed_at").arg(detail_);
    case State::Stopped:
        return texts_("st_stopped");
    case State::Removed:
        return texts_("st_removed");
    case State::Lost:
        return texts_("st_lost");
    case State::Back:
        return texts_("st_back");
    case State::SlotStopped:
        return detail_.isEmpty() ? texts_("st_slot_stopped") : texts_("st_slot_stopped_why").arg(detail_);
    }
    return {};
}

void StationPanel::reflashView()
{
    title_->setText(QStringLiteral("%1   %2").arg(serial_, path_));
    state_label_->setText(stateText());
    state_label_->setStyleSheet(state_ == State::Lost || state_ == State::Failed ? css(COLOR_FAIL) : QString());
    // The verdict stays until the next chip is put on.
    if (verdict_state_ == State::Idle) {
        verdict_->clear();
    } else {
        const State v = verdict_state_;
        verdict_->setText(v == State::Passed ? texts_("st_pass") : v == State::Failed ? texts_("st_fail") : texts_("st_stopped"));
        verdict_->setStyleSheet(css(v == State::Passed ? COLOR_SUCCESS : v == State::Failed ? COLOR_FAIL : COLOR_WARN));
    }
    mac_label_->setText(mac_.isEmpty() ? QString() : texts_("st_mac").arg(mac_));
    start_->setText(texts_("st_start"));
    stop_->setText(texts_("st_stop"));
    showCounts();
}

void StationPanel::showCounts()
{
    const qint64 seconds = started_.isValid() ? started_.secsTo(QDateTime::currentDateTimeUtc()) : 0;
    const double per_hour = seconds > 0 ? passed_ * 3600.0 / double(seconds) : 0.0;
    counts_->setText(texts_("st_counts").arg(passed_).arg(failed_).arg(per_hour, 0, 'f', 0));
}
