// The report designer: opened on a template file, a memo changed in the
// property table and saved, the file re-rendered; refused values; closing
// with unsaved changes.
#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "platform/reports/page_preview.h"
#include "platform/reports/report_test_support.h"
#include "platform/reports/template_designer.h"
#include "platform/reports/template_report.h"
#include "support_app/scripted_ui_services.h"

namespace kx::reports {
namespace {
namespace template_designer_test {

using testing::RunTool;

// Drives the designer dialog the way a user does and judges it by the file it saves. A test queues
// its answers in the scripted UI services and then calls DesignTemplateFile; the queued function
// runs while the dialog is open, finds widgets by object name and edits, saves or closes.
// Afterwards the test reads the file again, and where the layout matters it prepares a report from
// it and checks positions in millimetres. This template is the starting point: a title band with
// fixed text and a master band whose memo shows a data field.
const QByteArray kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<kxr version="1" name="Aushang">
  <page/>
  <title name="Titel" height="10">
    <memo name="MemoTitel" left="0" top="0" width="150" height="8">Elternabend</memo>
  </title>
  <master name="Schueler" dataset="rptDBDataset1" height="6">
    <memo name="MemoName" left="0" top="0" width="80" height="6" dataset="rptDBDataset1" field="Name"/>
  </master>
</kxr>
)";

// Gives each test a fresh folder with the template file in it and scripted answers in place of
// real dialogs. The helpers that work on the dialog take it as an argument, because the tests only
// hold it inside a queued answer. They depend on the object names of the designer's widgets and on
// the German row labels, so renaming either breaks them.
class Designer : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running. The QFile closes at the end of
    // the function, so the bytes are on disk before a designer opens the path.
    void SetUp() override {
        path = dir.filePath(QStringLiteral("Aushang.kxr"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTemplate);
    }
    // Reads without text mode, so line endings are not converted and the result can be compared
    // byte for byte.
    QByteArray FileBytes() const {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Types a value into the property table row of that label.
    static bool Type(QDialog& dialog, const QString& label, const QString& value) {
        // A missing table leaves the pointer null; the loop condition then stops at once and the
        // result is false, as for an unknown label.
        auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblProperties"));
        for (int row = 0; table && row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == label) {
                // Setting the item's text makes the table signal a change, as an edit by hand
                // does. The function returns right after it and does not read the table again.
                table->item(row, 1)->setText(value);
                return true;
            }
        return false;
    }
    static QString Value(QDialog& dialog, const QString& label) {
        auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblProperties"));
        for (int row = 0; table && row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == label) return table->item(row, 1)->text();
        return QStringLiteral("<none>");
    }
    // Makes the object of that name the current one, which the property table and the toolbar
    // actions then work on. It returns false unless exactly one item matches, so the tests also
    // use it to show that an object is gone.
    static bool Choose(QDialog& dialog, const QString& name) {
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("tvObjects"));
        // The search covers all levels of the tree, and the exact match keeps "Titel" from also
        // finding "MemoTitel".
        const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.size() != 1) return false;
        tree->setCurrentItem(found.front());
        return true;
    }
    // Collects the texts an object has in the preview, page by page. A memo of a data band gives
    // one entry per record shown; without a store the list is empty.
    static QStringList PreviewTexts(QDialog& dialog, const QString& name) {
        QStringList out;
        const PageStore* store = dialog.findChild<PagePreview*>(QStringLiteral("pvPreview"))->Store();
        for (int i = 0; store && i < store->PageCount(); ++i)
            for (const auto& p : store->PageAt(i).Primitives())
                if (p.kind == PrimitiveKind::Text && p.objectName == name) out << p.text;
        return out;
    }

    // ASSERT_NE needs a function returning void. It leaves only this helper when the action is
    // missing; the calling test goes on with the failure recorded.
    static void Trigger(QDialog& dialog, const char* action, int times = 1) {
        auto* a = dialog.findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(a, nullptr) << action;
        for (int i = 0; i < times; ++i) a->trigger();
    }
    static QString Status(QDialog& dialog) { return dialog.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(); }
    // The designer moves the current item itself after adding or deleting, and this makes that
    // visible; an empty string means that nothing is current.
    static QString Chosen(QDialog& dialog) {
        const auto* item = dialog.findChild<QTreeWidget*>(QStringLiteral("tvObjects"))->currentItem();
        return item ? item->text(0) : QString();
    }

