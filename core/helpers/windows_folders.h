#pragma once
// Fixed Windows folders of other programs ("c:\sibwin\Bilder" of the school
// administration program's photos, "c:\zeugnis\zdaten" of the old
// report-card program) and where they lie on this machine.
//
// Such a folder is looked for below one root folder that stands for the
// Windows drive: the setting [Ordner] Windowslaufwerk of the program's INI
// file (the file TQVProg::GetProgramIniFileName names), by default the
// user's home folder. The drive letter is dropped, "\" becomes "/", and
// the path stays below the root: empty parts, "." and ".." are dropped.
//   "c:\sibwin\Bilder\" -> "<root>/sibwin/Bilder/"
//   "c:\zeugnis\zdaten" -> "<root>/zeugnis/zdaten"
#include <QString>

namespace kx {

// The root folder (no trailing "/"): the INI setting when it is set, else
// the home folder. iniFileName may be empty (no INI file).
QString WindowsDriveRoot(const QString& iniFileName);
// The Windows path below the root; a trailing "\" stays a trailing "/".
QString LocalWindowsFolder(const QString& windowsPath, const QString& iniFileName);

}  // namespace kx
