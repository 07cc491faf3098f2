// The lists of the print chooser on the program's shipped sample school, as
// a user prints them: the absence lists whose sums are the rows above them,
// the class statistics whose columns add up to the class's pupils with
// every code the program's lists hold, the first names per sex, the class
// list of all classes with one page per class, and a pupil without entry
// date on the lists. Counts to compare with come from SQL of the test's own
// over the school's tables.
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <map>
#include <set>

#include "platform/reports/page_renderer.h"
#include "platform/system/desktop.h"
#include "reports/previews/frm_qvqr_preview.h"
#include "tests/reports/lists/template_lists_fixture.h"

namespace kxtest {
namespace {
namespace sample_school_lists_test {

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

class SampleSchoolLists : public TemplateListsTest {
protected:
    SampleSchoolLists() {
        useSampleSchool = true;
        // The sample school's own today.
        clock.Set(kxplatform::EncodeDate(2026, 10, 1) + 0.4);
    }

    // One value of the school's tables, by the test's own statement.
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
    // The present pupils' IDs in ID order (entered by today or without
    // entry date, not left).
    QStringList PresentIds() {
        return Column("SELECT ID FROM schueler WHERE ((Zugangdatum<='2026-10-01') OR (Zugangdatum IS NULL)) AND "
                      "((Abgangdatum>'2026-10-01') OR (Abgangdatum IS NULL)) ORDER BY ID",
                      "ID");
    }
    // Sets the pupil's columns (text, or empty to clear).
    void SetPupil(const QString& id, const std::map<std::string, std::string>& values) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            if (QString::number(t.FieldByName("ID").AsInteger()) != id) continue;
            t.Edit();
            for (const auto& [column, value] : values) {
                if (value.empty())
                    t.FieldByName(column).Clear();
                else
                    t.FieldByName(column).SetAsString(value);
            }
            t.Post();
        }
        t.Close();
        DM().tbDaten.Refresh();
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

    // An absence list of the caption for all pupils, saved as PDF from the
    // template preview; its text.
    QString AbsencePdf(const QString& caption) {
        const QString pdf = temp.FilePath(QStringLiteral("Fehlzeiten.pdf"));
        QFile::remove(pdf);
        ui.AnswerDialog(PickAndPrint(caption), QStringLiteral("TDBPrintFRM"));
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
        EXPECT_TRUE(seen->shown) << caption.toStdString();
        return PdfText(pdf);
    }

