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
        bool operator==(const ProgramEntry &) const = default;
    };
    enum class Result { Passed, Failed, Stopped };

    QDateTime time;  // UTC, to the millisecond
    QString station;
    QString tool_version;
    QString programmer_path;
    QString programmer_serial;
    QString programmer_firmware;
    QString chip;
    QString project;
    std::vector<ProgramEntry> programs;
    Bytes mac;                   // empty when no MAC was written
    std::vector<int> triad_slots;  // numbered from 1
    bool encrypted = false;
    int mode = 0;
    Result result = Result::Failed;
    QString failed_step;  // empty for a passed run
    qint64 duration_ms = 0;

    bool operator==(const ProductionRecord &) const = default;

    // The project's part: chip, name, programs, triad slots, encryption and mode.
    void takeProject(const Project &project);

    static QString resultText(Result result);
    static std::optional<Result> resultOf(const QString &text);
};
