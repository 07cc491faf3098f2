#pragma once
// Preparing the data folder of a development run ("make run"): when the
// data folder holds no school, the built-in sample school is unpacked into
// it and made the last school, so the program opens it at start.
#include <QString>
#include <QStringList>

namespace kx {

// The schools of the data folder: its subfolders that hold a pupil table
// ("schueler.dat", name compared without regard to case), sorted.
QStringList SchoolsInDataFolder(const QString& dataFolder);

// Needs QVProg, the settings and the data module. Settles the data folder
// from the installation settings; when it holds no school, unpacks the
// sample school (TdmData::UnpackSampleSchool) and, when a school is there
// afterwards, makes it the last school (written to the installation
// settings). Returns the name of the school made the last one, empty when
// nothing changed.
QString PrepareSampleSchoolRun();

}  // namespace kx
