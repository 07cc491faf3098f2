#pragma once
// The dialogs the data module opens while it creates, selects and searches:
// the new-school dialog (TfrmDBNew), the school selection (TfrmDBSelect) and
// the pupil search. The forms install themselves here; until they exist, the
// stand-in records each call, tells the user that the function is not there
// yet and answers "cancelled". Tests install scripted answers.
#include <QString>

namespace kx {

class DatabaseDialogs {
public:
    virtual ~DatabaseDialogs() = default;
    // The new-school dialog preset with the given name (may be empty). On OK
    // fills the typed name and the typed start value and returns true; false
    // when cancelled.
    virtual bool NewSchool(const QString& presetName, QString* name, int* startValue) = 0;
    // The school selection over the schools of the data folder. On OK fills
    // the chosen school's folder name (below the data folder) and returns
    // true; false when cancelled.
    virtual bool SelectSchool(const QString& dataFolder, QString* schoolName) = 0;
    // The pupil search; the chosen pupil's ID, or -1 when cancelled.
    virtual int SearchPupil() = 0;
};

// The stand-in: records the call (SeamCalls), shows the not-yet notice and
// answers "cancelled".
class PendingDatabaseDialogs : public DatabaseDialogs {
public:
    bool NewSchool(const QString& presetName, QString* name, int* startValue) override;
    bool SelectSchool(const QString& dataFolder, QString* schoolName) override;
    int SearchPupil() override;
};

DatabaseDialogs& DbDialogs();
// Installs dialogs (not owned); nullptr restores the stand-in. Returns the
// previous ones (nullptr for the stand-in).
DatabaseDialogs* SetDatabaseDialogs(DatabaseDialogs* dialogs);

}  // namespace kx
