/*
 * Runs the offline triad controller against a simulated programmer and checks what it logs, asks,
 * stores and reports. The data comes from numbered triads, which are written to a temporary file
 * or preset in the simulated store. An action runs to its end before the recording window, a
 * snapshot of the store and the kept result are compared. The count of sent reports shows which
 * refusals come before the programmer is contacted, and several tests check that secrets stay out
 * of the log and the results.
 */
#include "ops_bench.h"

#include "chip/offline_triad.h"
#include "chip/offline_triad_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Json = nlohmann::ordered_json;

// The base class is built first and destroyed last, so the facade, monitor, log, language and
// window handed to ctrl outlive it. ctrl is also declared after dir, so it is gone before the
// temporary directory is removed.
struct OfflineTriadBench : OpsBench {
    explicit OfflineTriadBench(sim::SimOptions options = {}) : OpsBench(std::move(options)) {}
    // Waits for the action to finish, so the caller can read the log, the store and the result
    // right after it. Actions that are refused at once go through here as well.
    template <typename F>
    void run(F action)
    {
        action(ctrl);
        ctrl.wait();
        EXPECT_FALSE(ctrl.isBusy());
    }
    // The file is opened without text translation, so \r and \n reach the disk as given. QFile
    // flushes and closes when it leaves scope, before the caller can use the path.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The outcome the last action kept; a failed expectation without one.
    OperationResult result() const
    {
        const std::optional<OperationResult> last = ctrl.lastResult();
        EXPECT_TRUE(last.has_value());
        return last.value_or(OperationResult{});
    }

    QTemporaryDir dir;
    OfflineTriad ctrl{kestrel, monitor, log, language, view};
};

// Triad n: MAC 6 bytes, product id 4, secret 16, all told apart by n.
Bytes triad(int n)
{
    // Each byte is reduced modulo 256: byte 10 of triad 0 is 70 + 128 = 198, or 0xC6, and byte 0
    // of triad 9 is 279 - 256 = 23. Numbers that differ by a multiple of 256 therefore give equal
    // triads.
    Bytes t(TRIAD_SIZE);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<std::uint8_t>(n * 31 + i * 7 + (i >= 10 ? 0x80 : 0));
    return t;
}

// Returns count bytes as digits without blanks. The ranges follow the triad layout: 0 and 6 for
// the MAC, 6 and 4 for the product id, 10 and 16 for the secret. from + count must not pass the
// end of bytes, as the iterators are not checked.
QString hex(const Bytes &bytes, std::size_t from, std::size_t count)
{
    return spacedHex(Bytes(bytes.begin() + from, bytes.begin() + from + count)).remove(QLatin1Char(' '));
}

// Writes triads 0 to count - 1, one per line, so triads(0, count) is the list to expect once such
// a file is stored.
QByteArray triadFile(int count)
{
    QByteArray text;
    for (int n = 0; n < count; ++n)
        text += hex(triad(n), 0, TRIAD_SIZE).toLatin1() + "\n";
    return text;
}

std::vector<Bytes> triads(int from, int count)
{
    std::vector<Bytes> list;
    for (int n = from; n < from + count; ++n)
        list.push_back(triad(n));
    return list;
}

// Both iterators must come from the same snapshot, so it is held in a local until the list has
// been copied.
std::vector<Bytes> stored(const OpsBench &bench)
{
    const sim::SimState s = bench.state();
    return {s.triads.triads().begin(), s.triads.triads().end()};
}

