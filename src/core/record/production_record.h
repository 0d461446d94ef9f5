#pragma once

#include "fun/bytes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class Project;

// What one download run left behind, for the line's record. Secrets never
// enter it: the triad slots are named, not their contents, and encryption is
// a yes or no.
struct ProductionRecord {
    struct ProgramEntry {
        std::uint32_t address = 0;
        std::uint32_t size = 0;
        std::uint32_t crc32 = 0;
        QString file;  // the program's file name; empty for data a project file held
        bool operator==(const ProgramEntry &) const = default;
    };
    enum class Result { Passed, Failed, Stopped };
    // What reading the chip back found; NotDone when the run did not read it.
    enum class Verify { NotDone, Matches, Differs, CouldNotVerify };
    // What became of the chip's MAC: Used once the chip may have received
    // it, GivenBack when the run ended before that.
    enum class Identity { None, Used, GivenBack };

    QDateTime time;      // UTC, to the millisecond
    QDateTime end_time;  // UTC; when the verdict was reached
    QString station;
    QString tool_version;
    QString programmer_path;
    QString programmer_serial;
    QString programmer_firmware;
    QString chip;
    QString project;
    QString project_sha256;  // of the project file; empty without one
    QString operator_name;
    QString lot;             // lot or work order
    std::vector<ProgramEntry> programs;
    Bytes mac;                     // empty when no MAC was taken
    Identity identity = Identity::None;
    std::vector<int> triad_slots;  // numbered from 1
    bool encrypted = false;
    int mode = 0;
    Result result = Result::Failed;
    QString failed_step;  // empty for a passed run
    Verify verify = Verify::NotDone;
    qint64 duration_ms = 0;

    bool operator==(const ProductionRecord &) const = default;

    // The project's part: chip, name, programs, triad slots, encryption and mode.
    void takeProject(const Project &project);

    static QString resultText(Result result);
    static std::optional<Result> resultOf(const QString &text);
    static QString verifyText(Verify verify);  // "" for NotDone
    static Verify verifyOf(const QString &text);
    static QString identityText(Identity identity);  // "" for None
    static Identity identityOf(const QString &text);
};
