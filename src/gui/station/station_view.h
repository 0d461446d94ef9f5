#pragma once

#include "station/station.h"
#include "station/station_event.h"

#include <QMetaType>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class Gol;
class ProductionLine;
class ProjectMacs;
class QGridLayout;
class QLabel;
class QPushButton;
class StationPanel;

Q_DECLARE_METATYPE(StationEvent)

// The window as a line station: one panel per programmer found, each run
// chip after chip by a station of its own (the core's, with the download run
// the window uses), so that each panel starts and stops alone; Start all and
// Stop all for the bench. The panels share the line's database and one MAC
// counter, so no two chips of the bench get one value. The stations' events
// reach the panels queued; nothing here waits for a programmer.
class StationView : public QWidget {
    Q_OBJECT
public:
    struct Source {
        Gol &gol;
        QString database;  // the tool settings' record database; empty: none
        QString station;   // this station's name in the records
        std::function<Project()> project;        // the project every chip gets
        std::function<QString()> project_file;   // where its next MAC is kept; empty: nowhere
        std::function<bool()> verify;            // each programmed chip is read back
        // The bench starts (true) or has ended (false): the window's own use
        // of the programmers waits meanwhile. Optional.
        std::function<void(bool running)> bench_running = {};
        // The project's next MAC once the bench has ended. Optional.
        std::function<void(const Mac &next)> next_mac = {};
    };

    explicit StationView(Source source, QWidget *parent = nullptr);
    ~StationView() override;

    // Looks for programmers on a worker and shows one panel each.
    void findProgrammers();
    void startAll();
    void stopAll();
    void reflashView();

    const std::vector<StationPanel *> &panels() const { return panels_; }

signals:
    void programmersFound(int count);
    // A panel's station has sent its last event.
    void panelEnded(int panel);

private:
    struct Run;
    QString text(const char *key) const;
    void showProgrammers(const std::vector<Station::Programmer> &programmers);
    void start(int panel);
    void stop(int panel);
    void takeEnd(int panel);
    void showNote(const char *key, const QString &value = {});

    Source source_;
    int listener_ = -1;
    std::vector<StationPanel *> panels_;
    std::vector<std::shared_ptr<Run>> runs_;
    // Shared by the panels' stations while any runs.
    std::shared_ptr<const ProductionLine> line_;
    std::shared_ptr<ProjectMacs> macs_;
    const char *note_key_ = nullptr;
    QString note_value_;

    QLabel *note_;
    QPushButton *find_;
    QPushButton *start_all_;
    QPushButton *stop_all_;
    QGridLayout *grid_;
};
