#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <optional>

class QLineEdit;
class QPoint;
class QScreen;
class ResControl;

// Helpers of the window that need the toolkit: icons, screens, the tab style.
// Interface thread only.
namespace window_helpers {

// The icon of a resource key; a null icon for an unknown key, an empty one
// for a missing file.
QIcon resIcon(const ResControl &res, const QString &key);
QPixmap resPixmap(const ResControl &res, const QString &key);
QImage resImage(const ResControl &res, const QString &key);

// The application style's standard icon with that QStyle::StandardPixmap
// number; an empty icon for a number the style does not know.
QIcon getStyleIcon(int number);

// The geometry, among screens, of the one that holds the point; none when
// no screen does.
std::optional<QRect> screenRectAt(const QList<QRect> &screens, const QPoint &point);
// The screen under the cursor, or none.
QScreen *getCurrentScreen();
std::optional<QRect> getCurrentScreenRect();
// The display scale in percent of a logical DPI (96 -> 100 ... 192 -> 200);
// 100 for any other DPI.
int scalePercentOfDpi(double dpi);
// The scale of the screen under the cursor; 100 without one.
int getCurrentScreenPercent();

// The main window's geometry on a screen: 60 % of it, centred.
QRect centredGeometry(const QRect &screen);
// The main window's geometry on the screen under the cursor; none when the
// cursor is on no screen (the designed size then serves).
std::optional<QRect> mainWindowGeometry(const QList<QRect> &screens, const QPoint &cursor);

// The style sheet of the chip download window's tabs.
const QString &getMyTabWidgetContent();

// The window's fonts name families a system may lack ("Times New Roman",
// "新宋体"): each missing one is matched to an installed family once, and
// every later font of that name takes it without being matched again.
void substituteMissingFontFamilies();

// Loads the glyph engines of fonts before a view needs them, the fallbacks
// of Chinese text included: a font is loaded once per process, so the cost
// can be paid while the window waits instead of while it builds a view.
void loadFontsAhead(const QList<QFont> &fonts);

// A number field at least as wide as its longest number of its widest
// digits, so that a value typed in full shows in full.
void fitFieldToLength(QLineEdit *field);

}  // namespace window_helpers
