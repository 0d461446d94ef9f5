#pragma once

#include "station/station_event.h"

#include <QDateTime>
#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// One programmer of the station view: its serial and port, what it does now
// (waiting, step N, passed, failed at a step, lost), the step's progress, the
// MAC of the last chip, its counts and chips per hour, and a verdict large
// enough to read from across the bench. It shows the station's events; the
// texts come from the catalogue on each refresh.
class StationPanel : public QFrame {
    Q_OBJECT
public:
    using Texts = std::function<QString(const char *key)>;
    enum class State { Idle, Waiting, Present, Step, Verified, Passed, Failed, Stopped, Removed, Lost, Back, SlotStopped };

    StationPanel(int number, QString serial, QString path, Texts texts, QWidget *parent = nullptr);

    const QString &serial() const { return serial_; }
    const QString &path() const { return path_; }
    State state() const { return state_; }
    int passed() const { return passed_; }
    int failed() const { return failed_; }
    int stopped() const { return stopped_; }
    bool running() const { return running_; }

    // The panel's run began or ended (its Start and Stop).
    void setRunning(bool running);
    void take(const StationEvent &event);
    void reflashView();

    QPushButton *startButton() const { return start_; }
    QPushButton *stopButton() const { return stop_; }

signals:
    void startWanted();
    void stopWanted();

private:
    QString stateText() const;
    void showCounts();

    const QString serial_;
    const QString path_;
    Texts texts_;
    State state_ = State::Idle;
    State verdict_state_ = State::Idle;  // the last chip's, until the next one
    int step_ = 0;
    QString detail_;  // the step's text, the failed step, why the slot stopped
    QString mac_;
    int passed_ = 0;
    int failed_ = 0;
    int stopped_ = 0;
    QDateTime started_;
    bool running_ = false;

    QLabel *title_;
    QLabel *state_label_;
    QProgressBar *progress_;
    QLabel *mac_label_;
    QLabel *counts_;
    QLabel *verdict_;
    QPushButton *start_;
    QPushButton *stop_;
};
