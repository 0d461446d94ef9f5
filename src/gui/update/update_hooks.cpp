/*
 * Starts a version check through the window's one MainUpdate, either directly or from a dialog.
 */
#include "frame/update_hooks.h"

#include "update/main_update.h"
#include "update/version_update_dlg.h"

void startVersionCheck(MainDlg &main)
{
    MainUpdate::of(main).selfUpdate().startCheckUpdate();
}

void openVersionCheckDialog(MainDlg &main)
{
    (new versionUpdateDlg(MainUpdate::of(main)))->showAndCheck();
}
