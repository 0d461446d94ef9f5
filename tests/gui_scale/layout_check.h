#pragma once

// What an operator would see as cut off in a window: a control reaching out
// of the widget that holds it, or a caption wider than the room its control
// gives it.

#include <QString>
#include <QStringList>

class QWidget;

// One line per fault, naming the widget by its object name (or class) and
// the figures compared; empty when everything fits.
QStringList layoutFaults(const QWidget &window);
