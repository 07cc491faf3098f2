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
    EXPECT_EQ(print.name(), "document-print");
    EXPECT_FALSE(print.pixmap(kToolIconSize).isNull());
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
            const QPixmap p = c.icon.pixmap(QSize(kToolIconSize, kToolIconSize), scale);
            const int device = qRound(kToolIconSize * scale);
            EXPECT_EQ(p.size(), QSize(device, device)) << c.what << " at " << scale;
            EXPECT_DOUBLE_EQ(p.devicePixelRatio(), scale) << c.what << " at " << scale;
        }
    }
}

}  // namespace
}  // namespace kx
