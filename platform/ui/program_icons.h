#pragma once
// The program's pictures come from one icon theme: Adwaita, the freely
// licensed set of the Debian package adwaita-icon-theme (full-colour PNG
// images from 16 to 512 pixels, which Qt draws without further plugins),
// looked up through QIcon::fromTheme by their freedesktop names.
//
//   1. UseProgramIconTheme makes that theme the application's, once; the
//      file dialogs and the program's own pictures then agree. Where the
//      platform names no icon folders, the desktop's standard folders
//      (the XDG data folders' "icons") are searched.
//   2. ThemeIcon gives the theme's picture of the name; where the theme is
//      not installed or lacks the name, our own fallback: the given letters
//      on a rounded square of the given colour, drawn at whatever size and
//      scale is asked, so it stays sharp at 150 %.
//   3. Every picture is asked for at kToolIconSize in tool bars; a theme
//      picture holds each image size of the theme, so that Qt scales the
//      next larger one down for a scaled screen, never a smaller one up.
#include <QColor>
#include <QIcon>
#include <QString>

namespace kx {

inline constexpr const char* kIconThemeName = "Adwaita";
inline constexpr int kToolIconSize = 24;

// Makes the program's theme the application's (1.); true when the theme
// is installed.
bool UseProgramIconTheme();

// The theme's picture of the name, else the drawn fallback (2.).
QIcon ThemeIcon(const QString& name, const QString& letters, const QColor& colour);

// The drawn fallback alone.
QIcon LetterIcon(const QString& letters, const QColor& colour);

}  // namespace kx
