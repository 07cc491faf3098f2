/*
 * Builds a complete data module for each test and offers helpers that write and read its school
 * tables. SetUp puts the global objects in place in the order they build on one another, with the
 * module last; TearDown starts with the module and then clears the globals. The table helpers go
 * through Bind, which ties a table to the reader session and a school folder, so what they read
 * comes from the stored tables and not from the module's own datasets. Open drives the module by
 * placing the name in the program object. Dialogs are answered from scripts prepared beforehand,
 * and the calls are recorded for the test to check.
 */
#pragma once
// Set-up of the data module's tests: a fresh engine, a program object for a
// program file in a private folder with the data folder "Daten" there, the
// settings store and the school master data, a fixed clock (10 March 2024),
// a scripted user, scripted database dialogs, and the data module itself.
// Fixture schools are written through a session of their own ("Pruefer").
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/faecher.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/seam_calls.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "support_app/scripted_ui_services.h"
#include "records/school_db/database_dialogs.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/school_tables.h"

namespace kxtest {

// One pupil of a fixture school; dates as date-time values (0: none).
struct FixturePupil {
    std::string name;
    std::string klasse;
    // AddPupils writes the two dates only when they are above 0, so the default leaves the column
    // unset in the new row.
    double zugang = 0;
    double abgang = 0;
    int stufe = 0;
    // Keyed by column name and written after the fixed columns, so an entry for "Klasse" would
    // replace the value of klasse.
    std::map<std::string, std::string> texts = {};  // further text columns
};

// The database dialogs as the test scripts them.
class ScriptedDbDialogs : public kx::DatabaseDialogs {
public:
    bool NewSchool(const QString& presetName, QString* name, int* startValue) override {
        // Recorded before the decision, so a cancelled call shows up too. On cancelling, the two
        // output values stay untouched.
        presets.push_back(presetName);
        if (!newSchool) return false;
        *name = newSchool->first;
        *startValue = newSchool->second;
        return true;
    }
    bool SelectSchool(const QString& dataFolder, QString* schoolName) override {
        selectFolders.push_back(dataFolder);
        if (!selected) return false;
        *schoolName = *selected;
        return true;
    }
    int SearchPupil() override { return searchResult; }

