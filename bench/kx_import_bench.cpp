// The pupil import from an exchange file at two sizes (8,000 and 80,000
// pupils), through the exchange module as the program runs it: into an
// empty school (every pupil new) and again into the school that has them
// (every pupil found and updated). The counter "us_per_row" is the cost of
// one row; it stays about the same from 8,000 to 80,000 rows when the
// import is linear in its rows.
//
// Built with -DKX_BUILD_BENCH=ON; runs on the offscreen Qt platform with a
// private HOME.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "core/domain/faecher.h"
#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "core/settings/qvoptions.h"
#include "engine/components/engine_component.h"
#include "exchange/exchange_file/exchange_file.h"
#include "platform/system/private_temp.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/school_tables.h"

namespace {

// Every question answered with its first button; nothing is shown.
class SilentUi : public kx::UiServices {
public:
    int MessageBox(const QString&, const QString&, kx::UiIcon, unsigned) override { return kx::mrOk; }
    bool Confirm(const QString&, const QString&) override { return true; }
    int TaskDialog(const kx::TaskDialogSpec&) override { return kx::mrOk; }
    // Unlike the answers above, this one refuses: the empty optional means no password was
    // entered.
    std::optional<QString> AskPassword(const kx::PasswordPromptSpec&) override { return std::nullopt; }
    QString OpenFileName(const kx::FileDialogSpec&) override { return {}; }
    QStringList OpenFileNames(const kx::FileDialogSpec&) override { return {}; }
    QString SaveFileName(const kx::FileDialogSpec&) override { return {}; }
    QString ChooseFolder(const QString&, const QString&) override { return {}; }
    void Beep() override {}
};

// An exchange file of n pupils as this program writes one.
void WriteExchangeFile(const QString& file, int n) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto exec = [db](const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); };
    // One transaction spans the tables and all rows, so SQLite commits once instead of after each
    // of up to 80,000 inserts.
    exec("BEGIN");
    // The table definitions come from the exchange module itself, so the file has the columns that
    // the module declares. Each table's statement arrives as several lines and is joined before it
    // runs.
    for (kx::ExchangeTable t : {kx::ExchangeTable::Einstellungen, kx::ExchangeTable::Schueler}) {
        std::string sql;
        for (const std::string& line : kx::ExchangeTableStatement(t)) sql += line + "\n";
        exec(sql);
    }
    sqlite3_stmt* insert = nullptr;
    const char* sql =
        "INSERT INTO Schueler (Name, Vorname, Geburtsdatum, Geschlecht, Klasse, Stufe, Strasse, PLZ, Ort, Telefon, "
        "Religion, Staat, MFahrschueler, Bemerkung) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '30159', 'Hannover', "
        "'0511 123456', 'EV', 'D', ?8, 'Bemerkung')";
    sqlite3_prepare_v2(db, sql, -1, &insert, nullptr);
    for (int i = 0; i < n; ++i) {
        // Quotient and remainder by 7 together identify i, so no two pupils share both names. For
        // i = 15 the row is Name2, Vorname1, born 2015-04-16, class 6d, grade 6, W.
        const std::string name = "Name" + std::to_string(i / 7);
        const std::string first = "Vorname" + std::to_string(i % 7);
        char born[16];
        // The day stays within 1 to 28, so the date exists in every month; the ten characters and
        // the terminator fit the buffer.
        std::snprintf(born, sizeof born, "%04d-%02d-%02d", 2008 + i % 8, 1 + i % 12, 1 + i % 28);
        const int grade = 1 + i % 10;
        const std::string klasse = std::to_string(grade) + static_cast<char>('a' + i % 4);
        const std::string street = "Weg " + std::to_string(i);
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, first.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, born, -1, SQLITE_TRANSIENT);
        // Both literals live as long as the program, so SQLite may keep the pointer; the texts
        // built in this loop are copied instead.
        sqlite3_bind_text(insert, 4, i % 2 ? "W" : "M", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, klasse.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 6, grade);
        sqlite3_bind_text(insert, 7, street.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 8, i % 5 == 0);
        sqlite3_step(insert);
        // A stepped statement must be reset before new values can be bound to it for the next row.
        sqlite3_reset(insert);
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // prepared statement remains.
    sqlite3_finalize(insert);
    exec("COMMIT");
    sqlite3_close(db);
}

