/*
 * Collects language keys in step order and translates them at the end. The download mode picks the
 * blocks: DLD_CHIP leaves out the programmer's store, DLD_KST leaves out the chip, and other modes
 * list both.
 */
#include "station/station_plan.h"

#include "project/project_param.h"
#include "language/language_ctrl.h"
#include "project/project.h"

QStringList plannedSteps(const Project &project, bool verify, const LanguageControl &language)
{
    // An option adds its step only when it is both selected and enabled.
    const auto on = [](const auto &option) { return option.isSelect() && option.isEnable(); };
    const bool mac = on(project.mac);
    const bool triad = on(project.triad);
    const bool encrypt = on(project.encrypt);
    const int mode = project.dld_mode.getMode();
    QStringList keys{QStringLiteral("start_ck"), QStringLiteral("start_dld")};
    if (mode != DLD_CHIP) {
        // With DLD_KST, a MAC and neither offline nor encryption, the list has 2 + 4 + 1 = 7
        // steps.
        keys << QStringLiteral("dld_kst_ck_pj") << QStringLiteral("kst_pj_erase") << QStringLiteral("dld_pj_tkst")
             << QStringLiteral("dld_kst_ock");
        if (project.offline.isEnable())
            keys << QStringLiteral("set_off_tkst");
        if (mac)
            keys << QStringLiteral("dld_mac_tkst");
        if (encrypt)
            keys << QStringLiteral("dld_encd_tkst");
    }
    if (mode != DLD_KST) {
        keys << QStringLiteral("st_dld_tchip");
        // Only DLD_CHIP can drop this step, when the project has no program.
        if (mode != DLD_CHIP || project.program.isHaveProgram())
            keys << QStringLiteral("dld_pg_tchip");
        if (mac)
            keys << QStringLiteral("dld_mac_tchip");
        if (triad)
            keys << QStringLiteral("dld_triad_tchip");
        if (encrypt)
            keys << QStringLiteral("dld_encrypt_tchip");
        keys << QStringLiteral("dld_tchip_o");
        // Inside the chip block, so verify adds nothing under DLD_KST.
        if (verify)
            keys << QStringLiteral("dld_verify_chip");
    }
    QStringList steps;
    for (const QString &key : keys)
        steps << language.getStr(key);
    return steps;
}
