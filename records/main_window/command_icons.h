#pragma once
// The pictures of the main window's commands: one picture of the program's
// icon theme for each command of the ribbon and the application menu, no
// two commands alike (a command on the ribbon and in the menu keeps one
// picture); a command the theme has no picture for gets its own letters.
#include <QIcon>
#include <QString>
#include <QStringList>

namespace kx {

// The theme name of the command's picture; empty for a command without one.
QString MainCommandIconName(const QString& objectName);

// The command's picture (the theme's, else the drawn letters); a null icon
// for a command without one.
QIcon MainCommandIcon(const QString& objectName);

// The commands that carry a picture.
QStringList MainCommandsWithIcons();

}  // namespace kx
