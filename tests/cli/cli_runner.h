#pragma once

// Runs vkr38xx-cli and kestrel-sim as processes in a scratch working directory.

#include "support/running_cli.h"
#include "support/test_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CliRun {
    int status = -1;
    QString out;
    QString err;
    QByteArray out_bytes;  // standard output as it came, for binary output

    // The JSON objects printed one per line.
    std::vector<nlohmann::ordered_json> objects() const
    {
        std::vector<nlohmann::ordered_json> list;
        // A line that is not JSON becomes a discarded value instead of an exception, so it keeps
        // its place in the list.
        for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            list.push_back(nlohmann::ordered_json::parse(line.toStdString(), nullptr, false));
        return list;
    }
};

// A program of a test project: the file, written with bytes, at address.
struct ProjectProgram {
    QString file;
    QByteArray bytes;
    int address = 0;
};

// A chip-only JSON project on the 256K chip whose MAC counts up per chip.
struct LineProject {
    std::string name = "Line 7";
    std::vector<ProjectProgram> programs;
    std::vector<int> mac{0xA0, 1, 2, 3, 4, 0x10};  // the first chip's
    nlohmann::ordered_json more = nlohmann::ordered_json::object();  // further project keys, before the mode
    int mode = 2;
    int indent = -1;  // as nlohmann's dump: -1 writes one line
    QString file = QStringLiteral("p.json");
};

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString &name) const { return dir_.filePath(name); }

    // A failed ASSERT here leaves only this helper, and the test goes on. The file is closed as f
    // goes out of scope, so a process started afterwards reads the whole content.
    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // The project's program files and the project itself; the project's path.
    QString writeLineProject(const LineProject &project) const
    {
        using Json = nlohmann::ordered_json;
        Json files = Json::array();
        for (const ProjectProgram &program : project.programs) {
            writeFile(program.file, program.bytes);
            files.push_back(Json::array({program.address, program.file.toStdString()}));
        }
        Json content = {{"name", project.name},
                        {"program", {{"er_full", false}, {"file", files}}},
                        {"mac", {{"select", true}, {"enable", true}, {"area", 1}, {"addr", 256}, {"len", 6}, {"data", project.mac},
                                 {"add", true}, {"sidx", 4}, {"eidx", 5}, {"step", 1}}}};
        for (auto more = project.more.begin(); more != project.more.end(); ++more)
            content[more.key()] = more.value();
        content["mode"] = project.mode;
        Json file = Json::object();
        file["cur_chip"] = "VKR386x/VKR381x 256K";
        file["project"] = content;
        writeFile(project.file, QByteArray::fromStdString(file.dump(project.indent)));
        return path(project.file);
    }

    QByteArray projectBytes() const
    {
        QFile f(path(QStringLiteral("p.json")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The --record arguments of the line's database: here an SQLite file
    // beside the project.
    virtual QStringList record() const { return {QStringLiteral("--record"), path(QStringLiteral("line.db"))}; }

    // The records of the line's database as records export prints them.
    nlohmann::ordered_json exported(const QStringList &extra = {}) const
    {
        const CliRun run = cli(QStringList{QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("export")}
                               + record() + extra);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return run.status == 0 ? run.objects().at(0)["data"]["records"] : nlohmann::ordered_json::array();
    }

    // Runs the tool without its USB backend: programmers come only from
    // --simulator and --link.
    CliRun cli(const QStringList &args, const QByteArray &input = {}) const
    {
        ProcessOptions options;
        options.working_dir = dir_.path();
        options.input = input;
        // Never a programmer that happens to be plugged into the test machine.
        const ProcessRun run = runProcess(QStringLiteral(VKR_CLI_PATH), QStringList{QStringLiteral("--no-usb")} + args, options);
        if (!run.finished)
            return {};
        return {run.status, QString::fromUtf8(run.out), QString::fromUtf8(run.err), run.out};
    }

    // A kestrel-sim serving one programmer on a socket in the scratch directory.
    QString startSim(const QStringList &extra = {})
    {
        const QString socket = path(QStringLiteral("sim%1.sock").arg(sims_.size()));
        auto p = std::make_unique<TestProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(KESTREL_SIM_PATH), QStringList{QStringLiteral("--socket"), socket,
                                                               QStringLiteral("--report-delay"), QStringLiteral("0")}
                                                       + extra);
        EXPECT_TRUE(p->waitForStarted(5000));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!QFile::exists(socket) && std::chrono::steady_clock::now() < until)
            QThread::msleep(5);
        EXPECT_TRUE(QFile::exists(socket));
        sims_.push_back(std::move(p));
        return socket;
    }

    void TearDown() override
    {
        for (auto &p : sims_) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
        }
    }

    // An Intel HEX file with data at address, 16 bytes per record.
    static QByteArray intelHex(std::uint32_t address, const QByteArray &data)
    {
        // The checksum makes all bytes of a record sum to 0 modulo 256: the end record 00 00 00 01
        // gets FF, giving :00000001FF. Only 16 address bits are written, so the data has to end
        // within the first 64 KiB.
        const auto record = [](int kind, std::uint32_t at, const QByteArray &bytes) {
            QByteArray body;
            body.append(char(bytes.size()));
            body.append(char((at >> 8) & 0xFF));
            body.append(char(at & 0xFF));
            body.append(char(kind));
            body.append(bytes);
            int sum = 0;
            for (char c : body)
                sum += static_cast<unsigned char>(c);
            body.append(char((-sum) & 0xFF));
            return ":" + body.toHex().toUpper() + "\n";
        };
        QByteArray text;
        for (qsizetype i = 0; i < data.size(); i += 16)
            text += record(0, address + std::uint32_t(i), data.mid(i, 16));
        return text + record(1, 0, {});
    }

    static QByteArray pattern(int size, int seed)
    {
        QByteArray bytes(size, 0);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + seed) & 0xFF);
        return bytes;
    }

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<TestProcess>> sims_;
};

