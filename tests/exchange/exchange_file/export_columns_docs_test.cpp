// What each pupil export leaves behind: the columns of the school's pupil
// table that a format does not carry, worked out from the formats' own
// column tables (for the exchange file and the pupil XML file: written and
// read back into the same column), and held against the lists a user reads
// in docs/exchange-file.md.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/dbase/dbase_export.h"
#include "exchange/exchange_file/exchange_file.h"
#include "exchange/spreadsheet/spreadsheet_exports.h"
#include "exchange/xml/xml.h"
#include "platform/text/cp1252_codec.h"
#include "records/school_db/school_tables.h"

namespace {
namespace export_columns_docs_test {

// Column names compare as the engine compares them: without case.
QString Key(const std::string& cp1252) { return kx::Cp1252ToQString(cp1252).toUpper(); }

// The pupil table's columns in their order, without the record key ID
// (every school numbers its own records).
QStringList PupilColumns() {
    for (const kx::SchoolTableLayout& layout : kx::SchoolTableLayouts()) {
        if (layout.name != "schueler") continue;
        QStringList out;
        for (const kx::SchoolField& f : layout.fields)
            if (f.name != "ID") out << kx::Cp1252ToQString(f.name);
        return out;
    }
    return {};
}

struct Format {
    QString heading;            // the docs' heading of its list
    std::set<QString> carried;  // upper-case school columns
};

std::vector<Format> Formats() {
    std::vector<Format> out;

    // The exchange file: a column travels when the export writes it into a
    // file column that the import reads back into the same column.
    Format exchange{QStringLiteral("Exchange file (export, then import)"), {}};
    for (const kx::ExchangeColumn& c : kx::ExchangeColumns(kx::ExchangeTable::Schueler)) {
        if (std::string(c.source).empty()) continue;
        for (const auto& [from, to] : kx::ExchangeImportColumnMap())
            if (Key(from) == Key(c.name) && Key(to) == Key(c.source)) exchange.carried.insert(Key(c.source));
    }
    out.push_back(exchange);

    Format xml{QStringLiteral("Pupil XML file (export, then import)"), {}};
    for (const kx::PupilXmlCarried& c : kx::PupilXmlColumns())
        if (c.readBack) xml.carried.insert(Key(c.column));
    out.push_back(xml);

    auto dbf = [](const QString& heading, const std::vector<kx::DbfExportColumn>& columns) {
        Format f{heading, {}};
        for (const kx::DbfExportColumn& c : columns)
            if (c.source != nullptr && *c.source != 0) f.carried.insert(Key(c.source));
        return f;
    };
    out.push_back(dbf(QStringLiteral("dBase file \"schueler.dbf\""), kx::SchuelerDbfColumns()));
    out.push_back(dbf(QStringLiteral("dBase file for the health office"), kx::GesundheitsamtDbfColumns()));
    out.push_back(dbf(QStringLiteral("dBase file of the bus pupils"), kx::FahrschuelerDbfColumns()));

    Format xls{QStringLiteral("Spreadsheet (XLS)"), {}};
    for (const kx::PupilXlsColumn& c : kx::PupilXlsColumns())
        if (c.source != nullptr && *c.source != 0) xls.carried.insert(Key(c.source));
    out.push_back(xls);

    Format text{QStringLiteral("Text file"), {}};
    for (const QString& field : kx::PupilTextExportFields()) text.carried.insert(field.toUpper());
    out.push_back(text);
    return out;
}

// The names of the "Not carried:" paragraph under the heading "### <heading>"
// of the docs (names in backticks, up to the next blank line); nothing when
// there is no such heading.
std::optional<QStringList> DocumentedList(const QString& docs, const QString& heading) {
    const QStringList lines = docs.split(QLatin1Char('\n'));
    const int at = lines.indexOf(QStringLiteral("### ") + heading);
    if (at < 0) return std::nullopt;
    QStringList names;
    bool inList = false;
    for (int i = at + 1; i < lines.size() && !lines[i].startsWith(QLatin1String("#")); ++i) {
        if (lines[i].startsWith(QLatin1String("Not carried"))) inList = true;
        else if (inList && lines[i].trimmed().isEmpty()) break;
        if (!inList) continue;
        static const QRegularExpression name(QStringLiteral("`([^`]+)`"));
        for (auto m = name.globalMatch(lines[i]); m.hasNext();) names << m.next().captured(1);
    }
    return names;
}

TEST(ExportColumnsDocs, EveryColumnAnExportDoesNotCarryIsNamedInTheDocs) {
    QFile file(QStringLiteral(KX_TEST_SOURCE_DIR "/../docs/exchange-file.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString docs = QString::fromUtf8(file.readAll());
    const QStringList pupil = PupilColumns();
    ASSERT_GT(pupil.size(), 100);
    for (const Format& format : Formats()) {
        SCOPED_TRACE(format.heading.toStdString());
        // Every column a format names is one of the school's.
        for (const QString& carried : format.carried)
            EXPECT_TRUE(std::any_of(pupil.begin(), pupil.end(),
                                    [&](const QString& c) { return c.toUpper() == carried; }) ||
                        carried == QLatin1String("ID"))
                << carried.toStdString() << " is no column of the pupil table";
        QStringList lost;
        for (const QString& column : pupil)
            if (!format.carried.count(column.toUpper())) lost << column;
        QStringList quoted;
        for (const QString& c : lost) quoted << QLatin1Char('`') + c + QLatin1Char('`');
        const std::optional<QStringList> documented = DocumentedList(docs, format.heading);
        EXPECT_TRUE(documented.has_value()) << "no heading \"### " << format.heading.toStdString() << "\"";
        EXPECT_EQ(documented.value_or(QStringList()), lost) << "the docs should say:\nNot carried (" << lost.size()
                                     << " columns): " << quoted.join(QStringLiteral(", ")).toStdString();
    }
}

// The lists say what a user would see: a round trip through the exchange
// file loses the medical notes, the career record, the care group and the
// school recommendation, while the pupil XML file keeps them.
TEST(ExportColumnsDocs, TheExchangeFileLosesWhatThePupilXmlFileKeeps) {
    const std::vector<Format> formats = Formats();
    const Format& exchange = formats[0];
    const Format& xml = formats[1];
    for (const char* column : {"Arzt", "Krankenkasse", "Notfallhinweis", "Laufbahn", "Betreuungsgruppe",
                               "Schulempfehlung", "Telefon3"}) {
        EXPECT_FALSE(exchange.carried.count(QString::fromLatin1(column).toUpper())) << column;
        EXPECT_TRUE(xml.carried.count(QString::fromLatin1(column).toUpper())) << column;
    }
    for (const char* column : {"EB1Art", "Bankeinzug", "Geburtsland", "Verkehrssprache"}) {
        EXPECT_FALSE(exchange.carried.count(QString::fromLatin1(column).toUpper())) << column;
        EXPECT_FALSE(xml.carried.count(QString::fromLatin1(column).toUpper())) << column;
    }
    for (const char* column : {"Name", "Vorname", "Geburtsdatum", "Bild", "Klasse"}) {
        EXPECT_TRUE(exchange.carried.count(QString::fromLatin1(column).toUpper())) << column;
        EXPECT_TRUE(xml.carried.count(QString::fromLatin1(column).toUpper())) << column;
    }
}

}  // namespace export_columns_docs_test
}  // namespace
