#include "platform/file_writer.h"

#include <QFile>

bool FileWriter::fail(const QString &why)
{
    error_ = why;
    abandon();
    return false;
}

bool FileWriter::write(const QString &path, const void *data, std::size_t size, QString *error, Access access,
                       Existing existing)
{
    FileWriter writer(path, access, existing);
    const bool ok = writer.open() && writer.append(data, size) && writer.commit();
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

bool FileWriter::copy(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    FileWriter out(target);
    const auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!in.open(QIODevice::ReadOnly))
        return failed(in.errorString());
    if (!out.open())
        return failed(out.errorString());
    char chunk[64 * 1024];
    for (;;) {
        const qint64 got = in.read(chunk, sizeof chunk);
        if (got < 0)
            return failed(in.errorString());
        if (got == 0)
            break;
        if (!out.append(chunk, std::size_t(got)))
            return failed(out.errorString());
    }
    return out.commit() || failed(out.errorString());
}
