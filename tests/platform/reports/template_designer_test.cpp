// The report designer: opened on a template file, a memo changed in the
// property table and saved, the file re-rendered; refused values; closing
// with unsaved changes.
#include <QFile>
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

class Designer : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.filePath(QStringLiteral("Aushang.kxr"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTemplate);
    }
    QByteArray FileBytes() const {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Types a value into the property table row of that label.
    static bool Type(QDialog& dialog, const QString& label, const QString& value) {
        auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblProperties"));
        for (int row = 0; table && row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == label) {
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
    static bool Choose(QDialog& dialog, const QString& name) {
        auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("tvObjects"));
        const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.size() != 1) return false;
        tree->setCurrentItem(found.front());
        return true;
    }
    static QStringList PreviewTexts(QDialog& dialog, const QString& name) {
        QStringList out;
        const PageStore* store = dialog.findChild<PagePreview*>(QStringLiteral("pvPreview"))->Store();
        for (int i = 0; store && i < store->PageCount(); ++i)
            for (const auto& p : store->PageAt(i).Primitives())
                if (p.kind == PrimitiveKind::Text && p.objectName == name) out << p.text;
        return out;
    }

    QTemporaryDir dir;
    QString path;
    ScriptedUiServices ui;
    ScopedUiServices installed{ui};
};

TEST_F(Designer, AMemoChangedAndSavedShowsInTheRenderedPdf) {
    QStringList previewBefore, previewAfter, sample;
    ui.AnswerDialog([&](QDialog& dialog) {
        EXPECT_TRUE(Choose(dialog, QStringLiteral("MemoTitel")));
        EXPECT_EQ(Value(dialog, QStringLiteral("Text")), QStringLiteral("Elternabend"));
        previewBefore = PreviewTexts(dialog, QStringLiteral("MemoTitel"));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Text"), QStringLiteral("Elternabend am [Datum]")));
        EXPECT_TRUE(Type(dialog, QStringLiteral("Fett"), QStringLiteral("Ja")));
        previewAfter = PreviewTexts(dialog, QStringLiteral("MemoTitel"));
        sample = PreviewTexts(dialog, QStringLiteral("MemoName"));
        dialog.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
        dialog.findChild<QPushButton*>(QStringLiteral("btClose"))->click();
        return static_cast<int>(QDialog::Rejected);
    });
    ASSERT_TRUE(DesignTemplateFile(path));
    ASSERT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(previewBefore, QStringList{QStringLiteral("Elternabend")});
    EXPECT_EQ(previewAfter, QStringList{QStringLiteral("Elternabend am [Datum]")}) << "the preview follows the edit";
    EXPECT_EQ(sample, (QStringList{QStringLiteral("Name 1"), QStringLiteral("Name 2"), QStringLiteral("Name 3")}));

    TemplateReport report;
    report.LoadFromFile(path);
    EXPECT_TRUE(report.FindObject(QStringLiteral("MemoTitel"))->font.bold);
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
        auto* designer = static_cast<TemplateDesigner*>(&dialog);
        EXPECT_FALSE(designer->Modified());
        // A field without its dataset would make a file the reader refuses.
        EXPECT_TRUE(Type(dialog, QStringLiteral("Datenfeld"), QStringLiteral("Name")));
        QString error;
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
        EXPECT_TRUE(Type(dialog, QStringLiteral("Höhe"), QStringLiteral("12,5")));
        dialog.reject();
        return static_cast<int>(QDialog::Rejected);
    });
    ui.AnswerConfirm(false, QStringLiteral("Aushang.kxr"));
    ASSERT_TRUE(DesignTemplateFile(path));
    EXPECT_EQ(ui.CallsOf(UiCallKind::Confirm).size(), 1u);
    EXPECT_EQ(FileBytes(), kTemplate);
}

TEST_F(Designer, AFileThatCannotBeReadIsReportedAndAMissingOneOpensNothing) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<kxr version=\"1\"><script/></kxr>");
    f.close();
    ui.AnswerMessage(mrOk, QStringLiteral("keine Skripte"));
    EXPECT_FALSE(DesignTemplateFile(path));
    EXPECT_FALSE(DesignTemplateFile(dir.filePath(QStringLiteral("fehlt.kxr"))));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace template_designer_test
}  // namespace
}  // namespace kx::reports
