/*
 * Decides what counts as a school in one place and asks twice: before unpacking, so that existing
 * schools stay untouched, and afterwards, to learn which folder the unpacking left.
 */
#include "app/run_folder.h"

#include <QDir>
#include <QFileInfo>

#include "core/settings/program_settings.h"
#include "core/program/qvprog.h"
#include "records/school_db/dm_data.h"

namespace kx {

QStringList SchoolsInDataFolder(const QString& dataFolder) {
    QStringList schools;
    const QDir data(dataFolder);
    for (const QFileInfo& sub : data.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QStringList tables = QDir(sub.absoluteFilePath()).entryList(QDir::Files);
        for (const QString& t : tables) {
            if (t.compare(QLatin1String("schueler.dat"), Qt::CaseInsensitive) == 0) {
                schools << sub.fileName();
                // One match is enough; without the break, a folder holding both schueler.dat and
                // SCHUELER.DAT would be listed twice.
                break;
            }
        }
    }
    schools.sort();
    return schools;
}

QString PrepareSampleSchoolRun() {
    StoreExeFolder();
    LoadProgramSettings();
    if (!QVProg->EnsureDataFolder()) return {};
    const QString dataFolder = QVProg->GetDataFolder();
    if (!SchoolsInDataFolder(dataFolder).isEmpty()) return {};
    dmData().UnpackSampleSchool();
    const QStringList schools = SchoolsInDataFolder(dataFolder);
    if (schools.isEmpty()) return {};
    // If the expected name isn't there, the alphabetically first school is taken, since the list
    // comes back sorted.
    const QString school =
        schools.contains(QStringLiteral("Musterschule")) ? QStringLiteral("Musterschule") : schools.first();
    QVProg->DatabaseName = school;
    SaveProgramSettings();
    return school;
}

}  // namespace kx
