/*
 * Helpers for drag and drop handlers, covering the dropped path, the event position under Qt 5 and
 * 6, and the drop action.
 */
#include "dropped_file.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QString droppedLocalFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return QString();
    const QString path = urls.front().toLocalFile();
    // isFile is false for a folder and for a path that does not exist.
    return QFileInfo(path).isFile() ? path : QString();
}

QPoint dropEventPos(const QDropEvent &event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return event.position().toPoint();
#else
    return event.pos();
#endif
}

bool acceptAsCopy(QDropEvent &event)
{
    if (!(event.possibleActions() & Qt::CopyAction)) {
        event.ignore();
        return false;
    }
    // Set explicitly, because the action the source proposes can be a move.
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}
