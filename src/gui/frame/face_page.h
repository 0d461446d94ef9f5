#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

// A page of the main window's central area. The child face calls these in
// the running view's order: settings first, then the view, then refreshes
// after every language switch.
class FacePage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Reads the page's settings from the interface settings.
    virtual void initFaceConfig() {}
    // Builds the view; first is true on the first call only.
    virtual void initFaceView(bool first) { (void)first; }
    // Sets every text again from the catalogue.
    virtual void reflashFaceView() {}
    // Loads a project file named outside the page's own commands (the File
    // menu's recent list); false when the page took nothing.
    virtual bool openProjectFile(const QString &path)
    {
        (void)path;
        return false;
    }
    // A file dragged over the window at a point on the screen: whether the
    // page takes it there, and taking it (dropFile checks again).
    virtual bool acceptsFileDrop(const QString &path, const QPoint &global_pos) const
    {
        (void)path;
        (void)global_pos;
        return false;
    }
    virtual void dropFile(const QString &path, const QPoint &global_pos)
    {
        (void)path;
        (void)global_pos;
    }
};
