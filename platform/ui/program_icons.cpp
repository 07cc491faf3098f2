#include "platform/ui/program_icons.h"

#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace kx {

namespace {

// Draws the letters at the size it is asked for (2.).
class TLetterIconEngine : public QIconEngine {
public:
    TLetterIconEngine(QString letters, QColor colour) : letters_(std::move(letters)), colour_(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal side = qMin(rect.width(), rect.height());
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

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap p = pixmap(size * scale, mode, state);
        p.setDevicePixelRatio(scale);
        return p;
    }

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
        if (!ThemeInstalled(theme)) return false;
        QIcon::setThemeName(theme);
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        return true;
    }();
    if (installed && QIcon::themeName() != QLatin1String(kIconThemeName))
        QIcon::setThemeName(QString::fromLatin1(kIconThemeName));
    return installed;
}

QIcon LetterIcon(const QString& letters, const QColor& colour) { return QIcon(new TLetterIconEngine(letters, colour)); }

QIcon ThemeIcon(const QString& name, const QString& letters, const QColor& colour) {
    if (UseProgramIconTheme() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return LetterIcon(letters, colour);
}

}  // namespace kx