TEST(OfflineTriad, ReadShowsCountsAndMasksTheFirstSecret)
{
    OfflineTriadBench bench;
    bench.run([](OfflineTriad &t) { t.read(); });
    EXPECT_EQ(bench.view.logLines().mid(2),
              (QStringList{": => Supports the maximum number of storage: 1000", ": => Have storage number: 0",
                           ": => Downloads allowed: 1000"}));
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"max", 1000}, {"have", 0}, {"allowed", 1000}}));

    bench.prog.edit([](sim::SimState &s) { s.triads.preset(triads(0, 3)); });
    bench.run([](OfflineTriad &t) { t.read(); });
    // The first read left five log lines, so the second one starts at index 5. It logs five for
    // the counts again and three more for the first triad, which an empty store does not get: 8 in
    // all.
    const QStringList lines = bench.view.logLines().mid(5);
    ASSERT_EQ(lines.size(), 8) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[3], QStringLiteral(": => Have storage number: 3"));
    EXPECT_EQ(lines[5], QStringLiteral("2. Read the configuration information of the first triad"));
    // The ten bytes of MAC and product id stay readable as 20 digits; the 16 secret bytes show as
    // 32 asterisks.
    EXPECT_EQ(lines.last(), QStringLiteral(": => ") + hex(triad(0), 0, 10) + QString(32, QLatin1Char('*')));
    EXPECT_FALSE(bench.view.everything().contains(hex(triad(0), 10, 16)));
    const OperationResult result = bench.result();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.data["have"], 3);
    EXPECT_EQ(result.data["first_triad"], (Json{{"mac", hex(triad(0), 0, 6).toStdString()},
                                                {"product_id", hex(triad(0), 6, 4).toStdString()}}));
    // The secret must be missing from the whole result and not just from first_triad, so the
    // dumped text is searched.
    EXPECT_EQ(QString::fromStdString(result.data.dump()).indexOf(hex(triad(0), 10, 16)), -1);
}

TEST(OfflineTriad, DeleteAsksTwiceAndErasesOnlyWhenAsked)
{
    // answers holds one reply per question. A first No ends the action, a first Yes deletes, and
    // the second reply decides only whether the storage area is erased as well.
    const struct {
        std::vector<bool> answers;
        bool deleted;
        bool erase_step;
    } cases[] = {
        {{false}, false, false},
        {{true, false}, true, false},
        {{true, true}, true, true},
    };
    for (const auto &c : cases) {
        OfflineTriadBench bench;
        bench.prog.edit([](sim::SimState &s) { s.triads.preset(triads(0, 4)); });
        for (bool answer : c.answers)
            bench.view.answerNext(answer);
        bench.run([](OfflineTriad &t) { t.deleteAll(); });
        const auto messages = bench.view.messages();
        ASSERT_EQ(messages.size(), c.answers.size());
        EXPECT_EQ(messages[0].title, QStringLiteral("Delete all"));
        if (messages.size() > 1) {
            EXPECT_EQ(messages[1].title, QStringLiteral("Erases the triad data storage area in the KESTREL"));
            EXPECT_EQ(RecordingView::plainText(messages[1].informative),
                      QStringLiteral("Erasing the storage area takes a long time, so wait patiently!"));
        }
        EXPECT_EQ(stored(bench).empty(), c.deleted);
        const QString log = bench.view.logText();
        EXPECT_EQ(log.contains(QStringLiteral("1. Delete all triad configuration information stored in KESTREL")),
                  c.deleted);
        EXPECT_EQ(log.contains(QStringLiteral("2. Erases the triad data storage area in the KESTREL")), c.erase_step);
        EXPECT_EQ(log.contains(QStringLiteral("Please wait patiently ...")), c.erase_step);
        // deleted converts to 0 or 1 here. Each step that ran logs one success line, so the three
        // cases expect 0, 1 and 2.
        EXPECT_EQ(bench.view.logLines().filter(QStringLiteral("Success!")).size(), c.erase_step ? 2 : c.deleted);
        // Read straight from the controller, because result() fails the test when there is no
        // outcome, and a first No leaves none.
        const std::optional<OperationResult> result = bench.ctrl.lastResult();
        ASSERT_EQ(result.has_value(), c.deleted);
        if (result) {
            EXPECT_TRUE(result->ok);
            EXPECT_EQ(result->data, (Json{{"erase", c.erase_step}}));
        }
    }
}

TEST(OfflineTriad, DownloadStoresEveryTriadOfAMixedFile)
{
    OfflineTriadBench bench;
    const QString fields = hex(triad(2), 0, 6) + "," + hex(triad(2), 6, 4) + "," + hex(triad(2), 10, 16);
    // The lines end in \r\n, a lone \r or \n, with an empty line and one of blanks between them.
    // The triads stand in the order 0, 1, 3, 2, so the store has to follow the order of the file.
    const QString path = bench.writeFile(
        "triads.txt", (hex(triad(0), 0, TRIAD_SIZE) + "\r\n\r\n" + spacedHex(triad(1)) + "\r"
                       + spacedHex(triad(3)).replace(' ', ',') + "\n  \n" + fields.toLower() + "\n")
                          .toLatin1());
    bench.run([&](OfflineTriad &t) { t.download(path); });
    EXPECT_EQ(stored(bench), (std::vector<Bytes>{triad(0), triad(1), triad(3), triad(2)}));
    const QStringList lines = bench.view.logLines();
    EXPECT_EQ(lines[0], QStringLiteral("1. Load triad configuration information from a file"));
    EXPECT_EQ(lines[1], QStringLiteral(": => The number of triads: 4"));
    EXPECT_EQ(lines.last().left(14), QStringLiteral(": => Success! "));
    EXPECT_TRUE(lines.contains(QStringLiteral("3. Download triad data to KESTREL storage")));
    EXPECT_EQ(bench.view.progress().back(), std::make_pair(4, 4));
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data,
              (Json{{"file_triads", 4}, {"max", 1000}, {"have", 0}, {"allowed", 1000}, {"sent", 4}}));
    // Triad 2 stands in the file in lower case, so the search has to ignore case to find its
    // secret in either form.
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(bench.view.everything().contains(hex(triad(n), 10, 16), Qt::CaseInsensitive)) << n;
}

