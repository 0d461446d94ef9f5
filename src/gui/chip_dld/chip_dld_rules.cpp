/*
 * Decides things for the download window from plain values, so most of it needs no widget: the
 * look of the run button, the checks of typed numbers, the progress percent and the fate of a
 * dropped file. These functions keep no state between calls; the window passes in what it knows
 * and acts on the answer. Only the tree refresh acts by itself, by calling the tree control it is
 * given.
 */
#include "chip_dld/chip_dld_rules.h"

#include "chip/chip_dld_run.h"
#include "chip_dld/project_tree_control.h"
#include "project/program_file_kind.h"

#include <QFileInfo>
#include <QRegularExpression>

RunButtonLook runButtonLook(bool running, bool hovered)
{
    static const QString RADIUS = QStringLiteral("border-radius: 5px;");
    // The case with both flags has to come first, or the test of running alone would take it and
    // the stop caption would never show.
    if (running && hovered)
        return {"stop_dld", QStringLiteral("color: rgb(255, 255, 255);background-color: rgb(200, 0, 0);") + RADIUS};
    if (running)
        return {"dlding", QStringLiteral("color: rgb(255, 100, 0);background-color: rgb(0, 200, 200);") + RADIUS};
    if (hovered)
        return {"pg_dld", QStringLiteral("color: rgb(0, 180, 0);background-color: rgb(0, 255, 255);") + RADIUS};
    return {"pg_dld", QStringLiteral("color: rgb(0, 0, 255);background-color: rgb(0, 200, 200);") + RADIUS};
}

OfflineTimesEdit checkOfflineTimes(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString stripped = text.trimmed();
    if (stripped.isEmpty())
        return {};
    // The pattern lets only digits through, so a sign such as in "+5" is refused. Digits too long
    // for 64 bits pass the pattern but leave ok false.
    if (digits.match(stripped).hasMatch()) {
        bool ok = false;
        const qulonglong value = stripped.toULongLong(&ok);
        if (ok && value <= OFFLINE_TIMES_MAX)
            return {OfflineTimesEdit::Accept, static_cast<std::uint32_t>(value), {}};
    }
    // One character goes per call, and the field's change signal brings the rest back here: "12ab"
    // becomes "12a", then "12". In the same way 10000000, one above the limit, becomes 1000000.
    return {OfflineTimesEdit::TakeBack, 0, stripped.chopped(1)};
}

std::optional<std::uint32_t> parseHexField(const QString &text)
{
    bool ok = false;
    // Read in base 16 whatever it looks like, so "100" means 256.
    const uint value = text.trimmed().toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<int> parseDecimalField(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

int progressPercent(int maximum, int value)
{
    if (maximum <= 0 || value <= 0)
        return 0;
    // Multiplied in 64 bits, since value * 100 would overflow an int from 21474837 on. The
    // division cuts off, so 2 of 3 gives 66.
    return static_cast<int>(static_cast<long long>(value) * 100 / maximum);
}

void serveTreeRefresh(ProjectTreeControl &tree, int flags, int parameter)
{
    if (flags == nop_reflash)
        return;
    if (flags == reflash_all) {
        tree.resetProjectItemView();
        tree.resetProjectNameView();
        return;
    }
    // The order of the tests is the priority when several bits are set. Only the pg_reflash case
    // uses parameter.
    if (flags & name_reflash)
        tree.resetProjectNameView();
    else if (flags & program_reflash)
        tree.resetProgramView();
    else if (flags & erase_reflash)
        tree.resetEraseView();
    else if (flags & pg_reflash)
        tree.resetIndexProgramView(parameter);
    else if (flags & mac_reflash)
        tree.resetMacView(true);
    else if (flags & triad_reflash)
        tree.resetTriadView(true);
    else if (flags & encrypt_reflash) {
        // Encryption is spread over three views, and all of them are redrawn for the one flag.
        tree.resetEncryptView();
        tree.resetEncryptParamView(true);
        tree.resetEncryptIgnoreView();
    } else if (flags & rst_reflash)
        tree.resetRstView();
    else if (flags & auto_reflash)
        tree.resetAutoView();
    else if (flags & dld_mode_reflash)
        tree.resetDldModeView();
    else if (flags & offline_reflash)
        tree.resetOfflineView(true);
}

FileDrop fileDropOf(const QString &path, const DropPlace &place)
{
    if (place.run_busy || path.isEmpty())
        return FileDrop::refused;
    // Lower case makes "A.INI" count as "ini"; only the part after the last dot is looked at.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("ini"))
        return place.file_mode ? FileDrop::project_file : FileDrop::refused;
    if (suffix == QLatin1String("json"))
        return !place.file_mode ? FileDrop::project_file : FileDrop::refused;
    if (!place.on_tree || place.file_mode || !place.program_room)
        return FileDrop::refused;
    for (const ProgramFileType &type : programFileTypes()) {
        if (type.suffixes.contains(suffix))
            return FileDrop::program_file;
    }
    return FileDrop::refused;
}
