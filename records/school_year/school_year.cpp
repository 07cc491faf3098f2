/*
 * Carries out the change of school year and the deletion of old data on the pupil database, and
 * registers the commands that open the two dialogs. A promotion goes from FillRows, which proposes
 * a row per class, through the user's edits to RunPromotion, which reads the pupils of every
 * chosen row before it changes one of them and then writes all of it in a single transaction. The
 * career table update instead walks the data module's pupil table record by record. Each deletion
 * passes the gate and a question before it touches data, and reports errors through Guarded. Both
 * classes reuse one query object for reading and writing, so results are copied out before the
 * next statement.
 */
#include "records/school_year/school_year.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <exception>

#include "core/helpers/dates.h"
#include "core/domain/laufbahn.h"
#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "core/seams/main_commands.h"
#include "platform/system/clock.h"
#include "records/school_db/school_tables.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/bulk_change.h"
#include "records/school_db/dm_data.h"
#include "records/school_year/frm_daten_loeschen.h"
#include "records/school_year/frm_vs_versetzung.h"

namespace kx {

namespace {

// The engine works with Windows-1252 bytes and the forms with QString; E and Q convert at that
// border, and text passed to a query or read from a field goes through them.
std::string E(const QString& text) { return QStringToCp1252(text); }
QString Q(const std::string& bytes) { return Cp1252ToQString(bytes); }

// The integer a grid cell holds, 0 when it holds none.
int CellInteger(const QString& text) {
    // The whole text must be a number: " 7 " gives 7, while "7a" and an empty cell give 0.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Runs the query's SQL and closes it again, also on failure.
void ExecAndClose(kxdb::TKXDBQuery& q) {
    // The query is shared by many statements, so it is closed even after an error; the exception
    // goes on to the caller, whose transaction is then rolled back.
    try {
        q.ExecSQL();
    } catch (...) {
        q.Close();
        throw;
    }
    q.Close();
}

// Rolls back an open transaction when the scope ends without Commit.
class TransactionGuard {
public:
    explicit TransactionGuard(kxdb::TKXDBDatabase& db) : db_(db) { db_.StartTransaction(); }
    ~TransactionGuard() {
        // After a Commit that threw, done_ is still false, so a transaction left open is rolled
        // back here as well.
        if (!done_ && db_.InTransaction()) {
            try {
                // An exception from Rollback is swallowed, because one that left the destructor
                // while another is being handled would end the program.
                db_.Rollback();
            } catch (...) {
            }
        }
    }
    void Commit() {
        db_.Commit();
        done_ = true;
    }

private:
    kxdb::TKXDBDatabase& db_;
    bool done_ = false;
};

}  // namespace

// Tries two characters first, so that "10b" gives 10 and not 1. For "5a" the pair is no number and
// the first character gives 5. A name without a leading number gives 0, which FillRows treats as
// "no grade known".
int GradeOfClassName(const QString& className) {
    bool ok = false;
    int v = className.left(2).toInt(&ok);
    if (ok && v != 0) return v;
    v = className.left(1).toInt(&ok);
    return ok ? v : 0;
}

int LeavingGrade(const TQVSchule& schule) {
    // all_of is true for an empty list, so the list must be checked for entries first.
    const bool primary = !schule.Schulformen.isEmpty() &&
                         std::all_of(schule.Schulformen.begin(), schule.Schulformen.end(),
                                     [](const QString& form) { return form.trimmed() == QLatin1String("GS"); });
    // Only a school that says so on both counts: the default grade range
    // (1 to 10) with the default school form is no primary school.
    if (!primary || schule.StufeBis < 1 || schule.StufeBis > 6) return 13;
    // For example, a school with only "GS" and a last grade of 4 returns 4, so its fourth classes
    // get no proposal for a next class. With a last grade of 10 it returns 13.
    return schule.StufeBis;
}

// ---- promotion ---------------------------------------------------------------------------

TSchoolYearChange::TSchoolYearChange(TdmData& dm) : dm_(dm) {
    QY.SetName("QY");
    // Bound to the data module's session and database, the same database on which RunPromotion
    // opens its transaction.
    QY.SetSessionName(dm_.Session.SessionName());
    QY.SetDatabaseName(dm_.DataBase.DatabaseName());
    // Only a starting value; the form overwrites it with the date chosen in the dialog.
    AbgangDatum = CurrentClock().Today();
}

void TSchoolYearChange::FillRows(const QStringList& klassen, const QStringList& schulformen) {
    // Starts afresh, so edits made to earlier rows are lost.
    Rows.clear();
    std::map<QString, QString> current;
    try {
        current = CurrentSchoolForms();
    } catch (const std::exception&) {
        current.clear();  // the proposal only: the user can still choose the form
    }
    const int leavingGrade = LeavingGrade(QVSchule());
    for (const QString& klasse : klassen) {
        TPromotionRow row;
        row.AltKlasse = klasse;
        const int grade = GradeOfClassName(klasse);
        // Classes in or above the leaving grade keep an empty new class, grade and school form.
        // RunPromotion skips a VS row without a new class, so such a row promotes nobody until a
        // class is typed.
        if (grade < leavingGrade) {
            row.NeuKlasse = klasse;
            // "5a" becomes "6a" with grade 6, and "10b" becomes "11b" with grade 11. The highest
            // proposal is 13, from grade 12, which still fits the grid's spin box.
            if (grade > 0) row.NeuKlasse.replace(QString::number(grade), QString::number(grade + 1));
            else row.NeuKlasse.clear();  // no grade in the name: the user types the class
            row.Stufe = QString::number(grade + 1);
            // The form most pupils of the class have now is proposed; a class without one gets the
            // first form of the list.
            const auto form = current.find(klasse);
            if (form != current.end()) row.Schulform = form->second;
            else if (!schulformen.isEmpty()) row.Schulform = schulformen.first();
        }
        Rows.push_back(row);
    }
    // Sorted before the row for marked pupils is added, so that this row stands last in the grid.
    SortRows();
    TPromotionRow marked;
    marked.AltKlasse = kMarkedPupilsRow;
    Rows.push_back(marked);
}

void TSchoolYearChange::SortRows() {
    // The grade compared is the new one. Rows without a number count as 0 and come first; the
    // stable sort keeps rows of equal grade in the order they had.
    std::stable_sort(Rows.begin(), Rows.end(), [](const TPromotionRow& a, const TPromotionRow& b) {
        return CellInteger(a.Stufe) < CellInteger(b.Stufe);
    });
}

std::map<QString, QString> TSchoolYearChange::CurrentSchoolForms() {
    QY.Close();
    // The same conditions as in PupilsOfClass, so the proposal is based on the pupils that a
    // promotion would take.
    QY.SetSQL(std::vector<std::string>{"SELECT Klasse, Schulform FROM schueler", "WHERE (Abgangdatum IS NULL)",
                                       "AND " + E(EnteredByCondition(QStringLiteral(":Stichtag"))) + " AND (NV<>:NV)"});
    QY.ParamByName("Stichtag").SetAsDate(ReferenceDate);
    QY.ParamByName("NV").SetAsBoolean(true);
    std::map<QString, std::map<QString, int>> counts;
    try {
        QY.Open();
        for (QY.First(); !QY.Eof(); QY.Next()) {
            const QString form = Q(QY.FieldByName("Schulform").AsString()).trimmed();
            // Pupils without a school form are not counted; a class that has no others is missing
            // from the result.
            if (!form.isEmpty()) ++counts[Q(QY.FieldByName("Klasse").AsString()).trimmed()][form];
        }
    } catch (...) {
        QY.Close();
        throw;
    }
    QY.Close();
    std::map<QString, QString> out;
    for (const auto& [klasse, forms] : counts) {
        // With 12 pupils in one form and 3 in another the first is kept. Every count is at least
        // 1, so starting at 0 always yields a form.
        int best = 0;
        for (const auto& [form, n] : forms) {
            if (n <= best) continue;  // a tie keeps the form first in sort order
            best = n;
            out[klasse] = form;
        }
    }
    return out;
}

std::vector<int> TSchoolYearChange::PupilsOfClass(const QString& altKlasse) {
    // The text of the special row is no class name: it selects by the field M0 across all classes
    // instead.
    const bool marked = altKlasse == kMarkedPupilsRow;
    QY.Close();
    QY.SetSQL(std::vector<std::string>{"SELECT ID FROM schueler", "WHERE (Abgangdatum IS NULL)",
                                       marked ? "AND (M0=:Mark)" : "AND (Klasse=:AltKlasse)",
                                       "AND " + E(EnteredByCondition(QStringLiteral(":Stichtag"))) + " AND (NV<>:NV)"});
    // Only the parameter that the chosen statement contains may be set, hence the same case
    // distinction as above.
    if (marked) QY.ParamByName("Mark").SetAsBoolean(true);
    else QY.ParamByName("AltKlasse").SetAsString(E(altKlasse));
    QY.ParamByName("Stichtag").SetAsDate(ReferenceDate);
    QY.ParamByName("NV").SetAsBoolean(true);
    // The numbers are copied out and the query closed before returning, because the updates that
    // follow use the same query object.
    std::vector<int> ids;
    try {
        QY.Open();
        for (QY.First(); !QY.Eof(); QY.Next()) ids.push_back(QY.FieldByName("ID").AsInteger());
    } catch (...) {
        QY.Close();
        throw;
    }
    QY.Close();
    return ids;
}

void TSchoolYearChange::PromotePupils(const std::vector<int>& ids, const QString& neuKlasse,
                                      const QString& neuSchulform, int neuStufe) {
    // Updates by pupil number, not by class, so rows already moved into a class are not caught by
    // a later update of that class. An empty list changes nothing.
    for (const int id : ids) {
        // The optional hook runs before each single update. If it throws, the remaining pupils are
        // not touched, and within RunPromotion the ones already written are rolled back.
        if (BeforeChange) BeforeChange();
        QY.Close();
        QY.SetSQL(std::vector<std::string>{"UPDATE schueler", "SET Klasse=:NeuKlasse", ", Schulform=:NeuSchulform",
                                           ", Stufe=:NeuStufe", "WHERE (ID=:ID)"});
        QY.ParamByName("NeuKlasse").SetAsString(E(neuKlasse));
        QY.ParamByName("NeuSchulform").SetAsString(E(neuSchulform));
        QY.ParamByName("NeuStufe").SetAsInteger(neuStufe);
        QY.ParamByName("ID").SetAsInteger(id);
        ExecAndClose(QY);
    }
}

// Keeps the pupil's present grade as the leaving grade. Once the leaving date is set, the pupil no
// longer meets the "Abgangdatum IS NULL" condition and drops out of later selections.
void TSchoolYearChange::MarkPupilsLeft(const std::vector<int>& ids, double abgangDatum) {
    for (const int id : ids) {
        if (BeforeChange) BeforeChange();
        QY.Close();
        QY.SetSQL(std::vector<std::string>{"UPDATE schueler", "SET Abgangstufe=Stufe", ", Abgangdatum=:Abgangdatum",
                                           "WHERE (ID=:ID)"});
        QY.ParamByName("Abgangdatum").SetAsDate(abgangDatum);
        QY.ParamByName("ID").SetAsInteger(id);
        ExecAndClose(QY);
    }
}

void TSchoolYearChange::PromoteClass(const QString& altKlasse, const QString& neuKlasse, const QString& neuSchulform,
                                     int neuStufe) {
    // The class is read as it stands at this call, without a transaction of its own. After 5a has
    // moved to 6a, a call for 6a would move those pupils again, so a caller working class by class
    // must begin with the highest.
    PromotePupils(PupilsOfClass(altKlasse), neuKlasse, neuSchulform, neuStufe);
}

void TSchoolYearChange::MarkClassLeft(const QString& altKlasse, double abgangDatum) {
    MarkPupilsLeft(PupilsOfClass(altKlasse), abgangDatum);
}

// Returns true only after the commit. False stands for a declined question, with Log unchanged, or
// for an error, with the reason added to Log.
bool TSchoolYearChange::RunPromotion() {
    // 1.
    Ui().Beep();
    if (!Ui().Confirm(QStringLiteral("Möchten Sie Versetzung (VS) bzw. Abgang (AB) jetzt durchführen?\r\r"
                                     "Klicken Sie auf NEIN, wenn Sie abbrechen wollen.\r"
                                     "Klicken Sie nur auf JA, wenn Sie vorher eine Datensicherung durchgeführt haben."),
                      dm_.Prog().ProductName))
        return false;
    // 2.
    SortRows();
    const QString dateText = FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), AbgangDatum);
    // Collected separately because the lines describe changes that are not yet committed.
    QStringList log;
    bool ok = false;
    // 3.
    try {
        // Created inside the try block, so on an error the rollback has already run when the
        // handler shows its message.
        TransactionGuard transaction(dm_.DataBase);
        // 3.1
        std::vector<std::vector<int>> pupils(Rows.size());
        for (std::size_t i = 0; i < Rows.size(); ++i) {
            const TPromotionRow& row = Rows[i];
            // All pupil numbers are read before the first change. With 5a to 6a and 6a to 7a both
            // ticked, the pupils of 5a are thus not found again as members of 6a.
            if (row.AB || (row.VS && !row.NeuKlasse.isEmpty())) pupils[i] = PupilsOfClass(row.AltKlasse);
        }
        // A pupil can be in two rows, through the class and through the mark. The first row
        // processed takes the pupil, and later rows leave the number out, so nobody is changed
        // twice.
        std::set<int> handled;
        auto take = [&handled](const std::vector<int>& ids) {
            std::vector<int> out;
            for (const int id : ids)
                if (handled.insert(id).second) out.push_back(id);
            return out;
        };
        // 3.2
        for (std::size_t i = Rows.size(); i-- > 0;) {
            // All leavers are handled before any promotion, so a pupil in both a leaving and a
            // promoted row leaves and keeps the old class. The loop runs from the last row to the
            // first; testing before the decrement keeps the unsigned index from wrapping and ends
            // at once for an empty list.
            if (!Rows[i].AB) continue;
            MarkPupilsLeft(take(pupils[i]), AbgangDatum);
            log << QStringLiteral("Klasse ") + Rows[i].AltKlasse + QStringLiteral("  Abgang am ") + dateText;
        }
        // 3.3
        for (std::size_t i = Rows.size(); i-- > 0;) {
            const TPromotionRow& row = Rows[i];
            // With both boxes ticked AB wins: the row was dealt with in the loop above.
            if (!row.VS || row.NeuKlasse.isEmpty() || row.AB) continue;
            const int grade = CellInteger(row.Stufe);
            PromotePupils(take(pupils[i]), row.NeuKlasse, row.Schulform, grade);
            log << QStringLiteral("Klasse ") + row.AltKlasse + QStringLiteral("  versetzt nach  ") + row.NeuKlasse +
                       QStringLiteral(" / ") + QString::number(grade) + QStringLiteral(" / ") + row.Schulform;
        }
        // 3.4
        transaction.Commit();
        // Reached only when the commit did not throw.
        ok = true;
    } catch (const std::exception& error) {
        // The lines gathered so far show how far the run came; the "Abgebrochen" line after them
        // marks them as undone, and it also lets the form tell a failure from a declined question.
        Log << log;
        Log << QStringLiteral("Abgebrochen: ") + MessageBytesToQString(error.what());
        Ui().MessageBox(QStringLiteral("Versetzung / Abgang wurde abgebrochen, es wurde nichts verändert.\r\n\r\n") +
                            MessageBytesToQString(error.what()),
                        dm_.Prog().ProductName, UiIcon::Error);
    }
    if (ok) Log << log;
    // 4.
    if (dm_.tbDaten.Active()) dm_.tbDaten.Refresh();
    Ui().Beep();
    return ok;
}