TEST(OfflineTriad, AnInvalidLineStopsTheLoadBeforeTheStoreIsTouched)
{
    const QString good = hex(triad(0), 0, TRIAD_SIZE);
    const struct {
        const char *what;
        QString line;
    } cases[] = {
        {"50 digits", good.left(50)},
        {"54 digits", good + "00"},
        {"0x prefix", "0x" + good},
        {"tab separated comment", good + "\tfirst"},
    };
    for (const auto &c : cases) {
        OfflineTriadBench bench;
        // One good line and two empty ones come first, which puts the bad line at 4. The good line
        // after it must not be loaded either.
        const QString path = bench.writeFile("bad.ini", (good + "\n\n\n" + c.line + "\n" + good + "\n").toLatin1());
        bench.run([&](OfflineTriad &t) { t.download(path); });
        const QStringList lines = bench.view.logLines();
        ASSERT_EQ(lines.size(), 4) << c.what;
        EXPECT_EQ(lines[1], QStringLiteral(": => Error line: 4")) << c.what;
        EXPECT_EQ(lines[2], QStringLiteral(": => Wrong data: ") + maskTriadLine(c.line)) << c.what;
        // Digit 20 is where the secret of a valid line starts. Its digits must be masked even when
        // the line does not parse, since the wrong data is shown in the log.
        EXPECT_FALSE(lines[2].contains(good.mid(20, 8))) << c.what;
        EXPECT_TRUE(lines[3].startsWith(QStringLiteral(": => Failure!"))) << c.what;
        EXPECT_EQ(bench.view.openedFiles(), QStringList{path}) << c.what;
        // No report at all means that the file is parsed before the programmer is spoken to, so a
        // bad line cannot leave the triads above it stored.
        EXPECT_EQ(bench.reports_sent, 0) << c.what;
        EXPECT_FALSE(bench.result().ok) << c.what;
        EXPECT_EQ(bench.result().data, (Json{{"error_line", 4}})) << c.what;
    }
}

TEST(OfflineTriad, FileWithoutTriadsOrNotAFile)
{
    OfflineTriadBench bench;
    const QString blank = bench.writeFile("blank.txt", "\n  \r\n\t\n");
    bench.run([&](OfflineTriad &t) { t.download(blank); });
    EXPECT_EQ(bench.view.logLines()[1], QStringLiteral(": => The triad data information was not resolved"));
    EXPECT_TRUE(bench.view.logLines()[2].startsWith(QStringLiteral(": => Failure!")));
    EXPECT_FALSE(bench.result().ok);

    // A directory of that name is no triad file.
    QDir(bench.dir.path()).mkdir("folder.txt");
    bench.run([&](OfflineTriad &t) { t.download(bench.dir.filePath("folder.txt")); });
    ASSERT_EQ(bench.view.messages().size(), 1u);
    EXPECT_TRUE(RecordingView::plainText(bench.view.messages()[0].text).contains("does not exist"));
    EXPECT_EQ(bench.reports_sent, 0);
}

TEST(OfflineTriad, FileOverTheSizeBoundIsRefusedBeforeItIsRead)
{
    OfflineTriadBench bench;
    const QString huge = bench.writeFile("huge.txt", triadFile(1));
    // One byte past the bound is enough. The expected message is the one for a file that cannot be
    // opened and not an error line, as the content is not parsed.
    ASSERT_TRUE(QFile::resize(huge, TRIAD_FILE_MAX_SIZE + 1));
    bench.run([&](OfflineTriad &t) { t.download(huge); });
    ASSERT_GE(bench.view.logLines().size(), 3u);
    EXPECT_EQ(bench.view.logLines()[1], QStringLiteral(": => Failed to open file!"));
    EXPECT_TRUE(bench.view.logLines()[2].startsWith(QStringLiteral(": => Failure!")));
    EXPECT_FALSE(bench.result().ok);
    EXPECT_EQ(bench.reports_sent, 0);
}

