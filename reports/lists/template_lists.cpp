/*
 * Runs lists printed through templates over the data module's one shared query, dm.Qy. A run here
 * puts class and school year into ReportSelection(), sends its statement through OpenTemplateRows,
 * which leaves the query open only when it has rows, and then shows the preview; a scope guard
 * closes the query on the way out. Since the query is shared, a run has to end before the next one
 * opens its rows. RegisterTemplatePrintLists hands over lambdas that fetch the data module when a
 * caption is run, not at registration.
 */
#include "reports/lists/template_lists.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <exception>
#include <string>
#include <vector>

#include "core/domain/qvschule.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/reports/kxr_format.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "reports/lists/absence_lists.h"
#include "reports/lists/frm_klassenliste_auswahl.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/lists/list_routines.h"
#include "reports/lists/participant_lists.h"
#include "reports/lists/pupil_filter_sql.h"
#include "reports/templates/frm_preview_fr.h"
#include "reports/templates/template_values.h"

// The built-in templates of the lists (template_lists.qrc) live in a static
// library: registered once, before the first run.
static void InitTemplateListResources() {
    // Q_INIT_RESOURCE must be used outside any namespace, which is why this helper stands before
    // kx. The initializer of the static runs once, so each entry point can call the helper again
    // at no cost.
    static const bool registered = [] {
        Q_INIT_RESOURCE(template_lists);
        return true;
    }();
    (void)registered;
}

