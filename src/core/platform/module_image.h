#pragma once

#include <QString>

// The file of a module as the system's loader names it: "lib" NAME ".so"
// here, NAME ".dll" on Windows.
QString moduleFileName(const QString &module);

// Whether a module file holds every part its own header says it has. A file
// cut short (an interrupted copy, a full disk while installing) would fault
// the process when the loader maps it, instead of failing to load; why names
// what is missing.
bool moduleImageIsWhole(const QString &file, QString &why);
