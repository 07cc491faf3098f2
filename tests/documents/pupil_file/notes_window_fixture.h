#pragma once
// The pupil file with its windows installed as the program installs them,
// on the school of PupilFileFixture, with helpers that file entries of any
// type and read PDF and XLS files with tools that are not ours.
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTableWidget>
#include <QToolButton>

#include "core/domain/qvschueler.h"
#include "core/domain/qvzeugnis.h"
#include "documents/pupil_file/pupil_file_reports.h"
#include "platform/text/cp1252_codec.h"
#include "pupil_file_fixture.h"
#include "reports/templates/frm_preview_fr.h"
#include "reports/templates/template_values.h"

namespace kxtest {

struct EntrySpec {
    int sid = 0;
    std::string typ = "NOTIZ";
    std::string daten;
    std::string kategorie;
    int status = 0;
    double datumE = 0;
    double datumV = 0;
    std::string bezeichnung = "Notiz";
};

class NotesWindowFixture : public PupilFileFixture {
protected:
    void SetUp() override {
        PupilFileFixture::SetUp();
        // The program's current pupil and report card, as its start makes them.
        kx::CreateQVSchueler();
        kx::CreateQVZeugnis();
        kx::ReportSelection() = {};
        kx::InstallPupilFileWindows();
    }
    void TearDown() override {
        kx::UninstallPupilFileWindows();
        kx::ReportSelection() = {};
        kx::FreeQVZeugnis();
        kx::FreeQVSchueler();
        PupilFileFixture::TearDown();
    }

    // A row of the pupil file as another session left it; its ID.
    int AddEntry(const EntrySpec& e) {
        kxdb::TKXDBTable t;
        Bind(t, "dokumente");
        t.Open();
        t.Append();
        t.FieldByName("SID").SetAsInteger(e.sid);
        t.FieldByName("Typ").SetAsString(e.typ);
        t.FieldByName("Daten").SetAsString(e.daten);
        t.FieldByName("Kategorie").SetAsString(kx::QStringToCp1252(QString::fromStdString(e.kategorie)));
        t.FieldByName("Status").SetAsInteger(e.status);
        t.FieldByName("Bezeichnung").SetAsString(e.bezeichnung);
        if (e.datumE > 0) t.FieldByName("DatumE").SetAsDateTime(e.datumE);
        if (e.datumV > 0) t.FieldByName("DatumV").SetAsDateTime(e.datumV);
        t.Post();
        return t.FieldByName("ID").AsInteger();
    }

    // The template preview answered by saving its pages as PDF; the file.
    QString AnswerPreviewAsPdf(const QString& name) {
        const QString pdf = temp.FilePath(name);
        ui.AnswerDialog(
            [this, pdf](QDialog& d) {
                ui.AnswerSaveFile(pdf);
                Child<QToolButton>(d, "btPDF")->click();
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmPreviewFR"));
        return pdf;
    }

    static QString Tool(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000)) return QStringLiteral("<%1 failed>").arg(program);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // pdftotext's text with every run of blanks made one blank.
    static QString PdfText(const QString& file) {
        return Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")})
            .simplified();
    }
    static int PdfPages(const QString& file) {
        const QString info = Tool(QStringLiteral("pdfinfo"), {file});
        for (const QString& line : info.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
        return -1;
    }
};

}  // namespace kxtest
