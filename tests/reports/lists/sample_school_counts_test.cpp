// The shipped sample school as a secretary uses it: a pupil added to class 3a
// through the record editor (F4, her name and birth date, the class, F9)
// stands under "GS 3 3a" in the absence overview, the class statistics, the
// statistics window and the class list, with no second row for 3a; the
// statistics window's religion columns add up to its pupils; and the
// foreigners list names per class as many pupils as the statistics' "Ausl."
// column counts. Counts to compare with come from SQL of the test's own.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <map>

#include "platform/system/desktop.h"
#include "records/editor/frm_datenblatt.h"
#include "records/statistics/frm_statistik.h"
#include "reports/previews/frm_qvqr_preview.h"
#include "tests/reports/lists/template_lists_fixture.h"

namespace kxtest {
namespace {
namespace sample_school_counts_test {

using kx::reports::PagePrimitive;
using kx::reports::PageStore;
using kx::reports::PrimitiveKind;

QString PdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) return QStringLiteral("<pdftotext>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The texts of the named objects, over all pages, in printing order.
QStringList Named(const PageStore& store, const QString& name) {
    QStringList out;
    for (int i = 0; i < store.PageCount(); ++i)
        for (const PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == PrimitiveKind::Text && p.objectName == name) out << p.text;
    return out;
}

// A count as printed: "-" and "" are 0.
int Count(const QString& text) { return text == QLatin1String("-") ? 0 : text.toInt(); }

// One row of the statistics window's grid: title -> text.
using Row = std::map<QString, QString>;

class SampleSchoolCounts : public TemplateListsTest {
protected:
    SampleSchoolCounts() {
        useSampleSchool = true;
        // The sample school's own today.
        clock.Set(kxplatform::EncodeDate(2026, 10, 1) + 0.4);
    }

    QStringList Column(const std::string& sql, const char* column) {
        kxdb::TKXDBQuery q;
        q.SetSessionName(DM().tbDaten.SessionName());
        q.SetDatabaseName(DM().tbDaten.DatabaseName());
        q.SetSQL(sql);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) out << QString::fromStdString(q.FieldByName(column).AsString());
        q.Close();
        return out;
    }
    // Sets text columns of the pupil (empty: cleared).
    void SetPupil(const QString& id, const std::map<std::string, std::string>& values) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        ASSERT_TRUE(t.Locate("ID", {kxplatform::TVariant(id.toInt())}, {}));
        t.Edit();
        for (const auto& [column, value] : values) {
            if (value.empty())
                t.FieldByName(column).Clear();
            else
                t.FieldByName(column).SetAsString(value);
        }
        t.Post();
        t.Close();
        DM().tbDaten.Refresh();
    }
    static std::string Present() {
        return "((Zugangdatum<='2026-10-01') OR (Zugangdatum IS NULL)) AND ((Abgangdatum>'2026-10-01') OR "
               "(Abgangdatum IS NULL))";
    }

    // A key pressed on a control, as the user presses it.
    static void Press(QWidget& target, int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&target, &press);
    }
    // Typing into a line edit of the form and leaving it.
    static void Type(QDialog& form, const char* edit, const QString& text) {
        QLineEdit& e = Control<QLineEdit>(form, edit);
        e.setFocus();
        e.selectAll();
        for (const QChar c : text) Press(e, 0, QString(c));
        emit e.editingFinished();
    }