    kx::FakeDesktopServices desktop;
};

// ---- absence sums ----------------------------------------------------------------------------

// The numbers at the end of a line: days and lessons (four columns, always
// printed), then the late arrivals (two columns, empty for a row without
// them, read as 0); none for any other line.
std::vector<double> TrailingNumbers(const QString& line) {
    static const QRegularExpression number(QStringLiteral("^-?\\d+(,\\d+)?$"));
    const QStringList tokens = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype first = tokens.size();
    while (first > 0 && number.match(tokens[first - 1]).hasMatch()) --first;
    const qsizetype count = tokens.size() - first;
    if (count != 4 && count != 6) return {};
    std::vector<double> out(6, 0.0);
    for (qsizetype i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = QString(tokens[first + i]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    return out;
}

TEST_F(SampleSchoolLists, EveryAbsenceSumIsTheSumOfTheRowsAboveIt) {
    kx::SetDesktopServices(&desktop);
    // The school's own total of excused days, by SQL.
    double excusedDays = 0;
    for (const QString& v : Column("SELECT FTG_E FROM fehlzeiten WHERE (Datum>='2026-08-01') AND (Datum<='2027-07-31')",
                                   "FTG_E"))
        excusedDays += v.toDouble();
    ASSERT_GT(excusedDays, 0) << "the sample school has absences";
    for (const char* caption : {"Übersicht Schulversäumnisse Klassen/Gruppen", "Liste Schulversäumnisse nach Schülern",
                                "Liste Schulversäumnisse nach Datum"}) {
        SCOPED_TRACE(caption);
        const QString text = AbsencePdf(QString::fromUtf8(caption));
        std::vector<double> group(6, 0.0), all(6, 0.0);
        int rows = 0, footers = 0, totals = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const std::vector<double> numbers = TrailingNumbers(line);
            if (numbers.empty()) continue;
            const QString first = line.simplified().section(QLatin1Char(' '), 0, 0);
            if (first == QLatin1String("Summe")) {
                ++footers;
                for (int i = 0; i < 6; ++i) EXPECT_NEAR(numbers[i], group[i], 1e-6) << line.toStdString();
                group.assign(6, 0.0);
            } else if (first == QLatin1String("Gesamt")) {
                ++totals;
                for (int i = 0; i < 6; ++i) EXPECT_NEAR(numbers[i], all[i], 1e-6) << line.toStdString();
                EXPECT_NEAR(numbers[0], excusedDays, 1e-6) << "the table's own total";
            } else {
                ++rows;
                for (int i = 0; i < 6; ++i) {
                    group[i] += numbers[i];
                    all[i] += numbers[i];
                }
            }
        }
        EXPECT_GT(rows, 1);
        EXPECT_GT(footers, 1);
        EXPECT_EQ(totals, 1) << text.toStdString();
    }
    kx::SetDesktopServices(nullptr);
}

// ---- class statistics ------------------------------------------------------------------------

TEST_F(SampleSchoolLists, TheClassStatisticsColumnsAddUpToEachClassWithEveryCodeOfTheLists) {
    const QStringList ids = PresentIds();
    ASSERT_GE(ids.size(), 12);
    // Pupils of the codes that a text search miscounts or that have no
    // column of their own, and one without entry date.
    SetPupil(ids[0], {{"Staat", "DK"}, {"Religion", "O"}, {"Relikurs", "WN"}});
    SetPupil(ids[1], {{"Staat", "MD"}, {"Religion", "IS"}, {"Relikurs", "IS"}});
    SetPupil(ids[2], {{"Staat", "CDN"}, {"Religion", ""}, {"Relikurs", "ET"}});
    SetPupil(ids[3], {{"Staat", "AND"}, {"Religion", "--"}, {"Relikurs", "O"}});
    SetPupil(ids[4], {{"Staat", "DE"}, {"Zugangdatum", ""}});
    const int present = static_cast<int>(PresentIds().size());
    const int german = Column("SELECT ID FROM schueler WHERE Staat IN ('D','DE') AND ((Zugangdatum<='2026-10-01') OR "
                              "(Zugangdatum IS NULL)) AND ((Abgangdatum>'2026-10-01') OR (Abgangdatum IS NULL))",
                              "ID")
                           .size();

    const PageStore a = Banded(QStringLiteral("Statistik A"));
    ASSERT_GT(a.PageCount(), 0);
    // Per class: Schüler, then the columns by their controls.
    const QStringList pupils = Named(a, QStringLiteral("QRDBText3"));
    const QStringList deu = Named(a, QStringLiteral("QRDBText6"));
    const QStringList ausl = Named(a, QStringLiteral("QRLabel15"));
    auto column = [&a](int n) { return Named(a, QStringLiteral("QRDBText%1").arg(n)); };
    const QStringList ev = column(17), rk = column(18), is = column(19), so = column(20), none = column(21);
    const QStringList tev = column(22), trk = column(23), teu = column(24), to = column(25), tand = column(34);
    ASSERT_GT(pupils.size(), 1);
    int total = 0, totalGerman = 0;
    for (qsizetype i = 0; i < pupils.size(); ++i) {
        SCOPED_TRACE("class row " + std::to_string(i + 1));
        const int n = Count(pupils[i]);
        total += n;
        totalGerman += Count(deu[i]);
        EXPECT_EQ(Count(deu[i]) + Count(ausl[i]), n);
        EXPECT_EQ(Count(ev[i]) + Count(rk[i]) + Count(is[i]) + Count(so[i]) + Count(none[i]), n);
        EXPECT_EQ(Count(tev[i]) + Count(trk[i]) + Count(teu[i]) + Count(tand[i]) + Count(to[i]), n);
    }
    EXPECT_EQ(total, present) << "every present pupil, the one without entry date too";
    EXPECT_EQ(totalGerman, german) << "D and DE are German, DK, MD, CDN and AND are not";
    int formTotal = 0;
    for (const QString& s : Named(a, QStringLiteral("QRExprSumme"))) formTotal += Count(s);
    EXPECT_EQ(formTotal, present);

    // The same pages as PDF, read back: each class line (Stufe, Klasse,
    // Schülerzahl, M, W, DEU, AUSL, five religion and five course columns,
    // "-" for none) adds up.
    const QString pdf = temp.FilePath(QStringLiteral("StatistikA.pdf"));
    QString error;
    ASSERT_TRUE(kx::reports::WritePdf(a, pdf, {}, &error)) << error.toStdString();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("and."))) << "a column for the other courses";
    int lines = 0, pdfTotal = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList t = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool stufe = false, pupilsOk = false;
        if (t.size() < 17) continue;
        t[0].toInt(&stufe);
        const int n = t[2].toInt(&pupilsOk);
        if (!stufe || !pupilsOk) continue;
        SCOPED_TRACE(line.toStdString());
        ++lines;
        pdfTotal += n;
        auto sum = [&t](int from, int count) {
            int s = 0;
            for (int i = from; i < from + count; ++i) s += Count(t[i]);
            return s;
        };
        EXPECT_EQ(sum(5, 2), n) << "DEU + AUSL";
        EXPECT_EQ(sum(7, 5), n) << "EV, RK, IS, SO, ---";
        EXPECT_EQ(sum(12, 5), n) << "courses EV, RK, EU, and., ---";
    }
    EXPECT_EQ(lines, pupils.size()) << text.toStdString();
    EXPECT_EQ(pdfTotal, present);

