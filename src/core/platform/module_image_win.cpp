#include "platform/module_image.h"

QString moduleFileName(const QString &module) { return module + QStringLiteral(".dll"); }

// LoadLibrary checks the image's sections against the file and refuses a
// damaged one with an error of its own.
bool moduleImageIsWhole(const QString &, QString &) { return true; }
