#pragma once
// The exchange module's tests: the data module's fixture (a school written
// by the test, the clock at 10 March 2024, a scripted user) with the
// exchange services installed as the program installs them, and helpers
// that read exchange files with the sqlite3 tool.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <map>
#include <string>
#include <vector>

#include "core/seams/exchange_services.h"
#include "exchange/exchange_file/exchange_file.h"
#include "exchange/exchange_file/exchange_file_services.h"
#include "exchange/exchange_file/pupil_import.h"
#include "records/dm_data_fixture.h"

namespace kxtest {


// The sqlite3 tool's answer to one statement, rows on lines, columns
// joined by "|".
inline QString Sqlite(const QString& file, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return kx::MessageBytesToQString(p.readAllStandardOutput().toStdString()).trimmed();
}

struct Pupil {
    std::string name;
    std::string vorname;
    double geburtsdatum = 0;  // 0: none
    std::string klasse;
    bool marked = false;
    std::map<std::string, std::string> texts = {};
};

class ExchangeFileTest : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::InstallExchangeFileServices([this] { ++sounds; });
    }
    void TearDown() override {
        kx::Exchange().FreeTdmQVSDatenaustausch();
        kx::UninstallExchangeFileServices();
        kx::TPupilImport::FaultBeforeStore() = nullptr;
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("\n")).toStdString();
        DataModuleFixture::TearDown();
    }

    // Writes the pupils, opens the school and makes the exchange module as
    // the program does after its main window.
    std::vector<int> Start(const std::vector<Pupil>& pupils) {
        std::vector<int> ids = Write(pupils);
        EXPECT_TRUE(Open());
        kx::Exchange().CreateTdmQVSDatenaustausch(prog->SessionName, prog->EngineDatabaseName);
        return ids;
    }

    std::vector<int> Write(const std::vector<Pupil>& pupils) {
        QDir().mkpath(SchoolFolder());
        kx::CreateSchoolTables(SchoolFolder());
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        std::vector<int> ids;
        for (const Pupil& p : pupils) {
            t.Append();
            t.FieldByName("Name").SetAsString(p.name);
            t.FieldByName("Vorname").SetAsString(p.vorname);
            if (p.geburtsdatum > 0) t.FieldByName("Geburtsdatum").SetAsDateTime(p.geburtsdatum);
            t.FieldByName("Klasse").SetAsString(p.klasse);
            t.FieldByName("M0").SetAsBoolean(p.marked);
            for (const auto& [column, value] : p.texts) t.FieldByName(column).SetAsString(value);
            t.Post();
            ids.push_back(t.FieldByName("ID").AsInteger());
        }
        return ids;
    }

    void WriteAbsence(int pupil, double day, double ftgE) {
        kxdb::TKXDBTable t;
        Bind(t, "fehlzeiten");
        t.Open();
        t.Append();
        t.FieldByName("SchuelerID").SetAsInteger(pupil);
        if (day > 0) t.FieldByName("Datum").SetAsDateTime(day);
        t.FieldByName("FTG_E").SetAsFloat(ftgE);
        t.FieldByName("Grund_K").SetAsString("K");
        t.Post();
    }

    void WriteDocument(int pupil, const std::string& title, const std::string& bytes) {
        kxdb::TKXDBTable t;
        Bind(t, "dokumente");
        t.Open();
        t.Append();
        t.FieldByName("SID").SetAsInteger(pupil);
        t.FieldByName("Bezeichnung").SetAsString(title);
        t.FieldByName("DatumE").SetAsDateTime(Day(2024, 2, 1));
        t.FieldByName("Daten").SetAsString(bytes);
        t.Post();
    }

    kx::TdmQVSDatenaustausch& Module() {
        kx::TdmQVSDatenaustausch* m = kx::QVSDatenaustausch();
        if (m == nullptr) throw std::logic_error("no exchange module");
        return *m;
    }

    QString ExportFile(const QString& name = QStringLiteral("KDX1_Schuelerdaten.qvsdat")) const {
        return temp.FilePath(name);
    }

    // One export through the save dialog; the messages in between are
    // answered in order.
    void Export(const QString& klasse, const QString& file, const QStringList& messages = {}) {
        ui.AnswerSaveFile(file);
        for (const QString& m : messages) ui.AnswerMessage(kx::mrOk, m);
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport ausgeführt"));
        Module().ExportExchangeFile(QString(), 0, klasse);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // One import through the open dialog; the result dialog's content.
    QString Import(const QString& file) {
        ui.AnswerOpenFile(file);
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
        Module().ImportExchangeFile();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        const auto dialogs = ui.CallsOf(kx::UiCallKind::TaskDialog);
        return dialogs.empty() ? QString() : dialogs.back().content;
    }

    int sounds = 0;
};

}  // namespace kxtest
