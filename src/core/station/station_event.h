#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// One thing a station reports as it goes. The terminal, the events file, the
// per-programmer logs and the window are all made from these.
struct StationEvent {
    enum class Kind {
        Waiting,         // the slot waits for a chip on its connector
        ChipPresent,     // a chip is there and gets the next sequence number
        Step,            // a step of the chip's run begins
        Progress,        // whole percent of the step in progress
        Verify,          // the read-back's outcome
        Result,          // the chip's verdict, once its record is committed
        Hook,            // the result command has ended
        ChipRemoved,     // the chip has been taken away
        ProgrammerLost,  // the programmer stopped answering
        ProgrammerBack,  // the same programmer answers again on its port
        SlotStopped,     // the slot takes no more chips
        StationStopped,  // the last event of a station
        Line,            // a log line as the terminal shows it; not a stream event
    };

    Kind kind = Kind::Line;
    QDateTime time;  // UTC
    int slot = 0;    // 1, 2, ...; 0 for the station as a whole
    QString serial;
    QString path;
    qint64 chip = 0;  // the chip's sequence number in the station; 0 for none
    int step = 0;
    // The step's heading, a log line, the read-back's outcome, a station
    // fault's cause, or why a slot or the station stopped.
    QString text;
    int percent = 0;
    bool ok = false;  // the read-back matched; the result command exited with 0
    QString verdict;  // "passed", "failed" or "stopped"
    QString failed_step;
    QString mac;          // spaced hex; empty when the chip got none
    int exit_status = 0;  // the result command's; the station's
    QStringList output;   // the result command's first lines

    // The name the events stream gives the kind ("chip_present", ...).
    static QString kindName(Kind kind);
};