TEST(OfflineTriad, StoreLimits)
{
    // Row one has 100 - 95 = 5 free places for 10 triads: five are sent, five are left out and the
    // result is not ok. Row two has no free place, so the download step is not reached. Row three
    // fits completely.
    const struct {
        std::uint32_t max;
        int held;
        int in_file;
        int stored_after;
        const char *note;
        bool ok;
    } cases[] = {
        // Five of the file's triads found no room: the load is not done.
        {100, 95, 10, 100,
         "The number of triad data sets exceeds the allowed download number, download the allowed data until!", false},
        // Nothing can be stored: the download fails though no step's result line says so.
        {100, 100, 10, 100, "Storage triad configuration information is full, cannot continue downloading!", false},
        {100, 0, 10, 10, nullptr, true},
    };
    for (const auto &c : cases) {
        sim::SimOptions options;
        options.triad_max = c.max;
        OfflineTriadBench bench(options);
        bench.prog.edit([&](sim::SimState &s) { s.triads.preset(triads(1000, c.held)); });
        const QString path = bench.writeFile("t.txt", triadFile(c.in_file));
        bench.run([&](OfflineTriad &t) { t.download(path); });
        const std::vector<Bytes> now = stored(bench);
        ASSERT_EQ(now.size(), static_cast<std::size_t>(c.stored_after)) << c.held;
        // The file's first triads follow the ones already held.
        const std::vector<Bytes> added(now.begin() + c.held, now.end());
        EXPECT_EQ(added, triads(0, c.stored_after - c.held)) << c.held;
        const QStringList lines = bench.view.logLines();
        if (c.note) {
            EXPECT_TRUE(lines.contains(QStringLiteral(": => ") + c.note)) << c.held;
        }
        EXPECT_EQ(lines.contains(QStringLiteral("3. Download triad data to KESTREL storage")),
                  c.stored_after > c.held)
            << c.held;
        const OperationResult result = bench.result();
        EXPECT_EQ(result.ok, c.ok) << c.held;
        EXPECT_EQ(result.data["file_triads"], c.in_file) << c.held;
        // value() gives 0 when the key is absent, so a result without "sent" passes where nothing
        // was stored.
        EXPECT_EQ(result.data.value("sent", 0), c.stored_after - c.held) << c.held;
        // Row one leaves out 10 - (100 - 95) = 5. Row two expects 0 although none of its triads
        // were stored, because left-out triads are reported only when some were sent.
        const int left_out = c.stored_after > c.held ? c.in_file - (c.stored_after - c.held) : 0;
        EXPECT_EQ(result.data.value("not_stored", 0), left_out) << c.held;
        // With nothing left out the line must be missing; a line that shows 0 would fail here.
        EXPECT_EQ(lines.contains(QStringLiteral(": => Triads not stored: %1").arg(left_out)), left_out > 0) << c.held;
    }
}

