#include "update_hooks.h"

// Nothing to check against until the self-update exists.
void startVersionCheck(MainDlg &main) { (void)main; }

void openVersionCheckDialog(MainDlg &main) { (void)main; }
