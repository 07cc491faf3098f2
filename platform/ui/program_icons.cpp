/*
 * Supplies icons from the installed theme where it has the name, and painted letters otherwise.
 * ThemeIcon first calls UseProgramIconTheme, whose search runs once per process and keeps its
 * answer in a function-local static; on a miss it hands over to LetterIcon. The letters come from
 * an icon engine rather than a stored pixmap, so QIcon calls back for each size it needs. Theme
 * name and search paths are application-wide state of QIcon, which other code can change too.
 */
#include "platform/ui/program_icons.h"

#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

namespace kx {

namespace {

// Draws the letters at the size it is asked for (2.).
class TLetterIconEngine : public QIconEngine {
public:
    TLetterIconEngine(QString letters, QColor colour) : letters_(std::move(letters)), colour_(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal side = qMin(rect.width(), rect.height());
        // The square is centred in the rectangle: for 40 by 24 the side is 24 and the box starts 8
        // pixels in from the left.
        const QRectF box(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side);
        QColor fill = colour_;
        if (mode == QIcon::Disabled) fill = QColor(0xa0, 0xa0, 0xa0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        const QRectF inner = box.adjusted(side * 0.06, side * 0.06, -side * 0.06, -side * 0.06);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(inner, side * 0.18, side * 0.18);
        QFont font = painter->font();
        font.setBold(true);
        // Two letters need a smaller font to fit side by side: at side 24 they get int(10.08) = 10
        // pixels, a single letter 14. The floor of 1 is there because Qt rejects a pixel size of
        // 0.
        font.setPixelSize(qMax(1, int(side * (letters_.size() > 1 ? 0.42 : 0.6))));
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(inner, Qt::AlignCenter, letters_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap p(size);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return p;
    }

    // QIcon asks with the size in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
        return pixmap(size, mode, state);
    }

    // QIcon clones the engine when a shared icon is about to be changed; the copy belongs to the
    // caller.
    QIconEngine* clone() const override { return new TLetterIconEngine(letters_, colour_); }
    QString key() const override { return QStringLiteral("kxletters"); }
    QString iconName() override { return {}; }

private:
    QString letters_;
    QColor colour_;
};

bool ThemeInstalled(const QString& theme) {
    for (const QString& folder : QIcon::themeSearchPaths())
        if (QFileInfo::exists(QDir(folder).filePath(theme + QStringLiteral("/index.theme")))) return true;
    return false;
}

}  // namespace

bool UseProgramIconTheme() {
    static const bool installed = [] {
        const QString theme = QString::fromLatin1(kIconThemeName);
        if (!ThemeInstalled(theme)) {
            // A platform without a desktop theme (offscreen) names no
            // folders: the desktop's standard ones are searched then.
            QStringList paths = QIcon::themeSearchPaths();
            for (const QString& folder :
                 QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
                if (!paths.contains(folder)) paths << folder;
            QIcon::setThemeSearchPaths(paths);
        }
        // Looked up again because the search paths may just have grown. A false is kept as well,
        // so a theme installed later is noticed only after a restart.
        if (!ThemeInstalled(theme)) return false;
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        return true;
    }();
    // Outside the static block, so that each call puts the theme name back if something else has
    // changed it since.
    if (installed && QIcon::themeName() != QLatin1String(kIconThemeName))
        QIcon::setThemeName(QString::fromLatin1(kIconThemeName));
    return installed;
}

QIcon LetterIcon(const QString& letters, const QColor& colour) { return QIcon(new TLetterIconEngine(letters, colour)); }

QIcon ThemeIcon(const QString& name, const QString& letters, const QColor& colour) {
    if (!UseProgramIconTheme() || !QIcon::hasThemeIcon(name)) return LetterIcon(letters, colour);
    // Every image size the theme has (up to 96 pixels), so that a scaled
    // screen gets the next larger image scaled down, never a smaller one
    // blown up.
    const QIcon theme = QIcon::fromTheme(name);
    QIcon icon;
    for (const QSize& size : theme.availableSizes()) {
        if (size.width() > 96) continue;
        const QPixmap image = theme.pixmap(size);
        if (!image.isNull()) icon.addPixmap(image);
    }
    // Nothing was added when the sizes are all above 96 or no image could be loaded; the theme's
    // own icon is returned then.
    return icon.isNull() ? theme : icon;
}

}  // namespace kx
