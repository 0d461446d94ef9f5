#pragma once

class MainDlg;

// The tool's self-update as the frame reaches it.

// Starts the background version check of the running view.
void startVersionCheck(MainDlg &main);
// Opens the manual version check dialog over the main window (Help menu).
void openVersionCheckDialog(MainDlg &main);
