/*
 * Connects the editor's forms with the rest of the program and holds small helpers for SQL text
 * and the current pupil record. InstallEditorCommands puts functions into the shared SideViews()
 * object and registers the button commands; three of these call the forms through those slots,
 * while btSchueler opens the record editor directly.
 */
#include "records/editor/editor.h"

#include <exception>
#include <stdexcept>

#include "core/domain/qvschule.h"
#include "core/seams/main_commands.h"
#include "platform/dataset/db_dataset.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "records/editor/frm_datenblatt.h"
#include "records/editor/frm_laufbahndaten.h"
#include "records/editor/frm_lernmittelausleihe.h"
#include "records/editor/frm_schulempfehlung.h"
#include "records/editor/frm_zeugnisdaten.h"
#include "records/editor/record_side_views.h"
#include "records/editor/record_tabs.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"

namespace kx {

using kxplatform::TDataSetState;

// 1.
std::string TextbookLendingFilter(const QString& klasse, double day) {
    return "(Klasse=" + QuotedSQL(klasse) + ") AND " + QStringToCp1252(PresentPupilsCondition(day));
}

// 2.
std::vector<std::string> ReportCardDataStatement(int pupilId, int year, int half) {
    // A year or half of 0 or less means no restriction: pupil 7 with year 2020 and half 0 is
    // filtered by SID and Jahr only.
    std::vector<std::string> sql = {"SELECT z.*", "FROM zeugnisdaten z",
                                    "WHERE (z.SID=" + std::to_string(pupilId) + ")"};
    if (year > 0) sql.push_back("AND (Jahr=" + std::to_string(year) + ")");
    if (half > 0) sql.push_back("AND (Halbjahr=" + std::to_string(half) + ")");
    sql.push_back("ORDER BY Feldart");
    return sql;
}

QString ReportCardFieldLabel(const QString& feldname) {
    QString label = feldname;
    // Has to come before the underscores are replaced, or "Note_" would no longer be found.
    // "Note_Deutsch_LK" becomes " Deutsch LK", with a leading blank.
    label.replace(QStringLiteral("Note_"), QStringLiteral(" "));
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return label;
}

QString PupilText(TdmData& dm, const char* field) {
    // With the table closed or empty there is no record to read, and the answer is an empty text.
    if (!dm.tbDaten.Active() || dm.tbDaten.IsEmpty()) return {};
    return Cp1252ToQString(dm.tbDaten.FieldByName(field).AsString());
}

void PostPupilIfEditing(TdmData& dm) {
    const TDataSetState state = dm.tbDaten.State();
    // Only these two states hold unsaved input; in any other there is nothing to post.
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) return;
    // An error from Post ends here, and the caller gets no sign of it.
    try {
        dm.tbDaten.Post();
    } catch (const std::exception&) {
    }
}

const TQVSchule* SchoolOrNull() {
    // Only a logic_error from QVSchule() is turned into null; other exceptions pass through to the
    // caller.
    try {
        return &QVSchule();
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

void InstallEditorCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    InstallRecordListTabs();
    RecordSideViews& views = SideViews();
    views.ShowCareerEntry = [](TdmData& data, QWidget* parent, int schoolYear) {
        TfrmLaufbahndaten form(data, parent);
        // The year has to be set before Execute shows the form. The form lives on the stack and is
        // gone once the lambda returns.
        form.Schuljahr = schoolYear;
        return form.Execute();
    };
    views.ShowSchoolRecommendation = [](TdmData& data, QWidget* parent) {
        TfrmSchulempfehlung form(data, parent);
        return form.Execute();
    };
    views.ShowReportCardData = [](TdmData& data, QWidget* parent) {
        TfrmZeugnisdaten form(data, parent);
        return form.Execute();
    };
    views.ShowTextbookLending = [](TdmData& data, QWidget* parent) {
        TfrmLernmittelausleihe form(data, parent);
        return form.Execute();
    };
    views.OpenRecordEditor = [](TdmData& data, QWidget* parent, bool insert) {
        return OpenRecordEditor(data, parent, insert);
    };

    // The commands keep references to dm and window, so both must outlive the registration.
    commands.Register(QStringLiteral("btSchueler"), [&dm, &window] { OpenRecordEditor(dm, &window, false); });
    commands.Register(QStringLiteral("btZeugnis"), [&dm, &window] {
        // The slot is looked up at each click, so a function put in later takes effect. Calling an
        // empty std::function would throw, hence the test.
        if (SideViews().ShowReportCardData) SideViews().ShowReportCardData(dm, &window);
    });
    commands.Register(QStringLiteral("btLernmittel"), [&dm, &window] {
        if (SideViews().ShowTextbookLending) SideViews().ShowTextbookLending(dm, &window);
    });
    commands.Register(QStringLiteral("btEmpfehlung"), [&dm, &window] {
        if (SideViews().ShowSchoolRecommendation) SideViews().ShowSchoolRecommendation(dm, &window);
    });
}

}  // namespace kx