    QTemporaryDir dir;
    QString path;
    ScriptedUiServices ui;
    // Must stay declared after ui: it refers to that object, and members are destroyed in reverse
    // order, so the services are taken out of use before ui goes away.
    ScopedUiServices installed{ui};
};

TEST_F(Designer, AMemoChangedAndSavedShowsInTheRenderedPdf) {
    QStringList previewBefore, previewAfter, sample;
    // Queued here and run inside DesignTemplateFile below. The lists captured by reference are
    // therefore filled only after that call.
    ui.AnswerDialog([&](QDialog& dialog) {
        EXPECT_TRUE(Choose(dialog, QStringLiteral("MemoTitel")));
        EXPECT_EQ(Value(dialog, QStringLiteral("Text")), QStringLiteral("Elternabend"));
        previewBefore = PreviewTexts(dialog, QStringLiteral("MemoTitel"));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Text"), QStringLiteral("Elternabend am [Datum]")));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Fett"), QStringLiteral("Ja")));
        previewAfter = PreviewTexts(dialog, QStringLiteral("MemoTitel"));
        // No dataset exists while designing, so the preview makes up records: the field name with
        // a running number, three of them.
        sample = PreviewTexts(dialog, QStringLiteral("MemoName"));
        // Saving first means that closing has no unsaved changes to ask about, and no confirmation
        // is queued.
        dialog.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
        dialog.findChild<QPushButton*>(QStringLiteral("btClose"))->click();
        return static_cast<int>(QDialog::Rejected);
    });
    // The result says that the template could be opened, not how the dialog ended: it is true here
    // although the answer returns Rejected.
    ASSERT_TRUE(DesignTemplateFile(path));
    ASSERT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(previewBefore, QStringList{QStringLiteral("Elternabend")});
    // The designer has no value for [Datum], so the preview shows the expression as typed. The
    // value only comes in with OnGetValue further down.
    EXPECT_EQ(previewAfter, QStringList{QStringLiteral("Elternabend am [Datum]")}) << "the preview follows the edit";
    EXPECT_EQ(sample, (QStringList{QStringLiteral("Name 1"), QStringLiteral("Name 2"), QStringLiteral("Name 3")}));

    TemplateReport report;
    report.LoadFromFile(path);
    EXPECT_TRUE(report.FindObject(QStringLiteral("MemoTitel"))->font.bold);
    // Has to be set before Prepare, which evaluates the expressions in the texts; ExportPdf then
    // writes the finished pages.
    report.OnGetValue = [](const QString& name, QVariant& value) {
        if (name == QLatin1String("Datum")) value = QStringLiteral("12.05.2026");
    };
    report.Prepare();
    const QString pdf = dir.filePath(QStringLiteral("aushang.pdf"));
    ASSERT_TRUE(report.ExportPdf(pdf));
    const auto text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.out.contains(QStringLiteral("Elternabend am 12.05.2026"))) << text.out.toStdString();
}

