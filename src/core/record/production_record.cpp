/*
 * Fills the project's part of a record and turns its enums into the words that the database and
 * other readers see, and back. Each reverse conversion runs the forward one over its candidates
 * and compares, so a word is spelled in one place only and the two directions cannot drift apart.
 */
#include "record/production_record.h"

#include "project/project.h"

void ProductionRecord::takeProject(const Project &project)
{
    chip = project.chip_name;
    this->project = project.name.getName();
    // Both lists are emptied before they are filled, so a record used for a second project keeps
    // nothing of the first.
    programs.clear();
    for (const Program &program : project.program.pg())
        programs.push_back({static_cast<std::uint32_t>(program.addr()), static_cast<std::uint32_t>(program.getAlignSize()),
                            program.crc32(), program.name()});
    triad_slots.clear();
    // The project counts slots from 0 and the record from 1: selections at index 0 and 2 are kept
    // as 1 and 3.
    if (project.triad.isSelect() && project.triad.isEnable())
        for (int i = 0; i < TRIAD_MAX_NUM; ++i)
            if (project.triad.getIndexSel(i))
                triad_slots.push_back(i + 1);
    encrypted = project.encrypt.isSelect() && project.encrypt.isEnable();
    mode = project.dld_mode.getMode();
}

QString ProductionRecord::resultText(Result result)
{
    switch (result) {
    case Result::Passed:
        return QStringLiteral("passed");
    case Result::Stopped:
        return QStringLiteral("stopped");
    // Failed shares the final return, so a value outside the enum also reads as failed, never as
    // passed.
    case Result::Failed:
        break;
    }
    return QStringLiteral("failed");
}

std::optional<ProductionRecord::Result> ProductionRecord::resultOf(const QString &text)
{
    for (Result r : {Result::Passed, Result::Failed, Result::Stopped})
        if (resultText(r) == text)
            return r;
    return std::nullopt;
}

QString ProductionRecord::verifyText(Verify verify)
{
    switch (verify) {
    case Verify::Matches:
        return QStringLiteral("matches");
    case Verify::Differs:
        return QStringLiteral("differs");
    case Verify::CouldNotVerify:
        return QStringLiteral("could not verify");
    case Verify::NotDone:
        break;
    }
    return {};
}

ProductionRecord::Verify ProductionRecord::verifyOf(const QString &text)
{
    // NotDone is left out because its word is empty; empty and unknown texts both end at the
    // fallback.
    for (Verify v : {Verify::Matches, Verify::Differs, Verify::CouldNotVerify})
        if (verifyText(v) == text)
            return v;
    return Verify::NotDone;
}

QString ProductionRecord::identityText(Identity identity)
{
    switch (identity) {
    case Identity::Used:
        return QStringLiteral("used");
    case Identity::GivenBack:
        return QStringLiteral("given back");
    case Identity::None:
        break;
    }
    return {};
}

ProductionRecord::Identity ProductionRecord::identityOf(const QString &text)
{
    for (Identity i : {Identity::Used, Identity::GivenBack})
        if (identityText(i) == text)
            return i;
    return Identity::None;
}
