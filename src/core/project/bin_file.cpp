#include "project/bin_file.h"

#include <QFile>
#include <QFileInfo>

BinLoad BinFile::loadFile(const QString &path, std::int64_t max_size)
{
    BinLoad load;
    // Only regular files: a FIFO would block and a device never ends.
    if (!QFileInfo(path).isFile())
        return load;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > max_size)
        return load;
    // Read one byte more than allowed so that a file that grew meanwhile is
    // still refused without reading it all.
    const QByteArray bytes = file.read(max_size + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > max_size)
        return load;
    load.ok = true;
    load.size = bytes.size();
    load.data.assign(bytes.begin(), bytes.end());
    return load;
}
