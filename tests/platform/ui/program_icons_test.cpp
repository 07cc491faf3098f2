// The program's pictures: the installed theme becomes the application's,
// a name the theme lacks gets the drawn letters, and every picture is
// drawn for the scale it is shown at (sharp at 150 %).
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include "platform/ui/program_icons.h"

namespace kx {
namespace {

TEST(ProgramIcons, TheInstalledThemeIsTheApplicationsAndServesItsNames) {
    if (!UseProgramIconTheme()) GTEST_SKIP() << "the icon theme is not installed";
    EXPECT_EQ(QIcon::themeName(), QLatin1String(kIconThemeName));
    const QIcon print = ThemeIcon(QStringLiteral("document-print"), QStringLiteral("D"), Qt::black);
    ASSERT_FALSE(print.pixmap(kToolIconSize).isNull());
    EXPECT_NE(print.pixmap(kToolIconSize).toImage(), LetterIcon(QStringLiteral("D"), Qt::black).pixmap(kToolIconSize).toImage());
    // The theme's image sizes, small and large: at 150 % a larger one.
    EXPECT_GE(print.availableSizes().size(), 2);
    EXPECT_GE(print.pixmap(QSize(kToolIconSize, kToolIconSize), 1.5).width(), 36);
}

TEST(ProgramIcons, ANameTheThemeLacksGetsTheDrawnLetters) {
    const QIcon icon = ThemeIcon(QStringLiteral("kx-no-such-picture"), QStringLiteral("Fä"), QColor(0x1d7f7f));
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.name().isEmpty());
    const QImage image = icon.pixmap(kToolIconSize).toImage();
    // The square's colour at its centre-left, the corner clear.
    EXPECT_EQ(image.pixelColor(4, kToolIconSize / 2).rgb(), QColor(0x1d7f7f).rgb());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // Other letters or colours make another picture.
    EXPECT_NE(LetterIcon(QStringLiteral("F"), QColor(0x1d7f7f)).pixmap(kToolIconSize).toImage(), image);
}

TEST(ProgramIcons, PicturesAreDrawnForTheScaleTheyAreShownAt) {
    // The drawn letters exactly at the device size.
    const QPixmap letters = LetterIcon(QStringLiteral("St"), Qt::darkGreen).pixmap(QSize(24, 24), 1.5);
    EXPECT_EQ(letters.size(), QSize(36, 36));
    EXPECT_DOUBLE_EQ(letters.devicePixelRatio(), 1.5);
    struct Case {
        const char* what;
        QIcon icon;
    };
    UseProgramIconTheme();
    const Case cases[] = {
        {"theme", ThemeIcon(QStringLiteral("edit-find"), QStringLiteral("?"), Qt::blue)},
        {"letters", LetterIcon(QStringLiteral("St"), Qt::darkGreen)},
    };
    for (const Case& c : cases) {
        for (const qreal scale : {1.0, 1.5, 2.0}) {
            // As many image pixels as device pixels at least, shown at the
            // tool size.
            const QPixmap p = c.icon.pixmap(QSize(kToolIconSize, kToolIconSize), scale);
            EXPECT_GE(p.width(), qRound(kToolIconSize * scale)) << c.what << " at " << scale;
            EXPECT_EQ(p.deviceIndependentSize().toSize(), QSize(kToolIconSize, kToolIconSize)) << c.what << " at " << scale;
        }
    }
}

}  // namespace
}  // namespace kx