namespace kx {

namespace {

const QString kFormTitle = QStringLiteral("Formular ");

// A failing Close is swallowed: this runs in the destructor of CloseAfter, where an escaping
// exception would end the program, and ahead of the engine's message, which it would replace.
void CloseQuietly(TdmData& dm) {
    try {
        dm.Qy.Close();
    } catch (const std::exception&) {
    }
}

void SetSchoolYearSelection() {
    ReportSelection().Schuljahr = QVSchule().Schuljahr;
    ReportSelection().Halbjahr = QVSchule().Halbjahr;
}

bool BreaksPagesByClass(const std::vector<reports::TemplateBand>& bands) {
    for (const reports::TemplateBand& band : bands) {
        // The closing bracket belongs to the test: "[Klasse]" and "[KLASSE]" match,
        // "[Klassenlehrer]" does not. A group that fails the test is still searched for nested
        // groups below.
        if (band.kind == reports::TemplateBandKind::Group && band.newPage &&
            band.condition.contains(QLatin1String("Klasse]"), Qt::CaseInsensitive))
            return true;
        if (BreaksPagesByClass(band.bands)) return true;
    }
    return false;
}

// The class all rows of the query share; empty when they are of several.
QString CommonClass(TdmData& dm) {
    QString common;
    try {
        // Rows 5a, 5a, 5b: the third differs from the 5a kept so far, so the loop stops and the
        // result is empty. Rows 5a, 5a give 5a.
        for (dm.Qy.First(); !dm.Qy.Eof(); dm.Qy.Next()) {
            const QString klasse = Cp1252ToQString(dm.Qy.FieldByName("Klasse").AsString());
            if (!common.isNull() && klasse != common) {
                common.clear();
                break;
            }
            common = klasse;
        }
        // Back to the first row, because the preview afterwards reads the same query.
        dm.Qy.First();
    } catch (const std::exception&) {
        return {};
    }
    return common.isNull() ? QString() : common;
}

}  // namespace

bool TemplateBreaksPagesByClass(const QString& path) {
    // An empty path stands for a built-in template, which is not examined.
    if (path.isEmpty()) return false;
    try {
        return BreaksPagesByClass(reports::ReadKxrFile(NativePath(path)).bands);
    } catch (const std::exception&) {
        return false;  // the preview reports a broken template
    }
}

QString FindTemplateFile(const QString& schoolFolder, const QString& formsFolder, const QString& fileName) {
    const QString candidates[] = {
        JoinPath(schoolFolder, fileName),
        JoinPath(formsFolder, QStringLiteral("Schuelerlisten/") + fileName),
        JoinPath(formsFolder, QStringLiteral("Schuelerformulare/") + fileName),
        JoinPath(formsFolder, QStringLiteral("Zeugnisse/") + fileName),
    };
    // The exact name is tried in all four folders before any other spelling. Where letter case
    // counts, an exact "liste.kxr" in "Zeugnisse" therefore wins over a "Liste.KXR" in the school
    // folder.
    for (const QString& path : candidates)
        if (QFileInfo(NativePath(path)).isFile()) return path;
    // The chooser lists "*.KXR" files as well and hands on their names with
    // ".kxr": a name is found whatever the case of its letters.
    for (const QString& path : candidates) {
        const QString stored = FindFirstFileName(path);
        if (stored.isEmpty()) continue;
        const QString found = GetParentDirectory(path) + stored;
        if (QFileInfo(NativePath(found)).isFile()) return found;
    }
    // This path was not found on disk, so a caller that needs the file has to test it again.
    return candidates[3];
}

QString TemplateDialogTitle(const QString& path, const QString& resourceName) {
    // "KXR_Liste_Lernmittelausleihe" becomes "Liste Lernmittelausleihe"; a file "Liste_A.kxr"
    // keeps its ending and becomes "Liste A.kxr". The resource name is copied first because
    // remove() changes the string in place.
    QString title = !path.isEmpty() ? QFileInfo(NativePath(path)).fileName() : QString(resourceName).remove(QStringLiteral("KXR_"));
    return title.replace(QLatin1Char('_'), QLatin1Char(' '));
}

bool OpenTemplateRows(TdmData& dm, const QStringList& statement, const QString& emptyText) {
    const QString caption = dm.Prog().ProductName;
    try {
        TListStatement(dm.Qy).Add(statement).Open();
        if (dm.Qy.Active()) dm.Qy.First();
        // On success the query stays open on its first row and closing it passes to the caller.
        if (dm.Qy.Active() && !dm.Qy.Eof()) return true;
    } catch (const std::exception& e) {
        CloseQuietly(dm);
        Ui().MessageBox(MessageBytesToQString(e.what()), caption, UiIcon::Error);
        return false;
    }
    // A query without rows and one that did not become active both end here.
    CloseQuietly(dm);
    Ui().MessageBox(emptyText, caption, UiIcon::Information);
    return false;
}

void ShowBuiltInTemplate(TdmData& dm, const QString& resourceName) {
    InitTemplateListResources();
    // The guard closes the query even when the preview throws. It is declared before the preview,
    // so the preview, which was given &dm.Qy, is destroyed first, while the query is still open.
    struct CloseAfter {
        TdmData& dm;
        ~CloseAfter() { CloseQuietly(dm); }
    } closeAfter{dm};
    TfrmPreviewFR preview(QApplication::activeWindow());
    preview.ShowTemplatePreview(kFormTitle, QString(), &dm.Qy, resourceName);
}

// ---- a template for a pupil selection ----------------------------------------------------

void PrintTemplateForSelection(TdmData& dm, const QString& templateFile, const QString& resourceName) {
    // 1. The current pupil's class presets the dialog.
    try {
        // When the pupil table is closed, empty or unreadable, the class already in
        // ReportSelection() presets the dialog instead.
        if (dm.tbDaten.Active() && !dm.tbDaten.IsEmpty())
            ReportSelection().Klasse = Cp1252ToQString(dm.tbDaten.FieldByName("Klasse").AsString());
    } catch (const std::exception&) {
    }
    // 2.-3. The template file, looked for in the school and forms folders.
    QString path;
    if (!templateFile.isEmpty()) {
        path = FindTemplateFile(dm.GetDatabaseFolder(), dm.Prog().GetFormsFolder(), templateFile);
        // A missing file ends the run silently only when there is no built-in template to fall
        // back on; with a resource name the run goes on.
        if (resourceName.isEmpty() && !QFileInfo(NativePath(path)).isFile()) return;
    }
    // 4.-5. The pupils.
    QString sql;
    bool perClass = false;
    bool byIds = false;
    {
        TfrmKlassenlisteAuswahl dialog(dm, QApplication::activeWindow());
        dialog.Execute(TemplateDialogTitle(templateFile.isEmpty() ? QString() : path, resourceName),
                       ReportSelection().Klasse);
        sql = dialog.SqlText;
        perClass = dialog.ProKlasse;
        byIds = dialog.ByIds;
    }
    SetSchoolYearSelection();
    // An empty statement is how a cancelled dialog shows itself here.
    if (sql.isEmpty()) return;
    // A template that starts a page with each class gets its rows in class
    // order, else a list of several classes falls apart into a page a row.
    if (!perClass && TemplateBreaksPagesByClass(path)) sql = OrderedByClassFirst(sql);
    // 8.-9. The rows.
    if (!OpenTemplateRows(dm, sql.split(QLatin1Char('\n')), kNoMatchingData)) return;
    // Typed pupil IDs: the class the title names is the pupils' own.
    if (byIds) ReportSelection().Klasse = CommonClass(dm);
    // 10. The preview, once or once per class.
    struct CloseAfter {
        TdmData& dm;
        ~CloseAfter() { CloseQuietly(dm); }
    } closeAfter{dm};
    InitTemplateListResources();
    TfrmPreviewFR preview(QApplication::activeWindow());
    // The per-class run also gets the statement, exactly as the dialog built it: the reordering by
    // class above is skipped for it.
    if (perClass)
        preview.PrintTemplatePerClass(kFormTitle, path, &dm.Qy, resourceName, sql);
    else
        preview.ShowTemplatePreview(kFormTitle, path, &dm.Qy, resourceName);
}

// ---- the textbook-lending list -------------------------------------------------------------

QStringList TextbookLendingListStatement(const QString& klasse, double d) {
    QStringList lines{QStringLiteral("SELECT *, "), BarcodeColumnLine(),
                      QStringLiteral("FROM \"schueler.dat\" WHERE Name IS NOT NULL")};
    // The class lines extend the WHERE condition, so they have to stand between it and ORDER BY.
    lines << ClassDialogClassLines(klasse, d);
    lines << QStringLiteral("ORDER BY Name,Vorname");
    return lines;
}

void PrintTextbookLendingList(TdmData& dm, const QString& klasse) {
    SetSchoolYearSelection();
    ReportSelection().Klasse = klasse;
    if (klasse == QLatin1String("Abbrechen")) return;
    // On false the user has already been told and the query is closed, so nothing is left to do.
    if (!OpenTemplateRows(dm, TextbookLendingListStatement(klasse, ReferenceDate), kNoMatchingData)) return;
    ShowBuiltInTemplate(dm, QStringLiteral("KXR_Liste_Lernmittelausleihe"));
}

// ---- registration ----------------------------------------------------------------------------

void RegisterTemplatePrintLists(const std::function<void(const QString& caption, std::function<void()> routine)>& add) {
    InitTemplateListResources();
    RegisterPrintTemplateForSelection([](const QString& file, const QString& resource) {
        PrintTemplateForSelection(dmData(), file, resource);
    });
    const struct {
        const char* caption;
        TAbsenceList list;
    } absences[] = {
        {"Übersicht Schulversäumnisse Schule", TAbsenceList::Schule},
        {"Übersicht Schulversäumnisse Klassen/Gruppen", TAbsenceList::Klassen},
        {"Liste Schulversäumnisse nach Schülern", TAbsenceList::Schueler},
        {"Liste Schulversäumnisse nach Datum", TAbsenceList::Datum},
    };
    for (const auto& entry : absences) {
        // Copied into the lambda by value: the routine runs long after this function and its local
        // table are gone. The column and subject below are captured the same way.
        const TAbsenceList list = entry.list;
        add(QString::fromUtf8(entry.caption), [list] { PrintAbsenceList(dmData(), list); });
    }
    const struct {
        const char* caption;
        const char* column;
    } participants[] = {
        {"Teilnehmerliste AG/Gruppen/Projekte", "AG"},
        {"Teilnehmerliste Förderunterricht", "FUnterricht"},
        {"Teilnehmerliste Ganztagsangebote", "Ganztagsangebote"},
    };
    for (const auto& entry : participants) {
        const QString column = QString::fromLatin1(entry.column);
        add(QString::fromUtf8(entry.caption), [column] { PrintParticipantList(dmData(), column); });
    }
    for (const char* subject : {"Wahlfächer (WPF, WF, AG)", "Religionsunterricht (RE) und Sprachen (HS, FS)"}) {
        // The routine gets the subject without the "Unterricht " that its caption carries.
        const QString argument = QString::fromUtf8(subject);
        add(QStringLiteral("Unterricht ") + argument, [argument] { PrintSubjectList(dmData(), argument); });
    }
    add(QStringLiteral("Geburtstagskalender"), [] { PrintBirthdayCalendar(dmData()); });
}

}  // namespace kx
