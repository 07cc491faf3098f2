#include "records/selection/marking.h"

#include <QMenu>
#include <QTableView>
#include <QCursor>
#include <exception>
#include <stdexcept>

#include "core/domain/faecher.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "platform/dataset/db_fields.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/main_window.h"
#include "records/main_window/main_window_wiring.h"
#include "records/selection/marking_forms.h"

namespace kx {

namespace {

const QString kQuestionTitle = QStringLiteral("Kladdix");
const char* const kMarkedOnly = "M0=True";

QString MessageTitle(TdmData& dm) { return dm.Prog().ProductName; }

void CloseQuietly(kxdb::TKXDBQuery& q) {
    try {
        q.Close();
    } catch (const std::exception&) {
    }
}

// The shared query on the pupil table's session and database.
void BindToPupilTable(TdmData& dm) {
    dm.Qy.Close();
    dm.Qy.SetSessionName(dm.tbDaten.SessionName());
    dm.Qy.SetDatabaseName(dm.tbDaten.DatabaseName());
}

void RefreshAndStatus(TfrmMain* window) {
    if (window == nullptr) return;
    window->RefreshGrid();
    window->UpdateStatus();
}

QString ErrorText(const std::exception& e) { return MessageBytesToQString(e.what()); }

}  // namespace

// ---- marking commands ------------------------------------------------------------------------

bool ToggleMark(TdmData& dm, TfrmMain* window) {
    kxdb::TKXDBTable& table = dm.tbDaten;
    bool done = false;
    // Without a current pupil there is nothing to mark (editing an empty
    // table would insert a new, empty pupil).
    if (table.Active() && !table.IsEmpty()) {
        const bool wasBrowsing = table.State() == kxplatform::TDataSetState::dsBrowse;
        table.DisableControls();
        try {
            table.Edit();
            kxplatform::TField& mark = table.FieldByName("M0");
            mark.SetAsBoolean(!mark.AsBoolean());
            table.Post();
            table.EnableControls();
            Ui().Beep();
            done = true;
        } catch (const std::exception&) {
            // A mark that could not be posted is not left pending.
            if (wasBrowsing) {
                try {
                    if (table.State() != kxplatform::TDataSetState::dsBrowse) table.Cancel();
                } catch (const std::exception&) {
                }
            }
            table.EnableControls();
            Ui().MessageBox(QStringLiteral("Problem: Schüler konnte nicht markiert werden."), MessageTitle(dm),
                            UiIcon::Warning);
        }
    }
    if (window != nullptr) window->RefreshGrid();
    return done;
}

bool MarkWholeList(TdmData& dm, TfrmMain* window) {
    if (!Ui().Confirm(QStringLiteral("Möchten Sie alle Schüler in der aktuellen Liste markieren?\r\r"
                                     "(falls der Datenfilter gesetzt ist, werden nur die gefilterten Schüler markiert)"),
                      kQuestionTitle))
        return false;
    kxdb::TKXDBTable& table = dm.tbDaten;
    auto restore = [&] {
        table.EnableControls();
        try {
            if (table.Active()) table.Refresh();
        } catch (const std::exception&) {
        }
        if (window != nullptr && window->Grid() != nullptr) window->Grid()->viewport()->update();
    };
    {
        HourglassCursor hourglass;
        table.DisableControls();
        try {
            if (table.Active()) {
                for (table.First(); !table.Eof(); table.Next()) {
                    table.Edit();
                    table.FieldByName("M0").SetAsBoolean(true);
                    table.Post();
                }
            }
        } catch (const std::exception& e) {
            // What was posted stays; the rest of the walk is given up.
            try {
                if (table.State() != kxplatform::TDataSetState::dsBrowse) table.Cancel();
            } catch (const std::exception&) {
            }
            restore();
            Ui().MessageBox(ErrorText(e), MessageTitle(dm), UiIcon::Error);
            return false;
        }
        restore();
    }
    RefreshAndStatus(window);
    Ui().Beep();
    return true;
}

bool ClearAllMarks(TdmData& dm, TfrmMain* window) {
    Ui().Beep();
    if (!Ui().Confirm(QStringLiteral("Möchten Sie alle Auswahl-Markierungen entfernen?"), kQuestionTitle)) return false;
    bool done = false;
    try {
        kxdb::TKXDBTable& table = dm.tbDaten;
        if (table.Active() && (table.State() == kxplatform::TDataSetState::dsEdit ||
                               table.State() == kxplatform::TDataSetState::dsInsert))
            table.Post();
        BindToPupilTable(dm);
        dm.Qy.SetSQL(std::string("Update schueler SET M0=False"));
        dm.Qy.ExecSQL();
        CloseQuietly(dm.Qy);
        dm.SetPupilFilter(QVDBStatus.CurrentPupilsFilter());
        done = true;
    } catch (const std::exception&) {
        CloseQuietly(dm.Qy);
        Ui().MessageBox(QStringLiteral("Problem: Markierungen konnten nicht entfernt werden."), MessageTitle(dm),
                        UiIcon::Warning);
    }
    RefreshAndStatus(window);
    return done;
}

void ShowMarkedOnly(TdmData& dm) { dm.SetPupilFilter(QString::fromLatin1(kMarkedOnly)); }

// ---- statements --------------------------------------------------------------------------------

int GradeOfText(const QString& text) {
    bool ok = false;
    const int grade = text.trimmed().toInt(&ok);
    return ok ? grade : 0;
}

std::vector<std::string> MarkedKlasseStatement(const QString& klasse, const QString& stufe, const QString& schulform) {
    return {"Update schueler SET Klasse=" + QuotedSQL(klasse), ", Stufe=" + std::to_string(GradeOfText(stufe)),
            ", Schulform=" + QuotedSQL(schulform), "WHERE M0=True"};
}

std::vector<std::string> MarkedAbgangStatement(double date, const QString& abschluss, const QString& schule) {
    return {"Update schueler SET Abgangdatum=" + SQLDate(date), ", Abschluss=" + QuotedSQL(abschluss),
            ", Abgangschule=" + QuotedSQL(schule), "WHERE M0=True"};
}

const QStringList& MarkedDataFields() {
    static const QStringList fields = {"F1",          "F2",       "F3",       "AG",          "Betreuungsgruppe",
                                       "FUnterricht", "Fremdsprachen", "PLZ", "Ort",         "Ortsteil",
                                       "Strasse",     "Linie",    "Haltestelle", "Zugangschule", "Abgangschule"};
    return fields;
}

std::vector<std::string> MarkedDataStatement(const QString& field, const QString& value) {
    // The column name is taken from the fixed list only, never from the
    // text as given.
    const qsizetype at = MarkedDataFields().indexOf(field);
    if (at < 0) throw std::invalid_argument("not a column of the list: " + field.toStdString());
    const QString& column = MarkedDataFields().at(at);
    return {"Update schueler SET " + column.toStdString() + "=" + QuotedSQL(value), "WHERE M0=True"};
}

// ---- bulk changes ---------------------------------------------------------------------------------

namespace {

TMarkedColumn ColumnOfPupilTable(TdmData& dm, const QString& field) {
    TMarkedColumn column;
    try {
        kxplatform::TField* f = dm.tbDaten.FindField(QStringToCp1252(field));
        if (f == nullptr) return column;
        column.exists = true;
        const kxplatform::TFieldType type = f->DataType();
        const bool sized = type == kxplatform::TFieldType::ftString || type == kxplatform::TFieldType::ftWideString ||
                           type == kxplatform::TFieldType::ftFixedChar;
        column.isText = sized || type == kxplatform::TFieldType::ftMemo;
        column.size = sized ? f->Size() : 0;
    } catch (const std::exception&) {
        column = TMarkedColumn();
    }
    return column;
}

std::unique_ptr<TfrmDSMarkChangeBase> MakeChangeDialog(TdmData& dm, TfrmMain* window, TMarkedChange change) {
    switch (change) {
        case TMarkedChange::Klasse: {
            auto dialog = std::make_unique<TfrmDSMarkChangeKlasse>(window);
            if (SchulformList.isEmpty()) {
                try {
                    dm.LoadSchulformList();
                } catch (const std::exception&) {
                }
            }
            QString schulform1;
            try {
                schulform1 = QVSchule().Schulform1;
            } catch (const std::exception&) {
            }
            dialog->Prepare(schulform1, SchulformList);
            return dialog;
        }
        case TMarkedChange::Abgang: {
            auto dialog = std::make_unique<TfrmDSMarkAbgang>(window);
            QStringList codes;
            if (const TQVFaecher* list = CodeList(QStringLiteral("Abschluesse"))) list->GetCodes(codes);
            dialog->Prepare(codes);
            return dialog;
        }
        case TMarkedChange::Data: {
            auto dialog = std::make_unique<TfrmDSMarkChangeData>(
                [&dm](const QString& field) { return ColumnOfPupilTable(dm, field); }, window);
            dialog->Prepare();
            return dialog;
        }
    }
    return nullptr;
}

}  // namespace

bool RunMarkedChange(TdmData& dm, TfrmMain* window, TMarkedChange change) {
    // 1. The grid shows the marked pupils, also afterwards.
    if (window != nullptr) window->RefreshGrid();
    try {
        ShowMarkedOnly(dm);
    } catch (const std::exception& e) {
        Ui().MessageBox(ErrorText(e), MessageTitle(dm), UiIcon::Error);
        RefreshAndStatus(window);
        return false;
    }
    // 2.
    bool done = false;
    {
        std::unique_ptr<TfrmDSMarkChangeBase> dialog = MakeChangeDialog(dm, window, change);
        if (dialog && dialog->Execute()) {
            // 3.
            try {
                const std::vector<std::string> statement = dialog->Statement();
                BindToPupilTable(dm);
                dm.Qy.SetSQL(statement);
                dm.Qy.ExecSQL();
                CloseQuietly(dm.Qy);
                if (dm.tbDaten.Active()) dm.tbDaten.Refresh();
                Ui().Beep();
                Ui().MessageBox(dialog->SuccessMessage(), MessageTitle(dm), UiIcon::Information);
                done = true;
            } catch (const std::exception&) {
                CloseQuietly(dm.Qy);
                Ui().MessageBox(dialog->FailureMessage(), MessageTitle(dm), UiIcon::Error);
            }
        }
    }
    // 4.
    RefreshAndStatus(window);
    return done;
}

// ---- print selections -----------------------------------------------------------------------------

int AskSingleOrSerialPrint(const QString& title, const QString& pupilName) {
    TfrmDSSelect dialog;
    dialog.Prepare(title, pupilName);
    return dialog.Choice(Ui().ExecDialog(dialog));
}

QString SelectKlasseForPrint(const QString& title, const QString& presetClass) {
    if (KlassenList.isEmpty()) {
        if (TdmData* dm = dmDataOrNull()) {
            try {
                dm->LoadKlassenList();
            } catch (const std::exception&) {
            }
        }
    }
    TfrmKlassenSelect dialog;
    dialog.Prepare(title, KlassenList, presetClass);
    return dialog.Choice(Ui().ExecDialog(dialog));
}

bool CheckPupilsFound(TdmData& dm) {
    bool found = false;
    try {
        found = dm.Qy.Active() && dm.Qy.RecordCount() > 0;
    } catch (const std::exception&) {
        found = false;
    }
    if (found) return true;
    Ui().MessageBox(QStringLiteral("Keine passenden Schüler gefunden"), MessageTitle(dm), UiIcon::Information);
    CloseQuietly(dm.Qy);
    return false;
}

bool CheckPupilsFound() { return CheckPupilsFound(dmData()); }

// ---- wiring -----------------------------------------------------------------------------------------

void InstallMarkingCommands() {
    RegisterMainHandler(QStringLiteral("ToggleMark"),
                        [](TfrmMain& window, TdmData& dm, const QString&) { ToggleMark(dm, &window); });
    RegisterMainHandler(QStringLiteral("MarkAll"),
                        [](TfrmMain& window, TdmData& dm, const QString&) { MarkWholeList(dm, &window); });
    RegisterMainHandler(QStringLiteral("ClearMarks"),
                        [](TfrmMain& window, TdmData& dm, const QString&) { ClearAllMarks(dm, &window); });
    RegisterMainHandler(QStringLiteral("MarkAssistant"), [](TfrmMain& window, TdmData& dm, const QString&) {
        window.RefreshGrid();
        TfrmDSMarkScan dialog(dm, &window);
        dialog.Execute();
    });
    RegisterMainHandler(QStringLiteral("ChangeMarkedClass"), [](TfrmMain& window, TdmData& dm, const QString&) {
        RunMarkedChange(dm, &window, TMarkedChange::Klasse);
    });
    RegisterMainHandler(QStringLiteral("MarkedLeaving"), [](TfrmMain& window, TdmData& dm, const QString&) {
        RunMarkedChange(dm, &window, TMarkedChange::Abgang);
    });
    RegisterMainHandler(QStringLiteral("ChangeMarkedData"), [](TfrmMain& window, TdmData& dm, const QString&) {
        RunMarkedChange(dm, &window, TMarkedChange::Data);
    });
    RegisterMainHandler(QStringLiteral("PopupMarkMenu"), [](TfrmMain& window, TdmData&, const QString&) {
        if (QMenu* menu = window.MarkDataMenu()) menu->popup(QCursor::pos());
    });
}

}  // namespace kx
