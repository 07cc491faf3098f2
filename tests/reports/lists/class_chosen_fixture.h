#pragma once
// A school written by the test, opened in the data module, with the list
// preview installed and a fake printer: the class-chosen lists run through
// the list dispatcher, the class chooser answered as the user answers it,
// the preview's pages kept for the test.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "platform/reports/page_store.h"
#include "platform/reports/printer_service.h"
#include "records/dm_data_fixture.h"
#include "reports/lists/class_chosen_lists.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/previews/frm_qvqr_preview.h"
#include "reports/previews/qvqr_preview.h"

namespace kxtest {

// The reference date of these tests.
inline const double kClassChosenRef = Day(2024, 8, 1);

// The texts of the named primitives on a page (from 1), in printing order.
inline QStringList PageTexts(const kx::reports::PageStore& store, int page, const QString& name) {
    QStringList out;
    if (page < 1 || page > store.PageCount()) return out;
    for (const kx::reports::PagePrimitive& p : store.PageAt(page - 1).Primitives())
        if (p.kind == kx::reports::PrimitiveKind::Text && p.objectName == name) out << p.text;
    return out;
}

// The primitives of the named control on a page (from 1).
inline std::vector<kx::reports::PagePrimitive> PagePrimitives(const kx::reports::PageStore& store, int page,
                                                              const QString& name) {
    std::vector<kx::reports::PagePrimitive> out;
    if (page < 1 || page > store.PageCount()) return out;
    for (const kx::reports::PagePrimitive& p : store.PageAt(page - 1).Primitives())
        if (p.objectName == name) out.push_back(p);
    return out;
}

class ClassChosenFixture : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
        printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
        previousPrinters = kx::reports::SetPrinterService(&printers);
        kx::InstallBandPreviewInterface();
        kx::ClearPrintListRoutines();
        kx::ClearClassChosenLists();
        kx::FilterKlasse.clear();
        kx::KlassenList.clear();
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        kx::ClearClassChosenLists();
        kx::ClearPrintListRoutines();
        kx::FilterKlasse.clear();
        kx::KlassenList.clear();
        kx::UninstallBandPreviewInterface();
        kx::reports::SetPrinterService(previousPrinters);
        DataModuleFixture::TearDown();
    }

    // Opens the school with the pupils; the reference date is kClassChosenRef.
    std::vector<int> School(const std::vector<FixturePupil>& pupils) {
        std::vector<int> ids = MakeSchool(pupils);
        EXPECT_TRUE(Open());
        kx::ReferenceDate = kClassChosenRef;
        kx::QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        kx::QVSchule().Schuljahr = QStringLiteral("2024/2025");
        return ids;
    }

    // Changes the pupil's record.
    void Edit(int id, const std::function<void(kxdb::TKXDBTable&)>& change) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("ID").AsInteger() == id) {
                t.Edit();
                change(t);
                t.Post();
                break;
            }
        t.Close();
    }
    void Mark(int id) {
        Edit(id, [](kxdb::TKXDBTable& t) { t.FieldByName("M0").SetAsBoolean(true); });
    }

    // Answers the next class chooser: a class of its pick list, "" for all,
    // "M*" for the marked pupils, "-1" to cancel. Keeps the chooser's title
    // and the class it came up with.
    void AnswerClass(const QString& choice) {
        ui.AnswerDialog(
            [this, choice](QDialog& dialog) {
                chooserTitle = dialog.findChild<QLabel*>(QStringLiteral("lbFormular"))
                                   ? dialog.findChild<QLabel*>(QStringLiteral("lbFormular"))->text()
                                   : QString();
                auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("cbKlassen"));
                auto* rbKlasse = dialog.findChild<QRadioButton*>(QStringLiteral("rbKlasse"));
                chooserPreset = rbKlasse->isChecked() ? combo->currentText() : QString();
                if (choice == QStringLiteral("-1")) return static_cast<int>(QDialog::Rejected);
                if (choice.isEmpty()) {
                    dialog.findChild<QRadioButton*>(QStringLiteral("rbAlle"))->setChecked(true);
                } else if (choice == QStringLiteral("M*")) {
                    dialog.findChild<QRadioButton*>(QStringLiteral("rbMark"))->setChecked(true);
                } else {
                    rbKlasse->setChecked(true);
                    const int index = combo->findText(choice);
                    if (index < 0) return static_cast<int>(QDialog::Rejected);
                    combo->setCurrentIndex(index);
                }
                return static_cast<int>(QDialog::Accepted);
            },
            QStringLiteral("TfrmKlassenSelect"));
    }

    // Answers the list preview, keeping its pages.
    void AnswerPreview() {
        ui.AnswerDialog(
            [this](QDialog& d) {
                auto* form = dynamic_cast<kx::TfrmQVQRPreview*>(&d);
                if (form != nullptr && form->Pages() != nullptr) pages = *form->Pages();
                ++previews;
                return static_cast<int>(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVQRPreview"));
    }

    // The caption run through the dispatcher with the preview, the class
    // chooser answered with choice; the preview's pages.
    kx::reports::PageStore Previewed(const QString& caption, const QString& choice) {
        pages = {};
        AnswerClass(choice);
        AnswerPreview();
        kx::RunPrintListByCaption(caption, 1);
        return pages;
    }

    // The values of a column of the shared query's rows, in their order.
    QStringList QueryColumn(const char* column) {
        QStringList out;
        if (!dm->Qy.Active()) return out;
        for (dm->Qy.First(); !dm->Qy.Eof(); dm->Qy.Next())
            out << QString::fromStdString(dm->Qy.FieldByName(column).AsString());
        return out;
    }

    QTemporaryDir jobs;
    kx::reports::FakePrinterService printers{jobs.path()};
    kx::reports::PrinterService* previousPrinters = nullptr;
    kx::reports::PageStore pages;
    int previews = 0;
    QString chooserTitle;
    QString chooserPreset;
};

}  // namespace kxtest