    // The pupil added as the user adds her: the main window's class 3a,
    // "Schüler" (the record editor), F4, name, first name, birth date, the
    // class 3a chosen, F9, the editor closed.
    void AddPupilThroughTheEditor() {
        QComboBox& chooser = Control<QComboBox>(Window(), "cbKlasse");
        chooser.setCurrentIndex(chooser.findText(QStringLiteral("3a")));
        emit chooser.activated(chooser.currentIndex());
        ui.AnswerDialog(
            [](QDialog& d) {
                Press(Control<QLineEdit>(d, "dbName"), Qt::Key_F4);
                Type(d, "dbName", QStringLiteral("Neuzugang"));
                Type(d, "dbVorname", QStringLiteral("Nele"));
                Type(d, "dbGeburtsdatum", QStringLiteral("12.03.2018"));
                QComboBox& klasse = Control<QComboBox>(d, "dbKlasse");
                klasse.setCurrentIndex(klasse.findText(QStringLiteral("3a")));
                Press(Control<QLineEdit>(d, "dbVorname"), Qt::Key_F9);
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmDatenblatt"));
        ASSERT_TRUE(Run("btSchueler"));
        ASSERT_EQ(ui.PendingAnswers(), 0u);
    }

    // The banded list of the caption picked in the print chooser, as the
    // list preview shows it.
    PageStore Banded(const QString& caption) {
        PageStore seen;
        ui.AnswerDialog(PickAndPrint(caption), QStringLiteral("TDBPrintFRM"));
        ui.AnswerDialog(
            [&seen](QDialog& d) {
                auto* preview = dynamic_cast<kx::TfrmQVQRPreview*>(&d);
                if (preview != nullptr && preview->Pages() != nullptr) seen = *preview->Pages();
                return static_cast<int>(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVQRPreview"));
        EXPECT_TRUE(Run("btDrucken"));
        return seen;
    }

    // The statistics window's "Übersicht" per class, as the window shows
    // it when the main window opens it.
    std::vector<Row> OverviewWindowRows() {
        std::vector<Row> rows;
        ui.AnswerDialog(
            [&rows](QDialog& d) {
                auto* grid = d.findChild<QTableView*>(QStringLiteral("dbg"));
                EXPECT_NE(grid, nullptr);
                if (grid == nullptr) return int(QDialog::Rejected);
                EXPECT_TRUE(Control<QRadioButton>(d, "rbSortGruppen").isChecked());
                QAbstractItemModel* m = grid->model();
                while (m->canFetchMore({})) m->fetchMore({});
                for (int r = 0; r < m->rowCount(); ++r) {
                    Row row;
                    for (int c = 0; c < m->columnCount(); ++c)
                        row[m->headerData(c, Qt::Horizontal).toString()] = m->index(r, c).data().toString();
                    rows.push_back(row);
                }
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmStatistik"));
        EXPECT_TRUE(Run("btStatistik"));
        return rows;
    }

    kx::FakeDesktopServices desktop;
};

TEST_F(SampleSchoolCounts, APupilAddedToClass3aInTheEditorStandsUnderGS33aEverywhere) {
    kx::SetDesktopServices(&desktop);
    const std::string of3a = "SELECT ID FROM schueler WHERE (Klasse='3a') AND " + Present();
    const qsizetype before = Column(of3a, "ID").size();
    ASSERT_GT(before, 1) << "the sample school has a class 3a";
    const QString classmate =
        Column("SELECT Name FROM schueler WHERE (Klasse='3a') AND " + Present() + " ORDER BY Name", "Name").first();

    AddPupilThroughTheEditor();
    const QStringList added = Column("SELECT ID FROM schueler WHERE Name='Neuzugang'", "ID");
    ASSERT_EQ(added.size(), 1) << "the pupil was saved";
    const std::string herId = added.first().toStdString();
    for (const auto& [column, expected] : {std::pair{"Klasse", "3a"}, std::pair{"Stufe", "3"},
                                           std::pair{"Schulform", "GS"}, std::pair{"ZugangStufe", "3"}})
        EXPECT_EQ(Column("SELECT " + std::string(column) + " FROM schueler WHERE ID=" + herId, column).value(0),
                  QString::fromLatin1(expected))
            << column;
    EXPECT_EQ(Column(of3a, "ID").size(), before + 1);
    // A day of absence for her, as the absence tab enters it.
    AddAbsence(added.first().toInt(), kxplatform::EncodeDate(2026, 9, 14), 1);

    // The absence overview: one row for 3a, with its form and grade.
    {
        const QString pdf = temp.FilePath(QStringLiteral("Fehlzeiten.pdf"));
        ui.AnswerDialog(PickAndPrint(QStringLiteral("Übersicht Schulversäumnisse Schule")),
                        QStringLiteral("TDBPrintFRM"));
        ui.AnswerDialog([](QDialog& d) {
            Control<QRadioButton>(d, "rbAlle").setChecked(true);
            Control<QPushButton>(d, "btnOK").click();
            return d.result();
        });
        auto seen = std::make_shared<SeenTemplate>();
        AnswerTemplate(seen, [&](kx::TfrmPreviewFR& w) {
            ui.AnswerSaveFile(pdf);
            Control<QToolButton>(w, "btPDF").click();
        });
        EXPECT_TRUE(Run("btDrucken"));
        ASSERT_TRUE(seen->shown);
        QStringList rows3a;
        for (const QString& line : PdfText(pdf).split(QLatin1Char('\n')))
            if (line.simplified().split(QLatin1Char(' ')).contains(QStringLiteral("3a"))) rows3a << line.simplified();
        ASSERT_EQ(rows3a.size(), 1) << rows3a.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(rows3a.first().startsWith(QStringLiteral("GS 3 3a "))) << rows3a.first().toStdString();
    }

    // The class statistics: one row for 3a, grade 3, every pupil of 3a; one
    // school form group only.
    {
        const PageStore a = Banded(QStringLiteral("Statistik A"));
        const QStringList klassen = Named(a, QStringLiteral("QRDBText2"));
        const QStringList stufen = Named(a, QStringLiteral("QRDBText1"));
        const QStringList pupils = Named(a, QStringLiteral("QRDBText3"));
        ASSERT_EQ(klassen.size(), pupils.size());
        ASSERT_EQ(klassen.count(QStringLiteral("3a")), 1) << klassen.join(u',').toStdString();
        const qsizetype at = klassen.indexOf(QStringLiteral("3a"));
        EXPECT_EQ(stufen.value(at), QStringLiteral("3"));
        EXPECT_EQ(Count(pupils[at]), before + 1);
        EXPECT_EQ(Named(a, QStringLiteral("QRExprSumme")).size(), 1) << "the school form GS alone";
    }

    // The statistics window: one row for 3a, school form GS.
    {
        const std::vector<Row> rows = OverviewWindowRows();
        int found = 0;
        for (const Row& row : rows) {
            if (row.at(QStringLiteral("Klasse")) != u"3a") continue;
            ++found;
            EXPECT_EQ(row.at(QStringLiteral("Schulform")), QStringLiteral("GS"));
            EXPECT_EQ(row.at(QStringLiteral("Schüler")).toInt(), before + 1);
        }
        EXPECT_EQ(found, 1);
    }

    // The class list of all classes: one page per class, she on the page of
    // 3a with her classmates.
    {
        const QStringList classes = [&] {
            QStringList all = Column("SELECT DISTINCT Klasse FROM schueler WHERE " + Present(), "Klasse");
            all.removeDuplicates();
            return all;
        }();
        ui.AnswerDialog(PickAndPrint(QStringLiteral("Klassenliste A (Formular)")), QStringLiteral("TDBPrintFRM"));
        ui.AnswerDialog([&](QDialog& d) {
            Choose(d, "cbKlasse", QStringLiteral("<alle>"));
            return int(QDialog::Accepted);
        });
        auto seen = std::make_shared<SeenTemplate>();
        AnswerTemplate(seen);
        EXPECT_TRUE(Run("btDrucken"));
        ASSERT_TRUE(seen->shown);
        EXPECT_EQ(seen->pages, static_cast<int>(classes.size())) << "one page per class, each class once";
        const QStringList pages = seen->Joined().split(QStringLiteral("|page|"));
        int pagesWithHer = 0;
        for (const QString& page : pages) {
            if (!page.contains(QStringLiteral("Neuzugang"))) continue;
            ++pagesWithHer;
            EXPECT_TRUE(page.contains(classmate)) << page.toStdString();
            EXPECT_TRUE(page.contains(QStringLiteral("3a"))) << page.toStdString();
        }
        EXPECT_EQ(pagesWithHer, 1);
    }
    kx::SetDesktopServices(nullptr);
}

TEST_F(SampleSchoolCounts, TheWindowsReligionColumnsAddUpAndTheForeignersListAgreesWithTheStatistics) {
    // "DE" (Germany, as earlier imports wrote it) and no nationality at all,
    // for two German pupils of different classes.
    const QStringList germans = Column("SELECT ID FROM schueler WHERE Staat='D' AND " + Present() + " ORDER BY ID", "ID");
    ASSERT_GE(germans.size(), 20);
    SetPupil(germans.first(), {{"Staat", "DE"}});
    SetPupil(germans.last(), {{"Staat", ""}});
    // The statistics window, per class: EV + RK + IS + SO + ohne = Schüler.
    const std::vector<Row> rows = OverviewWindowRows();
    ASSERT_GT(rows.size(), 2u);
    int pupils = 0, none = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at(QStringLiteral("Klasse")).toStdString());
        int religions = 0;
        for (const char* column : {"EV", "RK", "IS", "SO", "ohne"}) religions += row.at(QString::fromLatin1(column)).toInt();
        EXPECT_EQ(religions, row.at(QStringLiteral("Schüler")).toInt());
        pupils += row.at(QStringLiteral("Schüler")).toInt();
        none += row.at(QStringLiteral("ohne")).toInt();
    }
    EXPECT_EQ(pupils, Column("SELECT ID FROM schueler WHERE " + Present(), "ID").size());
    EXPECT_EQ(none, Column("SELECT ID FROM schueler WHERE ((Religion IS NULL) OR (Religion IN ('','--','O'))) AND " +
                               Present(),
                           "ID")
                        .size());
    EXPECT_GT(none, 0) << "the sample school has pupils without religion";

    // The foreigners list per class against the statistics' "Ausl." column.
    const PageStore a = Banded(QStringLiteral("Statistik A"));
    const QStringList klassen = Named(a, QStringLiteral("QRDBText2"));
    const QStringList ausl = Named(a, QStringLiteral("QRLabel15"));
    ASSERT_EQ(klassen.size(), ausl.size());
    std::map<QString, int> counted;
    for (qsizetype i = 0; i < klassen.size(); ++i) counted[klassen[i]] += Count(ausl[i]);

    const PageStore list = Banded(QStringLiteral("Schülerliste Ausländer"));
    std::map<QString, int> listed;
    for (const QString& id : Named(list, QStringLiteral("QRDBText10")))
        ++listed[Column("SELECT Klasse FROM schueler WHERE ID=" + id.trimmed().toStdString(), "Klasse").value(0)];
    int total = 0;
    for (auto& [klasse, n] : counted) {
        EXPECT_EQ(listed[klasse], n) << klasse.toStdString();
        total += n;
    }
    for (const auto& [klasse, n] : listed) EXPECT_TRUE(counted.count(klasse)) << klasse.toStdString();
    EXPECT_GT(total, 0) << "the sample school has foreign pupils";
    // The pupil of "DE" is on no list of foreigners, the one without a
    // nationality is, as the statistics count them.
    const QStringList ids = Named(list, QStringLiteral("QRDBText10"));
    EXPECT_FALSE(ids.contains(germans.first()));
    EXPECT_TRUE(ids.contains(germans.last()));
    EXPECT_EQ(total, Column("SELECT ID FROM schueler WHERE ((Staat IS NULL) OR (Staat NOT IN ('D','DE'))) AND " +
                                Present(),
                            "ID")
                         .size());
}

}  // namespace sample_school_counts_test
}  // namespace
}  // namespace kxtest
