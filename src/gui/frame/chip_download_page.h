#pragma once

class FacePage;
class MainDlg;
class QWidget;

// The chip download window: page 0 of the central area.
FacePage *createChipDownloadPage(MainDlg &main, QWidget *parent);
