#include "reports/lists/statistics_lists.h"

#include <memory>

#include "core/domain/faecher.h"
#include "core/domain/pupil_counting.h"
#include "core/helpers/dates.h"
#include "engine/components/query_component.h"
#include "platform/system/clock.h"
#include "records/school_db/dm_data.h"
#include "reports/list_forms/qr_statistik.h"
#include "reports/lists/list_routines.h"

namespace kx {

namespace {

using StatisticsFormFactory = std::unique_ptr<TListForm> (*)(kxplatform::TDataSet*);

template <class Form>
std::unique_ptr<TListForm> MakeStatisticsForm(kxplatform::TDataSet* rows) {
    return std::make_unique<Form>(rows);
}

enum StatisticsCountSet : unsigned { kCountSex = 1, kCountReligion = 2, kCountSupport = 4, kCountRecommendation = 8 };

struct StatisticsList {
    const char* caption;
    StatisticsFormFactory form;
    const char* select;
    unsigned counts;
    bool file;          // the file form of the from line
    const char* extra;  // after the presence condition
    const char* group;
    const char* order;
    const char* title;  // lbTitle2 before the reference date; "" : none
};

// Every list counts the pupils of a group by their ID, as the statistics
// window does: a count over the grouped column (Staat, Klasse, Vorname, Name)
// would give 0 for the group of pupils whose value is empty.
const StatisticsList kStatisticsLists[] = {
    {"Statistik A", MakeStatisticsForm<TfrmQRStatistik>, "SELECT Stufe,Schulform,Klasse, Count(ID) AS Schüler",
     kCountSex | kCountReligion | kCountSupport, false, "", "GROUP BY Stufe,Klasse", "ORDER BY Schulform,Stufe,Klasse",
     "Schülerzahlen am "},
    {"Klassenübersicht", MakeStatisticsForm<TfrmQRStatistikA>, "SELECT Schulform,Stufe,Klasse, Count(ID) AS Schüler",
     kCountSex | kCountReligion, true, "", "GROUP BY Stufe,Klasse", "ORDER BY Schulform,Stufe,Klasse", ""},
    {"Teilnehmerzahlen Lernmittelausleihe", MakeStatisticsForm<TfrmQRStatistikLMA>,
     "SELECT Schulform,Stufe,Klasse, Count(ID) AS TN", 0, false, "AND (LMATeilnahme = TRUE)", "GROUP BY Stufe,Klasse",
     "ORDER BY Schulform,Stufe,Klasse", ""},
    {"Anzahl Schullaufbahnempfehlungen", MakeStatisticsForm<TfrmQRStatistikSLE>,
     "SELECT Stufe,Schulform,Klasse, Count(ID) AS Schüler", kCountRecommendation, false,
     "AND (Schulempfehlung IS Not Null)", "GROUP BY Stufe,Klasse", "ORDER BY Schulform,Stufe,Klasse", ""},
    {"Geburtsjahrgänge", MakeStatisticsForm<TfrmQRJahrgang>,
     "SELECT Schulform, Klasse, Extract(Year FROM Geburtsdatum) As Geburtsjahr, Count(ID) AS Schüler", kCountSex,
     false, "", "GROUP BY Klasse, Geburtsjahr", "ORDER BY Schulform,Klasse,Geburtsjahr", "Geburtsjahrgänge am "},
    {"Geburtsmonate", MakeStatisticsForm<TfrmQRGeburtsmonate>,
     "SELECT Extract(Month FROM Geburtsdatum) As Geburtsmonat, Count(ID) AS Schüler", kCountSex, false, "",
     "GROUP BY Geburtsmonat", "ORDER BY Geburtsmonat", "Geburtsmonate der Schüler am "},
    {"Staatsangehörigkeiten", MakeStatisticsForm<TfrmQRStaat>,
     "SELECT Schulform, Klasse, Staat As Staat, Count(ID) AS Schüler", kCountSex, false, "",
     "GROUP BY Klasse, Staat", "ORDER BY Schulform,Klasse,Staat", "Staatsangehörigkeiten am "},
    {"Vornamen", MakeStatisticsForm<TfrmQRVornamen>, "SELECT Geschlecht,Vorname,Count(ID) AS Schüler", 0, false,
     "", "GROUP BY Geschlecht,Vorname", "ORDER BY Geschlecht,Schüler DESC,Vorname",
     "Häufigkeit der Schülervornamen am "},
};

const StatisticsList* FindStatisticsList(const QString& caption) {
    for (const StatisticsList& list : kStatisticsLists)
        if (caption == QString::fromUtf8(list.caption)) return &list;
    return nullptr;
}

QString StatisticsCountLine(const char* code, const char* column, const char* name) {
    return QStringLiteral(",SUM(OCCURS('%1' IN %2)) AS %3")
        .arg(QString::fromUtf8(code), QString::fromUtf8(column), QString::fromUtf8(name));
}

QString CodeList(const QStringList& codes) {
    QStringList quoted;
    for (const QString& code : codes) quoted << SqlTextLiteral(code);
    return quoted.join(QLatin1Char(','));
}

// The pupils whose column holds exactly one of the codes (a text search
// would count "DK" and "MD" as German).
QString StatisticsCodeCount(const char* column, const QStringList& codes, const char* name) {
    return QStringLiteral(",SUM(CASE WHEN %1 IN (%2) THEN 1 ELSE 0 END) AS %3")
        .arg(QString::fromUtf8(column), CodeList(codes), QString::fromUtf8(name));
}

// The codes that stand for "none": nothing entered, "--" or "O" ("Ohne" of
// the religion lists), the program's one rule (pupil_counting.h).
const QStringList& NoneCodes() { return NoReligionCodes(); }

QString StatisticsNoneCount(const char* column, const char* name) {
    return QStringLiteral(",SUM(CASE WHEN %1 IS NULL THEN 1 WHEN %1 IN (%2) THEN 1 ELSE 0 END) AS %3")
        .arg(QString::fromUtf8(column), CodeList(NoneCodes()), QString::fromUtf8(name));
}

// The pupils with any other code than the listed ones and "none", so that
// every pupil falls into exactly one column of the group.
QString StatisticsOtherCount(const char* column, const QStringList& listed, const char* name) {
    return QStringLiteral(",SUM(CASE WHEN %1 IS NULL THEN 0 WHEN %1 IN (%2) THEN 0 ELSE 1 END) AS %3")
        .arg(QString::fromUtf8(column), CodeList(listed + NoneCodes()), QString::fromUtf8(name));
}

QStringList StatisticsCountLines(unsigned counts) {
    QStringList lines;
    if (counts & kCountSex)
        lines << StatisticsCodeCount("Geschlecht", {QStringLiteral("M")}, "M")
              << StatisticsCodeCount("Geschlecht", {QStringLiteral("W")}, "W");
    if (counts & kCountReligion) {
        lines << StatisticsCodeCount("Staat", StatisticsGermanCodes(), "Deutsch");
        // EV, RK and IS by their codes, "SO" (Sonstige) every other
        // religion, "ohne" none.
        const QStringList religions{QStringLiteral("EV"), QStringLiteral("RK"), QStringLiteral("IS")};
        for (const QString& code : religions)
            lines << StatisticsCodeCount("Religion", {code}, code.toLatin1().constData());
        lines << StatisticsOtherCount("Religion", religions, "SO");
        lines << StatisticsNoneCount("Religion", "ohne");
        // The courses EV, RK and EU by their codes, "TAND" every other
        // course of the lists (IS, WN, ET, SO ...), "TO" none.
        const QStringList courses{QStringLiteral("EV"), QStringLiteral("RK"), QStringLiteral("EU")};
        for (const QString& code : courses)
            lines << StatisticsCodeCount("Relikurs", {code}, ("T" + code.toLatin1()).constData());
        lines << StatisticsOtherCount("Relikurs", courses, "TAND");
        lines << StatisticsNoneCount("Relikurs", "TO");
    }
    if (counts & kCountSupport)
        for (int i = 1; i <= 7; ++i) {
            const QByteArray digit = QByteArray::number(i);
            lines << StatisticsCountLine(digit.constData(), "AuFö", (QByteArray("A") + digit).constData());
        }
    if (counts & kCountRecommendation)
        for (const char* code : {"HS", "RS", "GY", "GE"}) lines << StatisticsCountLine(code, "Schulempfehlung", code);
    return lines;
}

}  // namespace

QStringList StatisticsGermanCodes() {
    // "DE" is what earlier imports wrote for Germany.
    return GermanNationalityCodes();
}

const QStringList& StatisticsListCaptions() {
    static const QStringList captions = [] {
        QStringList out;
        for (const StatisticsList& list : kStatisticsLists) out << QString::fromUtf8(list.caption);
        return out;
    }();
    return captions;
}

QStringList StatisticsListStatement(const QString& caption, double d) {
    const StatisticsList* list = FindStatisticsList(caption);
    if (list == nullptr) return {};
    QStringList lines{QString::fromUtf8(list->select)};
    lines << StatisticsCountLines(list->counts);
    lines << (list->file ? QStringLiteral("FROM \"schueler.dat\"") : QStringLiteral("FROM schueler"));
    lines << PresenceLines(d, true);
    if (*list->extra != '\0') lines << QString::fromUtf8(list->extra);
    lines << QString::fromUtf8(list->group) << QString::fromUtf8(list->order);
    return lines;
}

QString StatisticsListTitle(const QString& caption, double d, double today) {
    const StatisticsList* list = FindStatisticsList(caption);
    if (list == nullptr || *list->title == '\0') return {};
    QString title = QString::fromUtf8(list->title) + FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), d);
    if (today < d) title += QStringLiteral(" (Vorschau)");
    return title;
}

void RunStatisticsList(const QString& caption) {
    const StatisticsList* list = FindStatisticsList(caption);
    if (list == nullptr) return;
    TdmData& dm = dmData();
    const StatisticsFormFactory factory = list->form;
    const QString title = StatisticsListTitle(caption, ReferenceDate, CurrentClock().Today());
    RunBandedList(
        dm, StatisticsListStatement(caption, ReferenceDate),
        [&dm, factory] { return std::unique_ptr<TBandedListForm>(factory(&dm.Qy)); },
        [title](TBandedListForm& form) {
            if (title.isEmpty()) return;
            if (auto* label = dynamic_cast<TListForm&>(form).QR.Find<reports::TBandLabel>(QStringLiteral("lbTitle2")))
                label->Caption = title;
        });
}

}  // namespace kx