TEST_F(Designer, RefusedValuesKeepTheTemplateAndAHalfDataFieldIsNotSaved) {
    ui.AnswerDialog([&](QDialog& dialog) {
        auto* status = dialog.findChild<QLabel*>(QStringLiteral("lblStatus"));
        EXPECT_TRUE(Choose(dialog, QStringLiteral("MemoTitel")));
        // Each case holds the row label, a value to refuse and the value that must remain. The 8
        // and 150 are from the template; "Nein", "links" and 10 are the defaults for what the file
        // leaves out.
        const struct {
            const char* label;
            const char* typed;
            const char* kept;
        } cases[] = {{"Höhe", "abc", "8"}, {"Breite", "-5", "150"}, {"Fett", "vielleicht", "Nein"},
                     {"Ausrichtung", "Blocksatz", "links"}, {"Schriftgröße", "0", "10"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_TRUE(Type(dialog, QString::fromUtf8(c.label), QString::fromUtf8(c.typed)));
            EXPECT_EQ(Value(dialog, QString::fromUtf8(c.label)), QString::fromUtf8(c.kept));
            EXPECT_TRUE(status->text().contains(QStringLiteral("Ungültiger Wert"))) << status->text().toStdString();
        }
        // Modified and Save belong to the designer and not to QDialog, so the cast needs the
        // dialog passed in to be a TemplateDesigner.
        auto* designer = static_cast<TemplateDesigner*>(&dialog);
        // A refused value must not count as a change, or closing would ask about an edit that
        // never took place.
        EXPECT_FALSE(designer->Modified());
        // A field without its dataset would make a file the reader refuses.
        EXPECT_TRUE(Type(dialog, QStringLiteral("Datenfeld"), QStringLiteral("Name")));
        QString error;
        // The table accepts each cell on its own; that field and dataset belong together is
        // checked on saving. Adding the dataset lets the same call succeed.
        EXPECT_FALSE(designer->Save(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("nicht beide"))) << error.toStdString();
        EXPECT_TRUE(Type(dialog, QStringLiteral("Datenquelle"), QStringLiteral("rptDBDataset1")));
        EXPECT_TRUE(designer->Save(&error)) << error.toStdString();
        return static_cast<int>(QDialog::Accepted);
    });
    ASSERT_TRUE(DesignTemplateFile(path));
    TemplateReport report;
    report.LoadFromFile(path);
    EXPECT_EQ(report.FindObject(QStringLiteral("MemoTitel"))->field, QStringLiteral("Name"));
    EXPECT_DOUBLE_EQ(report.FindObject(QStringLiteral("MemoTitel"))->height, 8);
}

TEST_F(Designer, ClosingWithChangesAsksAndANoLeavesTheFileAsItWas) {
    ui.AnswerDialog([&](QDialog& dialog) {
        EXPECT_TRUE(Choose(dialog, QStringLiteral("Titel")));
        // Typed with the German decimal comma. The value has to be valid, since a refused one
        // would leave nothing to ask about on closing.
        EXPECT_TRUE(Type(dialog, QStringLiteral("Höhe"), QStringLiteral("12,5")));
        dialog.reject();
        return static_cast<int>(QDialog::Rejected);
    });
    // Used after the dialog's answer, when reject() meets the unsaved change; false stands for
    // "Nein".
    ui.AnswerConfirm(false, QStringLiteral("Aushang.kxr"));
    ASSERT_TRUE(DesignTemplateFile(path));
    EXPECT_EQ(ui.CallsOf(UiCallKind::Confirm).size(), 1u);
    // The whole file is compared, so even writing the same template in another layout would fail.
    EXPECT_EQ(FileBytes(), kTemplate);
}

TEST_F(Designer, AFileThatCannotBeReadIsReportedAndAMissingOneOpensNothing) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<kxr version=\"1\"><script/></kxr>");
    // This QFile lives to the end of the test, so it has to be closed by hand; otherwise the text
    // could still be in its buffer when the designer reads the path.
    f.close();
    // One answer is queued for two calls: the unreadable file uses it up, and the missing file
    // returns false without needing one.
    ui.AnswerMessage(mrOk, QStringLiteral("keine Skripte"));
    EXPECT_FALSE(DesignTemplateFile(path));
    EXPECT_FALSE(DesignTemplateFile(dir.filePath(QStringLiteral("fehlt.kxr"))));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

// ---- adding, removing, moving and sizing ------------------------------------------------

const PagePrimitive* Named(const PageStore& store, int page, const QString& name) {
    // Pages count from 1 in the tests and from 0 in the store. The first match is returned, which
    // for a memo in a data band is the first record on that page. The pointer refers into the
    // store and is valid only as long as its pages are.
    for (const auto& p : store.PageAt(page - 1).Primitives())
        if (p.objectName == name) return &p;
    return nullptr;
}