    // First goes to the name, second to the start value. The answer is not used up: later calls
    // get the same one until the test changes it.
    std::optional<std::pair<QString, int>> newSchool;  // nothing: cancelled
    std::optional<QString> selected;                   // nothing: cancelled
    int searchResult = -1;
    std::vector<QString> presets;
    std::vector<QString> selectFolders;
};

class DataModuleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs here as well as in TearDown, so a test does not depend on how an earlier one in the
        // same process ended.
        kxdb::FinalizeEngineComponents();
        // A failure leaves SetUp here and skips the test body, but googletest still runs TearDown,
        // which then meets empty pointers.
        ASSERT_TRUE(temp.IsValid());
        kx::SetSchoolPasswords({});
        kx::QVProg = nullptr;
        prog = std::make_unique<kx::TQVProg>(temp.FilePath(QStringLiteral("Kladdix")));
        // A plain pointer without ownership; prog owns the object. It is set before the settings,
        // school data and code lists are created.
        kx::QVProg = prog.get();
        // The trailing slash matters: SchoolFolder simply appends the school name, giving
        // ".../Daten/Schule".
        prog->DataFolder = temp.FilePath(QStringLiteral("Daten")) + QStringLiteral("/");
        QDir().mkpath(prog->DataFolder);
        kx::CreateQVOptions();
        kx::CreateQVSchule();
        kx::CreateCodeLists();
        kx::ClearSeamCalls();
        // Installed before the module exists; the former pointer is kept so that TearDown can put
        // it back.
        previousDialogs = kx::SetDatabaseDialogs(&dialogs);
        // Bind refers to this session by its name, so the name here and the one in Bind must
        // match. The password added below is the one the fixture's tables are keyed with.
        reader = std::make_unique<kxdb::TKXDBSession>();
        reader->SetSessionName("Pruefer");
        reader->SetActive(true);
        reader->AddPassword("Hm5");
        dm = std::make_unique<kx::TdmData>(prog.get());
    }
    void TearDown() override {
        // The module goes first because it was built on the program object and works with the
        // globals released below.
        dm.reset();
        reader.reset();
        // An exception from closing the settings is swallowed, since otherwise the remaining
        // globals would stay set for the next test.
        try {
            kx::QVOptions().Close();
        } catch (...) {
        }
        kx::FreeQVOptions();
        kx::FreeQVSchule();
        kx::FreeCodeLists();
        // The scripted dialogs are a member of the fixture and die with it, so the global pointer
        // must leave them before that.
        kx::SetDatabaseDialogs(previousDialogs);
        kxdb::FinalizeEngineComponents();
        // Cleared before the object is destroyed, so the global does not point at freed memory in
        // between.
        kx::QVProg = nullptr;
        prog.reset();
        // The status is a global value; a new one drops the open flag and pupil count of the
        // finished test.
        kx::QVDBStatus = kx::TQVDBStatus();
        kx::SetSchoolPasswords({});
    }

    // Has no trailing slash; tests that need a file inside add "/" themselves.
    QString SchoolFolder(const QString& name = QStringLiteral("Schule")) const { return prog->DataFolder + name; }
    std::string SchoolPath(const QString& name = QStringLiteral("Schule")) const {
        return SchoolFolder(name).toStdString();
    }

    // A school with the four tables and the given pupils; returns their IDs.
    std::vector<int> MakeSchool(const std::vector<FixturePupil>& pupils, const QString& name = QStringLiteral("Schule")) {
        // An existing folder is no error for mkpath.
        QDir().mkpath(SchoolFolder(name));
        kx::CreateSchoolTables(SchoolFolder(name));
        return AddPupils(pupils, name);
    }

    std::vector<int> AddPupils(const std::vector<FixturePupil>& pupils, const QString& name = QStringLiteral("Schule")) {
        // The IDs come back in the order of the pupils passed in, one for each.
        std::vector<int> ids;
        kxdb::TKXDBTable t;
        Bind(t, "schueler", name);
        t.Open();
        for (const FixturePupil& p : pupils) {
            t.Append();
            t.FieldByName("Name").SetAsString(p.name);
            t.FieldByName("Klasse").SetAsString(p.klasse);
            if (p.zugang > 0) t.FieldByName("Zugangdatum").SetAsDateTime(p.zugang);
            if (p.abgang > 0) t.FieldByName("Abgangdatum").SetAsDateTime(p.abgang);
            t.FieldByName("Stufe").SetAsInteger(p.stufe);
            for (const auto& [column, value] : p.texts) t.FieldByName(column).SetAsString(value);
            t.Post();
            // Read back from the table after Post; the helper does not choose the ID itself.
            ids.push_back(t.FieldByName("ID").AsInteger());
        }
        return ids;
    }

    // Changes the record of the pupil with the ID.
    void EditPupil(int id, const std::function<void(kxdb::TKXDBTable&)>& change) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        // Searches row by row in the school "Schule" and stops at the first match. An unknown ID
        // changes nothing and reports no failure, so a test should pass an ID returned by
        // MakeSchool or AddPupils.
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("ID").AsInteger() == id) {
                t.Edit();
                change(t);
                t.Post();
                break;
            }
        t.Close();
    }

    void AddAbsence(int pupilId, double day, const QString& school = QStringLiteral("Schule")) {
        kxdb::TKXDBTable t;
        Bind(t, "fehlzeiten", school);
        t.Open();
        t.Append();
        // The pupil ID is stored as given, with no check here that such a pupil exists.
        t.FieldByName("SchuelerID").SetAsInteger(pupilId);
        t.FieldByName("Datum").SetAsDateTime(day);
        t.FieldByName("FTG_E").SetAsFloat(1);
        t.Post();
    }

    void AddDocument(int pupilId, const QString& school = QStringLiteral("Schule")) {
        kxdb::TKXDBTable t;
        Bind(t, "dokumente", school);
        t.Open();
        t.Append();
        // This table links to the pupil through SID, whereas fehlzeiten uses SchuelerID.
        t.FieldByName("SID").SetAsInteger(pupilId);
        t.FieldByName("Bezeichnung").SetAsString("Notiz");
        t.Post();
    }

    // Values of one column of a table, in primary-key order.
    std::vector<std::string> Column(const std::string& table, const std::string& column,
                                    const QString& school = QStringLiteral("Schule")) {
        kxdb::TKXDBTable t;
        Bind(t, table, school);
        t.Open();
        std::vector<std::string> out;
        // A missing value gets no mark here; use Rows where NULL must be told apart from an empty
        // text.
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(column).AsString());
        return out;
    }

    // The values of the columns of every row of a table, joined by "|", in
    // primary-key order (dates "dd.mm.yyyy", NULL for a missing value).
    std::vector<std::string> Rows(const std::vector<std::string>& columns, const std::string& table = "schueler") {
        kxdb::TKXDBTable t;
        Bind(t, table);
        t.Open();
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row;
            for (const std::string& c : columns) {
                if (!row.empty()) row += "|";
                const kxplatform::TField& f = t.FieldByName(c);
                // Tested before the type, so a missing date also becomes NULL. With ftDate
                // columns, Name and Abgangdatum of a pupil who left on 31 July 2023 give
                // "Christ|31.07.2023", and "Berg|NULL" for one without a leaving date.
                if (f.IsNull())
                    row += "NULL";
                else if (f.DataType() == kxplatform::TFieldType::ftDate)
                    row += kxplatform::DateToText(f.AsDateTime());
                else
                    row += f.AsString();
            }
            out.push_back(row);
        }
        return out;
    }

    // Sets names only and leaves the opening to the caller, because some callers first ask for
    // exclusive use to create, alter or delete the table.
    void Bind(kxdb::TKXDBTable& t, const std::string& table, const QString& school = QStringLiteral("Schule")) {
        t.SetSessionName("Pruefer");
        t.SetDatabaseName(SchoolPath(school));
        t.SetTableName(table);
    }

    // Every file of the folder with its bytes (but the engine's lock file).
    static std::map<std::string, std::string> Snapshot(const std::string& folder) {
        // Sorted by file name, so two snapshots compare equal whatever order the directory lists
        // its files in. Subfolders are not descended into.
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename() == "kxdb.lck") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            out[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }

    bool Open(const QString& name = QStringLiteral("Schule")) {
        // The module takes the school from the program object, not from a parameter. A failed
        // opening empties this name again.
        prog->DatabaseName = name;
        return dm->OpenSchoolDatabase();
    }

    // Task-dialog instructions shown so far, in order.
    std::vector<QString> Instructions() const {
        std::vector<QString> out;
        // Password prompts and beeps are calls of other kinds and do not appear here.
        for (const kx::UiCall& c : ui.CallsOf(kx::UiCallKind::TaskDialog)) out.push_back(c.instruction);
        return out;
    }

    // 10 March 2024.
    kx::FixedClock clock{kxplatform::EncodeDate(2024, 3, 10)};
    // Declared after the clock it refers to, so it is destroyed before it. Being members, both are
    // in place before SetUp creates the module, which takes the reference date from the clock. The
    // pair ui and uiGuard follows the same order.
    kx::ScopedClock clockGuard{clock};
    kx::PrivateTempDir temp;
    std::unique_ptr<kx::TQVProg> prog;
    ScriptedDbDialogs dialogs;
    kx::DatabaseDialogs* previousDialogs = nullptr;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    std::unique_ptr<kxdb::TKXDBSession> reader;
    // Declared after prog, so the module would still be destroyed first if TearDown had not
    // released it.
    std::unique_ptr<kx::TdmData> dm;
};

// Yields the same kind of date value that FixturePupil and AddAbsence take.
inline double Day(int y, int m, int d) { return kxplatform::EncodeDate(y, m, d); }

}  // namespace kxtest
