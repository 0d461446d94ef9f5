#include "window_helpers.h"

#include "res/res_control.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>

#include <cmath>

namespace window_helpers {

namespace {
// The resolved path of a key, or none for an unknown key.
std::optional<QString> iconFile(const ResControl &res, const QString &key)
{
    if (!ResControl::getIconName(key))
        return std::nullopt;
    return res.getIconRealPath(key);
}
}  // namespace

QIcon resIcon(const ResControl &res, const QString &key)
{
    const auto path = iconFile(res, key);
    if (!path || !QFileInfo::exists(*path))
        return {};
    return QIcon(*path);
}

QPixmap resPixmap(const ResControl &res, const QString &key)
{
    const auto path = iconFile(res, key);
    return path ? QPixmap(*path) : QPixmap();
}

QImage resImage(const ResControl &res, const QString &key)
{
    const auto path = iconFile(res, key);
    return path ? QImage(*path) : QImage();
}

QIcon getStyleIcon(int number)
{
    if (number < 0 || !QApplication::style())
        return {};
    return QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(number));
}

std::optional<QRect> screenRectAt(const QList<QRect> &screens, const QPoint &point)
{
    for (const QRect &screen : screens)
        if (screen.contains(point))
            return screen;
    return std::nullopt;
}

QScreen *getCurrentScreen()
{
    const QPoint cursor = QCursor::pos();
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().contains(cursor))
            return screen;
    return nullptr;
}

std::optional<QRect> getCurrentScreenRect()
{
    if (QScreen *screen = getCurrentScreen())
        return screen->geometry();
    return std::nullopt;
}

int scalePercentOfDpi(double dpi)
{
    const int whole = static_cast<int>(std::lround(dpi));
    switch (whole) {
    case 120:
        return 125;
    case 144:
        return 150;
    case 168:
        return 175;
    case 192:
        return 200;
    default:
        return 100;
    }
}

int getCurrentScreenPercent()
{
    QScreen *screen = getCurrentScreen();
    return screen ? scalePercentOfDpi(screen->logicalDotsPerInch()) : 100;
}

QRect centredGeometry(const QRect &screen)
{
    const int w = static_cast<int>(screen.width() * 0.6);
    const int h = static_cast<int>(screen.height() * 0.6);
    return {screen.left() + (screen.width() - w) / 2, screen.top() + (screen.height() - h) / 2, w, h};
}

std::optional<QRect> mainWindowGeometry(const QList<QRect> &screens, const QPoint &cursor)
{
    const auto screen = screenRectAt(screens, cursor);
    return screen ? std::optional<QRect>(centredGeometry(*screen)) : std::nullopt;
}

const QString &getMyTabWidgetContent()
{
    static const QString style = QStringLiteral(
        "QTabBar::tab{border-top-left-radius:6px;border-top-right-radius:6px;padding:4px 16px;"
        "background:rgb(220,220,220);color:black;}"
        "QTabBar::tab:selected{background:rgb(120,200,255);color:black;}"
        "QTabBar::tab:hover{background:rgb(0,255,255);color:rgb(0,0,255);}");
    return style;
}

void fitFieldToLength(QLineEdit *field)
{
    const QFontMetrics metrics(field->font());
    const QChar widest = field->echoMode() == QLineEdit::Password
                             ? QChar(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field))
                             : QLatin1Char('8');
    // A line edit's size hint is 17 "x" wide plus its frame and margins.
    const int frame = field->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    field->setMinimumWidth(metrics.horizontalAdvance(QString(field->maxLength(), widest)) + frame);
}

}  // namespace window_helpers