// ---- career table ------------------------------------------------------------------------

bool TSchoolYearChange::UpdateCareerTable() {
    // 1.
    Ui().Beep();
    if (!Ui().Confirm(QStringLiteral("Möchten Sie die Aktualisierung jetzt durchführen?\r\r"
                                     "(Klicken Sie auf NEIN, wenn Sie abbrechen wollen.\r"
                                     "Klicken Sie nur auf JA, wenn Sie vorher eine Datensicherung durchgeführt haben.)"),
                      QStringLiteral("QVS Kladdix")))
        return false;
    // 2.
    dm_.SetPupilFilter(QVDBStatus.CurrentPupilsFilter());
    // 3.
    const int year = CellInteger(Schuljahr.left(4));
    kxdb::TKXDBTable& t = dm_.tbDaten;
    // 4. - 5.
    t.DisableControls();
    // Holds the pupils skipped in this run only.
    UnreadCareers.clear();
    try {
        // Walks the records that the filter set above leaves visible. Each one is posted
        // separately, so after an error the pupils already done keep their new entry; a second run
        // for the same year replaces it.
        for (t.First(); !t.Eof(); t.Next()) {
            TSchullaufbahn career;
            career.LoadFromBytes(t.FieldByName("Laufbahn").AsString());
            // Only a career that was read to its end may be written back.
            if (career.LastRead() != CareerRead::Complete) {
                // Written back, the entries after a break (or a foreign
                // stream whole) would be lost: the bytes stay as they are.
                UnreadCareers << Q(t.FieldByName("Name").AsString()) + QStringLiteral(", ") +
                                     Q(t.FieldByName("Vorname").AsString()) + QStringLiteral(" (") +
                                     Q(t.FieldByName("Klasse").AsString()) + QLatin1Char(')');
                continue;
            }
            TSchullaufbahndaten entry;
            // The first four characters of the school year: "2024/2025" gives 2024. This number is
            // the key under which the entry is looked up below.
            entry.Schuljahr = year;
            entry.Stufe = t.FieldByName("Stufe").AsInteger();
            entry.Schulform = Q(t.FieldByName("Schulform").AsString());
            entry.Klasse = Q(t.FieldByName("Klasse").AsString());
            entry.Schule = Schulname;
            entry.Relikurs = Q(t.FieldByName("Relikurs").AsString());
            // The field name is "AuFö", with the last letter as its Windows-1252 byte.
            entry.AuFoe = Q(t.FieldByName("AuF\xF6").AsString());
            entry.Fremdsprachen = Q(t.FieldByName("Fremdsprachen").AsString());
            entry.Betreuungsgruppe = Q(t.FieldByName("Betreuungsgruppe").AsString());
            entry.FUnterricht = Q(t.FieldByName("FUnterricht").AsString());
            entry.AG = Q(t.FieldByName("AG").AsString());
            entry.NV = t.FieldByName("NV").AsBoolean();
            entry.Beurlaubt = t.FieldByName("Beurlaubt").AsBoolean();
            const int index = career.IndexOfSchuljahr(year);
            // One entry per school year: an existing one is replaced in place, otherwise the entry
            // is added, so repeating the update creates no duplicates.
            if (index >= 0) career.ReplaceItem(index, entry);
            else career.Add(entry);
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            career.SaveToStream(buffer);
            t.Edit();
            // The stream is binary, so its length is passed explicitly; a zero byte inside would
            // otherwise cut the text short.
            t.FieldByName("Laufbahn").SetAsString(std::string(out.constData(), static_cast<std::size_t>(out.size())));
            t.Post();
        }
        t.First();
    } catch (const std::exception& error) {
        // An error between Edit and Post leaves the record in edit state. The half-made change is
        // discarded before the controls are switched on again.
        if (t.State() != kxplatform::TDataSetState::dsBrowse) t.Cancel();
        t.EnableControls();
        Ui().MessageBox(QStringLiteral("Datenbankfehler: ") + MessageBytesToQString(error.what()),
                        dm_.Prog().ProductName, UiIcon::Error);
        return false;
    }
    t.EnableControls();
    // Skipped pupils are a warning and no failure: the others were updated, so the result is still
    // true.
    if (!UnreadCareers.isEmpty())
        Ui().MessageBox(UnreadCareersText(UnreadCareers), dm_.Prog().ProductName, UiIcon::Warning);
    return true;
}

