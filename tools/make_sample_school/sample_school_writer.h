#pragma once
// The sample school "Musterschule": a primary school of about sixty pupils
// in classes 1a to 4b, with guardians, addresses, school-bus pupils, school
// careers, absences and a few pupil-file notes, written through the engine
// into a school folder and packed into the archive that the program carries
// as its sample database.
//
// Every value comes from one pseudo-random sequence started from the seed,
// so the same seed writes the same rows. Dates are laid out around the
// school year that begins in SampleSchoolYear: the pupils attend it, former
// pupils left at the end of the year before, absences and notes lie in the
// months before its winter holidays or in the year before. Nothing lies
// after the sample's "today" (SampleSchoolToday): a program run on or after
// that day sees no absence or note in the future.
#include <QDate>
#include <QString>
#include <cstdint>

namespace kx {

// First calendar year of the school year the sample pupils attend (2026/2027).
inline constexpr int SampleSchoolYear = 2026;
inline constexpr std::uint64_t SampleSchoolDefaultSeed = 4711;
// The day the sample's data is as of: 1 October of the sample school year.
inline QDate SampleSchoolToday() { return QDate(SampleSchoolYear, 10, 1); }

struct SampleSchoolCounts {
    int pupils = 0;          // rows of "schueler"
    int presentPupils = 0;   // of them attending the sample school year
    int absences = 0;        // rows of "fehlzeiten"
    int documents = 0;       // rows of "dokumente"
};

// Creates parentFolder/Musterschule (which must not exist yet) with the four
// school tables and fills them. Engine errors propagate; a folder that
// could not be filled is removed again.
SampleSchoolCounts WriteSampleSchool(const QString& parentFolder, std::uint64_t seed);

// Packs the table files of parentFolder/Musterschule (no lock file, no
// backup copies) below "Musterschule/" into a new archive. Throws ZipError.
void ZipSampleSchool(const QString& parentFolder, const QString& zipFile);

}  // namespace kx
