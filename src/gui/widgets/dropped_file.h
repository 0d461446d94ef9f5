#pragma once

#include <QPoint>
#include <QString>

class QDropEvent;
class QMimeData;

// The one existing local file a drag carries; empty for anything else (no
// files, several, a folder, a remote address, text).
QString droppedLocalFile(const QMimeData *data);

// Where a drag or drop event is, in its widget's coordinates.
QPoint dropEventPos(const QDropEvent &event);

// Accepts a drag or drop event as a copy, so the program it comes from never
// deletes its file; false when that program does not offer a copy.
bool acceptAsCopy(QDropEvent &event);