// The program's objects around one school, as its start-up makes them.
class Program {
public:
    explicit Program(const QString& root) {
        kx::SetUiServices(&ui_);
        prog_ = std::make_unique<kx::TQVProg>(root + QStringLiteral("/Kladdix"));
        kx::QVProg = prog_.get();
        prog_->DataFolder = root + QStringLiteral("/Daten/");
        QDir().mkpath(prog_->DataFolder);
        kx::CreateQVOptions();
        kx::CreateQVSchule();
        kx::CreateCodeLists();
        dm_ = std::make_unique<kx::TdmData>(prog_.get());
    }
    // Tears down in reverse order: the exchange module and data module were built on prog_, so
    // they go first. The explicit resets are needed because members would otherwise be destroyed
    // only after this body, when the globals are already gone. QVProg is cleared before its object
    // is deleted and so never dangles.
    ~Program() {
        exchange_.reset();
        dm_.reset();
        kx::FreeQVOptions();
        kx::FreeQVSchule();
        kx::FreeCodeLists();
        kxdb::FinalizeEngineComponents();
        kx::QVProg = nullptr;
        prog_.reset();
        kx::SetUiServices(nullptr);
    }

    // A new empty school of that name, opened.
    bool OpenNewSchool(const QString& name) {
        // From the second call on, the previous school is still open; the exchange module working
        // on it is dropped before its database closes.
        if (kx::QVDBStatus.DatabaseOpen) {
            exchange_.reset();
            dm_->CloseSchoolDatabase();
        }
        // DataFolder already ends in a slash, so the name can be appended directly.
        const QString folder = prog_->DataFolder + name;
        QDir().mkpath(folder);
        kx::CreateSchoolTables(folder);
        prog_->DatabaseName = name;
        if (!dm_->OpenSchoolDatabase()) return false;
        exchange_ = std::make_unique<kx::TdmQVSDatenaustausch>(*prog_);
        exchange_->DataModuleCreate(prog_->SessionName, prog_->EngineDatabaseName);
        return true;
    }

    // Requires an OpenNewSchool that returned true, since exchange_ is created only there.
    void Import(const QString& file) { exchange_->ImportExchangeFileFrom(file); }

private:
    SilentUi ui_;
    std::unique_ptr<kx::TQVProg> prog_;
    std::unique_ptr<kx::TdmData> dm_;
    std::unique_ptr<kx::TdmQVSDatenaustausch> exchange_;
};

void RunImport(benchmark::State& state, bool again) {
    const int n = static_cast<int>(state.range(0));
    // Declared before program and therefore destroyed after it, as the program's folders lie
    // inside this one.
    kx::PrivateTempDir temp;
    const QString file = temp.FilePath(QStringLiteral("pupils.qvsdat"));
    WriteExchangeFile(file, n);
    Program program(temp.FilePath(QStringLiteral("run")));
    int school = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The rising number gives each pass its own folder, so pupils from an earlier pass are not
        // met again.
        if (!program.OpenNewSchool(QStringLiteral("Schule%1").arg(++school))) {
            state.SkipWithError("school does not open");
            break;
        }
        // This untimed first import puts the same pupils into the school, so the timed one finds
        // them.
        if (again) program.Import(file);
        state.ResumeTiming();
        // A separate clock beside the library's own supplies the total for us_per_row.
        const auto start = std::chrono::steady_clock::now();
        program.Import(file);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rows"] = n;
    // For example, 4 seconds for one pass over 80,000 rows gives 50 microseconds per row.
    state.counters["us_per_row"] = seconds * 1e6 / (static_cast<double>(n) * static_cast<double>(state.iterations()));
}

void BM_ImportNewPupils(benchmark::State& state) { RunImport(state, false); }
void BM_ImportFoundPupils(benchmark::State& state) { RunImport(state, true); }

BENCHMARK(BM_ImportNewPupils)->Arg(8000)->Arg(80000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ImportFoundPupils)->Arg(8000)->Arg(80000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a platform the caller has already chosen. The environment has to be
    // complete before QApplication is constructed, which reads this variable.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // mkdtemp writes the generated name over the X characters, hence a writable array.
    char home[] = "/tmp/kx-import-bench-XXXXXX";
    if (mkdtemp(home) == nullptr) return 2;
    setenv("HOME", home, 1);
    const std::string h = home;
    // These two take precedence over HOME in Qt's standard paths, so values inherited from the
    // user's session are overwritten as well.
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // By now each benchmark has destroyed its Program, so no school is open when the private home
    // is removed.
    kx::RemoveTreeNoFollow(QString::fromStdString(h));
    return 0;
}