TEST(OfflineTriad, RepeatedIdentityIsRefusedWhereItCanBeSeen)
{
    Bytes same_mac = triad(7);
    // Only the MAC comes from triad 2; product id and secret stay those of triad 7. The MAC alone
    // must therefore be enough to count as a repeat.
    std::copy_n(triad(2).begin(), TRIAD_MAC_SIZE, same_mac.begin());
    const QByteArray repeated = triadFile(3) + hex(same_mac, 0, TRIAD_SIZE).toLatin1() + "\n";
    const struct {
        const char *what;
        std::vector<Bytes> held;
        QByteArray file;
        const char *line;  // the log line that says why, or warns
        bool ok;
    } cases[] = {
        {"the file repeats a MAC", {}, repeated, "The file repeats a triad MAC", false},
        {"the store's next triad is in the file", {triad(1)}, triadFile(3), "already stored in KESTREL", false},
        // Only the next stored triad can be read back: the others are warned about.
        {"older triads cannot be compared", {triad(10), triad(11)}, triadFile(3), "cannot all be read back", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OfflineTriadBench bench;
        bench.prog.edit([&](sim::SimState &s) { s.triads.preset(c.held); });
        const QString path = bench.writeFile("t.txt", c.file);
        bench.run([&](OfflineTriad &t) { t.download(path); });
        EXPECT_EQ(bench.result().ok, c.ok);
        EXPECT_EQ(bench.view.logLines().filter(QLatin1String(c.line)).size(), 1) << bench.view.logText().toStdString();
        // A refusal leaves the number of stored triads unchanged, even though some triads of the
        // file were new. The accepted file adds its three.
        EXPECT_EQ(stored(bench).size(), c.held.size() + (c.ok ? 3 : 0));
    }
}

TEST(OfflineTriad, FailedTransferEndsWithOneFailureLine)
{
    OfflineTriadBench bench;
    // The fault lets two triad commands pass and fails the third, so the error arrives after the
    // heading of the third step has been logged.
    sim::SimFault fault;
    fault.kind = sim::SimFault::Kind::FailCommand;
    fault.code = KST_TRIAD_CTRL_CMD;
    fault.occurrence = 3;  // counts, prepare, then the first batch
    bench.prog.addFault(fault);
    const QString path = bench.writeFile("t.txt", triadFile(5));
    bench.run([&](OfflineTriad &t) { t.download(path); });
    const QStringList lines = bench.view.logLines();
    // The heading stands directly before the last line, which shows that exactly one line follows
    // it.
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("3. Download triad data to KESTREL storage"));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral(": => Failure!")));
    EXPECT_TRUE(stored(bench).empty());
    EXPECT_FALSE(bench.result().ok);
}

TEST(OfflineTriad, DownloadNeedsAnExistingFile)
{
    OfflineTriadBench bench;
    bench.run([](OfflineTriad &t) { t.download(QString()); });
    // Both calls are refused with a message box, which is why the log stays empty. The result
    // checked at the end belongs to this second call.
    bench.run([&](OfflineTriad &t) { t.download(bench.dir.filePath("gone.txt")); });
    const auto messages = bench.view.messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto &m : messages) {
        EXPECT_EQ(m.title, QStringLiteral("Download triad data to KESTREL storage"));
        EXPECT_EQ(m.mode, MessageMode::Ok);
        EXPECT_EQ(m.icon, MessageIcon::Warning);
    }
    EXPECT_TRUE(RecordingView::plainText(messages[0].text).startsWith("The triad configuration file is not loaded"));
    EXPECT_TRUE(RecordingView::plainText(messages[1].text).startsWith("The triad configuration file does not exist"));
    // Only the missing file is forgotten by the window.
    EXPECT_EQ(bench.view.triadFiles(), QStringList{QString()});
    EXPECT_TRUE(bench.view.logLines().isEmpty());
    EXPECT_EQ(bench.reports_sent, 0);
    // Refused before any action: a failure without data.
    EXPECT_FALSE(bench.result().ok);
    EXPECT_TRUE(bench.result().data.empty());
}

TEST(OfflineTriad, LoadFileStartsBesideTheCurrentFile)
{
    OfflineTriadBench bench;
    const QString current = bench.writeFile("old.txt", "");
    const QString chosen = bench.dir.filePath("new.ini");
    bench.view.setNextFileName(chosen);
    // Called directly and not through run(), as choosing a file starts no action that has to be
    // waited for.
    bench.ctrl.loadFile(current);
    ASSERT_EQ(bench.view.fileDialogs().size(), 1u);
    EXPECT_EQ(bench.view.fileDialogs()[0][0], QStringLiteral("Load"));
    // The dialog gets the directory of the current file, while the path remembered afterwards is
    // the chosen file in full.
    EXPECT_EQ(bench.view.fileDialogs()[0][1], QDir(bench.dir.path()).absolutePath());
    EXPECT_EQ(bench.view.triadFiles(), QStringList{chosen});
    EXPECT_EQ(bench.view.getTempPathDir(), chosen);

    // Without a current file the dialog opens in the last-used directory; cancel changes nothing.
    bench.view.saveTempPathDir(QStringLiteral("/some/where"));
    // No file name is queued for this second dialog, so it counts as cancelled and the list of
    // recorded files keeps its one entry.
    bench.ctrl.loadFile(QString());
    EXPECT_EQ(bench.view.fileDialogs()[1][1], QStringLiteral("/some/where"));
    EXPECT_EQ(bench.view.triadFiles().size(), 1);
}

}  // namespace