QString UnreadCareersText(const QStringList& pupils) {
    return QStringLiteral("Die Schullaufbahn folgender Schüler ist beschädigt oder stammt aus einem anderen "
                          "Programm. Sie wurde nicht verändert; der Eintrag des Schuljahres fehlt dort:\r\n\r\n") +
           pupils.join(QStringLiteral("\r\n"));
}

// ---- deleting old data -------------------------------------------------------------------

TOldDataDeletion::TOldDataDeletion(TdmData& dm) : dm_(dm) {
    // Uses the data module's session and database, on which DeleteLeavers opens its transaction.
    Qy.SetName("Qy");
    Qy.SetSessionName(dm_.Session.SessionName());
    Qy.SetDatabaseName(dm_.DataBase.DatabaseName());
}

// Runs before the question, so that nobody is asked to confirm a deletion that cannot take place.
bool TOldDataDeletion::Gate() {
    if (!dm_.Prog().CheckAdminPassword()) return false;
    if (dm_.Prog().ReadOnly) {
        Ui().MessageBox(
            QStringLiteral("Die Datenbank ist schreibgeschützt. Veränderungen sind zur Zeit nicht möglich."),
            dm_.Prog().ProductName, UiIcon::Warning);
        return false;
    }
    return true;
}

bool TOldDataDeletion::Ask(const QString& question) {
    Ui().Beep();
    return Ui().Confirm(question, QStringLiteral("QVS Kladdix"));
}