    const PageStore overview = Banded(QStringLiteral("Klassenübersicht"));
    auto cells = [&overview](const char* name) { return Named(overview, QString::fromLatin1(name)); };
    const QStringList ges = cells("lbGES"), de = cells("lbDE"), aus = cells("lbAUSL");
    const QStringList oev = cells("lbEV"), ork = cells("lbRK"), ois = cells("lbIS"), oso = cells("lbSO"),
                      oohne = cells("lbOHNE");
    ASSERT_EQ(ges.size(), pupils.size());
    int overviewTotal = 0;
    for (qsizetype i = 0; i < ges.size(); ++i) {
        SCOPED_TRACE("overview row " + std::to_string(i + 1));
        const int n = Count(ges[i]);
        overviewTotal += n;
        EXPECT_EQ(Count(de[i]) + Count(aus[i]), n);
        EXPECT_EQ(Count(oev[i]) + Count(ork[i]) + Count(ois[i]) + Count(oso[i]) + Count(oohne[i]), n);
    }
    EXPECT_EQ(overviewTotal, present);
    EXPECT_EQ(cells("QRLabel1"), QStringList{QStringLiteral("Schülerzahlen am 01.10.2026")});
}

// ---- first names ----------------------------------------------------------------------------

TEST_F(SampleSchoolLists, AFirstNameSharedByBoysAndGirlsIsCountedPerSex) {
    QStringList boys, girls;
    for (const QString& id : PresentIds()) {
        const QString sex =
            Column("SELECT Geschlecht FROM schueler WHERE ID=" + id.toStdString(), "Geschlecht").value(0);
        if (sex == QLatin1String("M") && boys.size() < 2) boys << id;
        if (sex == QLatin1String("W") && girls.size() < 3) girls << id;
    }
    ASSERT_EQ(boys.size(), 2);
    ASSERT_EQ(girls.size(), 3);
    for (const QString& id : boys + girls) SetPupil(id, {{"Vorname", "Kimberly-Kim"}});

    const PageStore names = Banded(QStringLiteral("Vornamen"));
    // The group titles and the detail lines in printing order.
    QString group;
    std::map<QString, QString> seen;  // group -> count of the name
    for (int i = 0; i < names.PageCount(); ++i) {
        QString count;
        for (const PagePrimitive& p : names.PageAt(i).Primitives()) {
            if (p.kind != PrimitiveKind::Text) continue;
            if (p.objectName == QLatin1String("QRExpr1")) group = p.text;
            if (p.objectName == QLatin1String("QRDBText1")) count = p.text;
            if (p.objectName == QLatin1String("QRDBText2") && p.text == QLatin1String("Kimberly-Kim")) {
                EXPECT_FALSE(seen.count(group)) << "once per sex";
                seen[group] = count;
            }
        }
    }
    EXPECT_EQ(seen[QStringLiteral("Jungen")], QStringLiteral("2x"));
    EXPECT_EQ(seen[QStringLiteral("Mädchen")], QStringLiteral("3x"));
}

// ---- class list of all classes ----------------------------------------------------------------

TEST_F(SampleSchoolLists, TheClassListForAllClassesHasOnePagePerClassAndThePupilWithoutEntryDate) {
    kx::SetDesktopServices(&desktop);
    const QStringList ids = PresentIds();
    ASSERT_FALSE(ids.isEmpty());
    SetPupil(ids.last(), {{"Zugangdatum", ""}, {"Name", "Ohnedatum"}});
    const std::set<QString> classes = [&] {
        const QStringList all =
            Column("SELECT Klasse FROM schueler WHERE ((Zugangdatum<='2026-10-01') OR (Zugangdatum IS NULL)) AND "
                   "((Abgangdatum>'2026-10-01') OR (Abgangdatum IS NULL))",
                   "Klasse");
        return std::set<QString>(all.begin(), all.end());
    }();
    const QString pdf = temp.FilePath(QStringLiteral("Klassenliste.pdf"));

    ui.AnswerDialog(PickAndPrint(QStringLiteral("Klassenliste A (Formular)")), QStringLiteral("TDBPrintFRM"));
    ui.AnswerDialog([&](QDialog& d) {
        Choose(d, "cbKlasse", QStringLiteral("<alle>"));
        return int(QDialog::Accepted);
    });
    auto seen = std::make_shared<SeenTemplate>();
    AnswerTemplate(seen, [&](kx::TfrmPreviewFR& w) {
        ui.AnswerSaveFile(pdf);
        Control<QToolButton>(w, "btPDF").click();
    });
    EXPECT_TRUE(Run("btDrucken"));
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->pages, static_cast<int>(classes.size())) << "one page per class, each class once";

    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Ohnedatum"))) << "a pupil without entry date is present";
    for (const QString& klasse : classes) EXPECT_TRUE(text.contains(klasse)) << klasse.toStdString();
    kx::SetDesktopServices(nullptr);
}

}  // namespace sample_school_lists_test
}  // namespace
}  // namespace kxtest
