#pragma once
// The built-in sample school: the archive ":/DBDATA/ZIP_Musterdaten" that the
// build writes (tools/make_sample_school) holds one school folder,
// "Musterschule/", with its engine tables enciphered with the table password
// of SchoolPasswords().
#include <QString>

namespace kx {

inline constexpr const char* kSampleSchoolResource = ":/DBDATA/ZIP_Musterdaten";
inline constexpr const char* kSampleSchoolName = "Musterschule";

// Whether the program carries the sample school.
bool HasSampleSchool();

// Unpacks the sample school below dataFolder (created when missing), with
// the archive's stored paths, so that dataFolder/Musterschule appears. A
// folder of that name that exists already is never overwritten: that is
// refused (std::runtime_error) before anything is written. Archive errors
// raise ZipError; a failed extraction leaves the data folder as it was.
void UnpackSampleSchoolInto(const QString& dataFolder);

}  // namespace kx