void TOldDataDeletion::Run(const std::string& sql) {
    Qy.Close();
    // Every row the statement selects, or none.
    TBulkTransaction transaction(Qy);
    Qy.SetSQL(sql);
    // If this throws, Commit is not reached and the exception passes to Guarded.
    ExecAndClose(Qy);
    transaction.Commit();
}

// The error message ends with the sentence that nothing was changed, so the work passed in must be
// all or nothing: it has to open a transaction itself and commit as its last step.
bool TOldDataDeletion::Guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        Ui().MessageBox(QStringLiteral("Datenbankfehler: ") + MessageBytesToQString(error.what()) +
                            QStringLiteral("\r\n") + NothingChangedSentence(),
                        dm_.Prog().ProductName, UiIcon::Error);
        return false;
    }
    if (dm_.SignalSound) dm_.SignalSound();
    return true;
}

std::string TOldDataDeletion::YearDataAssignments() const {
    // The result is the list for a SET clause. With only cbNV and cbSchulessen ticked it is
    // "NV=NULL, Schulessen=FALSE"; with no box ticked it is empty.
    std::vector<std::string> parts;
    if (cbPFWPF) parts.insert(parts.end(), {"PF=NULL", "WPF=NULL", "Relikurs=NULL"});
    if (cbGruppen) parts.insert(parts.end(), {"AG=NULL", "FUnterricht=NULL"});
    if (cbGanztagsangebote) parts.push_back("Ganztagsangebote=NULL");
    if (cbNV) parts.push_back("NV=NULL");
    if (cbGanztagsschule) parts.push_back("Ganztagsschule=FALSE");
    if (cbSchulessen) parts.push_back("Schulessen=FALSE");
    if (cbLM) parts.insert(parts.end(), {"LMATeilnahme=NULL", "LMAPaket=NULL", "LMAEntgelt=NULL", "LMABezahlt=NULL"});
    if (cbFremdsprachen) parts.push_back("Fremdsprachen=NULL");
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

bool TOldDataDeletion::DeleteYearData() {
    const std::string assignments = YearDataAssignments();
    // Without a ticked box there is no valid UPDATE to build, so it ends before the password check
    // and the question.
    if (assignments.empty()) return false;
    if (!Gate()) return false;
    if (!Ask(QStringLiteral("Möchten Sie wirklich bei allen Schülern die angekreuzten Daten löschen?\r\n\r\n\r\n\r\n"
                            "(Klicken Sie auf NEIN, wenn Sie abbrechen möchten)")))
        return false;
    // There is no WHERE clause: the update covers every record of the table, whatever filter the
    // program shows.
    return Guarded([&] { Run("Update Schueler SET " + assignments); });
}

bool TOldDataDeletion::DeleteLeavers() {
    if (!Gate()) return false;
    if (!Ask(QStringLiteral("Möchten Sie wirklich alle Abgänger aus der Datenbank löschen?\r\n\r\n"
                            "= Schüler mit Abgangsdatum vor ") +
             FormatDateOrEmpty(QStringLiteral("d.m.yyyy"), ReferenceDate) +
             QStringLiteral("\r\n\r\n(Klicken Sie auf NEIN, wenn Sie abbrechen möchten)")))
        return false;
    return Guarded([this] {
        // Many statements belong together here, so one transaction encloses them all instead of
        // the one per statement in Run.
        TransactionGuard transaction(dm_.DataBase);
        // The leavers first, so that their absences and documents go with them.
        std::vector<int> ids;
        // The numbers are read completely first, as the deletions below reuse Qy and would close
        // the open result.
        Qy.Close();
        Qy.SetSQL(std::string("SELECT ID FROM schueler WHERE (Abgangdatum IS NOT NULL) AND (Abgangdatum<=:Stichtag)"));
        Qy.ParamByName("Stichtag").SetAsDate(ReferenceDate);
        try {
            Qy.Open();
            for (Qy.First(); !Qy.Eof(); Qy.Next()) ids.push_back(Qy.FieldByName("ID").AsInteger());
        } catch (...) {
            Qy.Close();
            throw;
        }
        Qy.Close();
        // Rows that refer to a pupil go first and the pupil's own record last. Each pair names a
        // table and the column that holds the pupil number in it.
        const std::vector<std::pair<std::string, std::string>> deletions = {
            {"fehlzeiten", "SchuelerID"}, {"dokumente", "SID"}, {"schueler", "ID"}};
        for (const auto& [table, column] : deletions) {
            for (const int id : ids) {
                Qy.Close();
                // Table and column names cannot be parameters, so they are joined in from the
                // fixed list above; the number is bound as a parameter.
                Qy.SetSQL("DELETE FROM " + table + " WHERE (" + column + "=:ID)");
                Qy.ParamByName("ID").SetAsInteger(id);
                ExecAndClose(Qy);
            }
        }
        transaction.Commit();
    });
}

bool TOldDataDeletion::DeleteAllDocuments() {
    if (!Gate()) return false;
    if (!Ask(QStringLiteral("Möchten Sie wirklich alle Einträge in die Schülerakten aus der Datenbank löschen?\r\n\r\n"
                            "(Klicken Sie auf NEIN, wenn Sie abbrechen möchten)")))
        return false;
    // Empties the whole table, for present pupils as well as leavers.
    return Guarded([this] { Run("DELETE FROM dokumente"); });
}

bool TOldDataDeletion::DeleteAllAbsences() {
    if (!Gate()) return false;
    if (!Ask(QStringLiteral("Möchten Sie wirklich bei allen Schülern die Fehlzeiten löschen?\r\n\r\n"
                            "(Klicken Sie auf NEIN, wenn Sie abbrechen möchten)")))
        return false;
    // Like the documents, the absences of all pupils go in one statement and one transaction.
    return Guarded([this] { Run("DELETE FROM Fehlzeiten"); });
}

// ---- commands ----------------------------------------------------------------------

void InstallSchoolYearCommands(TMainCommands& commands, TdmData& dm, QWidget* window) {
    // The command keeps a reference to the data module and the window pointer, so both must live
    // as long as it can be called. Each call builds a new form, so the log, rows and hidden
    // controls of an earlier run do not carry over.
    commands.Register(QStringLiteral("btVersetzung"), [&dm, window] {
        TfrmVSVersetzung form(dm, window);
        form.Execute();
    });
    commands.Register(QStringLiteral("btLoeschen"), [&dm, window] {
        TfrmDatenLoeschen form(dm, window);
        form.Execute();
    });
}

}  // namespace kx
