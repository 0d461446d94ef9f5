#include "window_helpers.h"

#include "res/res_control.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace window_helpers {

namespace {

// An icon whose file is read when it is first drawn or measured: the icons
// of menus not opened and rows not shown cost nothing at start.
class FileOnDemandIconEngine : public QIconEngine {
public:
    explicit FileOnDemandIconEngine(QString path) : path_(std::move(path)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QIconEngine *clone() const override { return new FileOnDemandIconEngine(*this); }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
#else
    void virtual_hook(int id, void *data) override
    {
        if (id == QIconEngine::AvailableSizesHook) {
            auto &argument = *static_cast<QIconEngine::AvailableSizesArgument *>(data);
            argument.sizes = icon().availableSizes(argument.mode, argument.state);
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }
#endif

private:
    const QIcon &icon()
    {
        if (!read_)
            read_ = QIcon(path_);
        return *read_;
    }

    QString path_;
    std::optional<QIcon> read_;
};

// The resolved path of a key, or none for an unknown key.
std::optional<QString> iconFile(const ResControl &res, const QString &key)
{
    // The key is checked before its path is resolved, so an unknown key yields no path at all.
    if (!ResControl::getIconName(key))
        return std::nullopt;
    return res.getIconRealPath(key);
}
}  // namespace

QIcon resIcon(const ResControl &res, const QString &key)
{
    const auto path = iconFile(res, key);
    if (!path)
        return {};
    // An icon file holds several images that are all decoded when it is
    // read: each file is read once, when first needed, and its icon shared.
    static QHash<QString, QIcon> made;
    const auto found = made.constFind(*path);
    if (found != made.constEnd())
        return *found;
    const QIcon icon = QFileInfo::exists(*path) ? QIcon(new FileOnDemandIconEngine(*path)) : QIcon();
    made.insert(*path, icon);
    return icon;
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
    // The first match wins when screens overlap. A 1920x1080 screen at 0,0 holds (1919,1079) but
    // not (1920,0).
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
    // Rounding lets a DPI such as 119.9 count as 120 and give 125; an unlisted value such as 130
    // gives 100.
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
    // On 1920x1080 at 0,0 this gives 1152x648 at 384,216; the same screen starting at x 1920 gives
    // x 2304.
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
    // The hover rule stands last, so its colours also win on a selected tab under the cursor.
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
    // A line edit's size hint is 17 "x" wide plus its frame and margins.
    const int frame = field->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    field->setMinimumWidth(metrics.horizontalAdvance(QString(field->maxLength(), QLatin1Char('8'))) + frame);
}

void substituteMissingFontFamilies()
{
    // The installed families by name alone: asking the database whether it
    // has a family first resolves the name's aliases, a fontconfig
    // substitution as costly as the match itself.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QStringList installed = QFontDatabase::families();
#else
    const QStringList installed = QFontDatabase().families();
#endif
    for (const QString &family : {QStringLiteral("Times New Roman"), QString::fromUtf8("新宋体")}) {
        if (installed.contains(family, Qt::CaseInsensitive) || !QFont::substitutes(family).isEmpty())
            continue;
        const QString matched = QFontInfo(QFont(family)).family();
        if (!matched.isEmpty() && matched != family)
            QFont::insertSubstitution(family, matched);
    }
}

void loadFontsAhead(const QList<QFont> &fonts)
{
    // Latin and Chinese: the window's texts in both languages.
    const QString sample = QString::fromUtf8("Download 0x1F 下载成功");
    for (const QFont &font : fonts) {
        QTextLayout layout(sample, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
}

}  // namespace window_helpers
