#pragma once

class QWidget;

// Screen-reader names for a face built in code. Interface thread only.
namespace accessible_names {

// Gives each control under root that takes focus by Tab and shows no caption
// of its own (a field, a list, a tree, a tab bar) the accessible name of the
// caption that labels it: the label laid out just before it (which also
// becomes its buddy), else the title of the nearest group box, tab page or
// window holding it. A tab bar is named by its visible tabs. Buttons and check
// boxes keep their own text, which the toolkit reads as it changes. Call
// again after every language switch; a control named otherwise is left as
// it is.
void nameControlsFromCaptions(QWidget *root);

} // namespace accessible_names
