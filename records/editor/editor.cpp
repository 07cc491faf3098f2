#include "records/editor/editor.h"

#include "core/seams/main_commands.h"
#include "records/editor/datenblatt.h"
#include "records/editor/record_side_views.h"
#include "records/editor/side_views.h"
#include "records/main_window/main_window.h"

namespace kx {

void InstallEditorCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    InstallRecordSideViews();
    InstallRecordEditor();
    TfrmMain* w = &window;
    commands.Register(QStringLiteral("btSchueler"), [&dm, w] { OpenRecordEditor(dm, w, false); });
    commands.Register(QStringLiteral("btEmpfehlung"), [&dm, w] {
        if (SideViews().ShowSchoolRecommendation) SideViews().ShowSchoolRecommendation(dm, w);
    });
    commands.Register(QStringLiteral("btZeugnis"), [&dm, w] {
        if (SideViews().ShowReportCardData) SideViews().ShowReportCardData(dm, w);
    });
    commands.Register(QStringLiteral("btLernmittel"), [&dm, w] {
        if (SideViews().ShowTextbookLending) SideViews().ShowTextbookLending(dm, w);
    });
}

}  // namespace kx
