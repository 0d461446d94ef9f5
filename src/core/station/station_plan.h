#pragma once

#include <QStringList>

class LanguageControl;
class Project;

// The steps each chip of the project goes through, in the order its download
// run takes them; the programmer's store is written only when it does not
// hold the project yet.
QStringList plannedSteps(const Project &project, bool verify, const LanguageControl &language);