TEST_F(Designer, BandsAndObjectsAddedFromTheToolBarAreSavedAndLaidOutByThePreview) {
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(png));
    const QString notAPicture = dir.filePath(QStringLiteral("logo.txt"));
    {
        QFile f(notAPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kein Bild");
    }
    ui.AnswerDialog([&](QDialog& dialog) {
        // A page header after the title, with a memo moved and sized by steps.
        Trigger(dialog, "actAddPageHeader");
        // A new band becomes the current item, so the memo added next goes into it without another
        // choice.
        EXPECT_EQ(Chosen(dialog), QStringLiteral("Seitenkopf1"));
        Trigger(dialog, "actAddMemo");
        EXPECT_EQ(Chosen(dialog), QStringLiteral("Memo1"));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Text"), QStringLiteral("Seite [Page] von [TOTALPAGES#]")));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Links"), QStringLiteral("20")));
        Trigger(dialog, "actMoveRight", 2);
        Trigger(dialog, "actMoveDown", 3);
        Trigger(dialog, "actMoveUp");
        Trigger(dialog, "actWider", 20);
        Trigger(dialog, "actNarrower", 5);
        // Each step is 1 mm. Left is 20 + 2 = 22, top is 3 - 1 = 2 from a start at 0, and the
        // width is 40 + 20 - 5 = 55, 40 being that of a new memo.
        EXPECT_EQ(Value(dialog, QStringLiteral("Links")), QStringLiteral("22"));
        EXPECT_EQ(Value(dialog, QStringLiteral("Oben")), QStringLiteral("2"));
        EXPECT_EQ(Value(dialog, QStringLiteral("Breite")), QStringLiteral("55"));
        // A second title is refused: a template has one.
        Trigger(dialog, "actAddTitle");
        EXPECT_TRUE(Status(dialog).contains(QStringLiteral("schon"))) << Status(dialog).toStdString();
        // Into the master band: a line, a check box and a picture.
        EXPECT_TRUE(Choose(dialog, QStringLiteral("MemoName")));
        // A memo is chosen here and not a band; the new line goes into the band that holds the
        // memo.
        Trigger(dialog, "actAddLine");
        EXPECT_TRUE(Type(dialog, QStringLiteral("Oben"), QStringLiteral("5,5")));
        EXPECT_TRUE(Choose(dialog, QStringLiteral("Schueler")));
        Trigger(dialog, "actAddCheckBox");
        EXPECT_TRUE(Type(dialog, QStringLiteral("Links"), QStringLiteral("100")));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Markiert"), QStringLiteral("Ja")));
        EXPECT_TRUE(Choose(dialog, QStringLiteral("Schueler")));
        Trigger(dialog, "actAddPicture");
        EXPECT_TRUE(Type(dialog, QStringLiteral("Links"), QStringLiteral("120")));
        Trigger(dialog, "actShorter", 14);  // 20 mm down to 6 mm
        // Each trigger takes the next open-file answer from the queue: first the text file, which
        // is refused with a message, then the PNG.
        Trigger(dialog, "actLoadPicture");  // not a picture: refused
        Trigger(dialog, "actLoadPicture");
        // A summary and a page footer with a barcode, which grows its band.
        Trigger(dialog, "actAddPageFooter");
        Trigger(dialog, "actAddSummary");
        // The summary just added is current, so the shape lands in it. The last check of this test
        // looks for it on the last page.
        Trigger(dialog, "actAddShape");
        EXPECT_EQ(Value(dialog, QStringLiteral("Form")), QStringLiteral("Rechteck"));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Form"), QStringLiteral("Ellipse")));
        EXPECT_TRUE(Choose(dialog, QStringLiteral("Seitenfuss1")));
        Trigger(dialog, "actAddBarcode");
        EXPECT_TRUE(Choose(dialog, QStringLiteral("Seitenfuss1")));
        EXPECT_EQ(Value(dialog, QStringLiteral("Höhe")), QStringLiteral("15")) << "the band grew to hold the barcode";
        // The band is current, so its height goes from 15 to 16 mm; the page calculation below
        // relies on the 16.
        Trigger(dialog, "actTaller");
        // With a band chosen, its height changes; the picture made it 20 mm.
        EXPECT_TRUE(Choose(dialog, QStringLiteral("Schueler")));
        // Shrinking the picture to 6 mm did not shrink the band: it grows to hold an object but
        // keeps its height afterwards. The next lines bring it to 6 + 2 = 8 mm by hand.
        EXPECT_EQ(Value(dialog, QStringLiteral("Höhe")), QStringLiteral("20"));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Höhe"), QStringLiteral("6")));
        Trigger(dialog, "actTaller", 2);
        EXPECT_EQ(Value(dialog, QStringLiteral("Höhe")), QStringLiteral("8"));
        EXPECT_TRUE(static_cast<TemplateDesigner&>(dialog).Modified());
        dialog.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
        EXPECT_FALSE(static_cast<TemplateDesigner&>(dialog).Modified());
        return static_cast<int>(QDialog::Accepted);
    });
    // The answers stand in the order in which the pictures are loaded: wrong file, the message
    // refusing it, right file. The two file answers differ only in their place in the queue.
    ui.AnswerOpenFile(notAPicture).AnswerMessage(mrOk, QStringLiteral("kein lesbares")).AnswerOpenFile(png);
    ASSERT_TRUE(DesignTemplateFile(path));
    ASSERT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);

    // The file holds the bands in the order the format prints them.
    const ReportTemplate saved = ReadKxrFile(path);
    std::vector<std::pair<TemplateBandKind, QString>> bands;
    for (const auto& b : saved.bands) bands.emplace_back(b.kind, b.name);
    // The page footer was added before the summary and still comes last, and the page header added
    // after the title precedes the master band: the kind decides the place, not the order of
    // adding.
    EXPECT_EQ(bands, (std::vector<std::pair<TemplateBandKind, QString>>{
                         {TemplateBandKind::Title, QStringLiteral("Titel")},
                         {TemplateBandKind::PageHeader, QStringLiteral("Seitenkopf1")},
                         {TemplateBandKind::Master, QStringLiteral("Schueler")},
                         {TemplateBandKind::Summary, QStringLiteral("Zusammenfassung1")},
                         {TemplateBandKind::PageFooter, QStringLiteral("Seitenfuss1")}}));

    // The preview lays the saved template out as before: master rows under
    // the title, the moved memo in the page header, the footer at the bottom.
    UserTemplateDataset rows(QStringLiteral("rptDBDataset1"));
    rows.SetRecordCount(40);
    TemplateReport report;
    // RecNo counts from 0, so the first row reads "Kind 1". The function refers to rows, which
    // therefore has to outlive Prepare.
    report.OnGetValue = [&rows](const QString& name, QVariant& value) {
        if (name == QLatin1String("rptDBDataset1.Name")) value = QStringLiteral("Kind %1").arg(rows.RecNo() + 1);
    };
    report.LoadFromFile(path);
    report.RegisterDataset(&rows);
    report.Prepare();
    // Page header 10, title 10, rows of 8 mm, footer 16 mm: 277 - 10 - 16 = 251.
    const int firstPage = static_cast<int>((251 - 10) / 8);
    // The first page holds 30 rows, as 241 / 8 is 30.125. Later pages have no title and hold 31
    // (251 / 8). Adding 30 before dividing rounds up: (40 - 30 + 30) / 31 is 1, so there are 2
    // pages, and the second has room for the summary.
    const int pages = 1 + (40 - firstPage + 30) / 31;
    ASSERT_EQ(report.Pages().PageCount(), pages);
    const PagePrimitive* header = Named(report.Pages(), 1, QStringLiteral("Memo1"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text, QStringLiteral("Seite 1 von %1").arg(pages));
    // Positions count from the paper's edge: 10 mm margin plus the memo's top of 2. The x below
    // adds the left of 22 and half a millimetre by which the text is set in.
    EXPECT_NEAR(header->y, 10 + 2, 0.01);
    EXPECT_NEAR(header->x, 10 + 22 + 0.5, 0.01);
    const PagePrimitive* title = Named(report.Pages(), 1, QStringLiteral("MemoTitel"));
    // The title stands first in the file but prints under the page header: 10 mm margin plus 10 mm
    // header. The first row follows after the title's own 10 mm, at 30.
    EXPECT_NEAR(title->y, 20, 0.01);
    const PagePrimitive* name = Named(report.Pages(), 1, QStringLiteral("MemoName"));
    EXPECT_EQ(name->text, QStringLiteral("Kind 1"));
    EXPECT_NEAR(name->y, 30, 0.01);
    const PagePrimitive* line = Named(report.Pages(), 1, QStringLiteral("Line1"));
    // The row starts at 30 and the line lies 5.5 mm below its top. Its length of 50 is that of a
    // new line, which the test never changed.
    EXPECT_NEAR(line->y, 35.5, 0.01);
    EXPECT_NEAR(line->x2 - line->x, 50, 0.01);
    const PagePrimitive* box = Named(report.Pages(), 1, QStringLiteral("CheckBox1"));
    EXPECT_EQ(box->kind, PrimitiveKind::CheckBox);
    EXPECT_TRUE(box->checked);
    EXPECT_NEAR(box->x, 110, 0.01);
    const PagePrimitive* picture = Named(report.Pages(), 1, QStringLiteral("Picture1"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->kind, PrimitiveKind::Image);
    EXPECT_NEAR(picture->height, 6, 0.01);
    const PagePrimitive* barcode = Named(report.Pages(), 1, QStringLiteral("Barcode1"));
    ASSERT_NE(barcode, nullptr);
    EXPECT_EQ(barcode->text, QStringLiteral("123456"));
    // The footer ends at the bottom margin, 297 - 10 = 287, and is 16 mm high, so the barcode at
    // its top starts at 271.
    EXPECT_NEAR(barcode->y, 287 - 16, 0.01);
    const PagePrimitive* shape = Named(report.Pages(), pages, QStringLiteral("Shape1"));
    ASSERT_NE(shape, nullptr) << "the summary ends the last page";
    EXPECT_EQ(shape->kind, PrimitiveKind::Ellipse);
}

TEST_F(Designer, DeletingAsksFirstAndAGroupKeepsItsDataBand) {
    ui.AnswerDialog([&](QDialog& dialog) {
        EXPECT_TRUE(Choose(dialog, QStringLiteral("MemoTitel")));
        Trigger(dialog, "actDelete");  // "Nein": stays
        EXPECT_TRUE(Choose(dialog, QStringLiteral("MemoTitel")));
        Trigger(dialog, "actDelete");
        EXPECT_FALSE(Choose(dialog, QStringLiteral("MemoTitel")));
        // Deleting an object makes its band current, so the next delete takes the band without
        // another choice.
        EXPECT_EQ(Chosen(dialog), QStringLiteral("Titel"));
        Trigger(dialog, "actDelete");
        EXPECT_FALSE(Choose(dialog, QStringLiteral("Titel")));
        // Nothing chosen to delete: the page is.
        Trigger(dialog, "actDelete");
        EXPECT_TRUE(Status(dialog).contains(QStringLiteral("Bitte zuerst"))) << Status(dialog).toStdString();
        dialog.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
        return static_cast<int>(QDialog::Accepted);
    });
    // Three answers for four deletes: the last one, with only the page chosen, is turned down in
    // the status line and asks nothing.
    ui.AnswerConfirm(false, QStringLiteral("MemoTitel"))
        .AnswerConfirm(true, QStringLiteral("MemoTitel"))
        .AnswerConfirm(true, QStringLiteral("Titel"));
    ASSERT_TRUE(DesignTemplateFile(path));
    ASSERT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    TemplateReport report;
    report.LoadFromFile(path);
    EXPECT_EQ(report.FindBand(QStringLiteral("Titel")), nullptr);
    UserTemplateDataset rows(QStringLiteral("rptDBDataset1"));
    rows.SetRecordCount(2);
    report.RegisterDataset(&rows);
    report.Prepare();
    ASSERT_EQ(report.Pages().PageCount(), 1);
    // Only the 10 mm margin is left above the first row; the height of the deleted title is not
    // kept free.
    EXPECT_NEAR(Named(report.Pages(), 1, QStringLiteral("MemoName"))->y, 10, 0.01) << "the rows start at the top";

    // The master band inside a group cannot go; the group can, with it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<kxr version="1"><page/>
  <group name="Klassen" condition="[rptDBDataset1.Klasse]" height="6">
    <master name="Schueler" dataset="rptDBDataset1" height="6"/>
  </group>
</kxr>
)");
    f.close();
    ui.AnswerDialog([&](QDialog& dialog) {
        EXPECT_TRUE(Choose(dialog, QStringLiteral("Schueler")));
        // Refused in the status line without a question. The single confirmation queued below is
        // for the group.
        Trigger(dialog, "actDelete");
        EXPECT_TRUE(Status(dialog).contains(QStringLiteral("braucht"))) << Status(dialog).toStdString();
        EXPECT_TRUE(Choose(dialog, QStringLiteral("Klassen")));
        Trigger(dialog, "actDelete");
        EXPECT_FALSE(Choose(dialog, QStringLiteral("Schueler")));
        dialog.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
        return static_cast<int>(QDialog::Accepted);
    });
    ui.AnswerConfirm(true, QStringLiteral("Klassen"));
    ASSERT_TRUE(DesignTemplateFile(path));
    ASSERT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    // Removing the group took its master band along, and a template without bands can still be
    // saved and read again.
    EXPECT_TRUE(ReadKxrFile(path).bands.empty());
}

}  // namespace template_designer_test
}  // namespace
}  // namespace kx::reports
