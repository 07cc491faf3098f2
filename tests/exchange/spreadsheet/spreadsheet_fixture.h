#pragma once
// The spreadsheet tests: the data module's fixture (a school written by the
// test, the clock at 10 March 2024, a scripted user) with pupils given by
// name, first name, birth date and further columns, and a reader of XLS
// files that is not ours (python3-xlrd).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <map>
#include <string>
#include <vector>

#include "core/helpers/dates.h"
#include "records/dm_data_fixture.h"

namespace kxtest {

struct SheetPupil {
    std::string name;
    std::string vorname;
    double geburtsdatum = 0;  // 0: none
    std::map<std::string, std::string> texts = {};
    std::map<std::string, double> dates = {};
    std::map<std::string, bool> flags = {};
    std::map<std::string, int> numbers = {};
};

// xlrd's cells of the sheet of that name (texts; empty cells ""), and the
// names of all sheets under "names".
inline QJsonObject XlrdSheet(const QString& file, const QString& sheet) {
    static const char* script = R"PY(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sh = book.sheet_by_name(sys.argv[2])
print(json.dumps({"names": book.sheet_names(),
                  "cells": [[sh.cell_value(r, c) for c in range(sh.ncols)] for r in range(sh.nrows)]}))
)PY";
    QProcess p;
    const QString python =
        QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), file, sheet});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QStringList JsonTexts(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& c : v.toArray()) out << c.toString();
    return out;
}

class SpreadsheetFixture : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::ResetRememberedQuickDate();
        dm->SignalSound = [this] { ++sounds; };
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("\n")).toStdString();
        DataModuleFixture::TearDown();
    }

    // Writes the school with the pupils and opens it; their IDs.
    std::vector<int> Start(const std::vector<SheetPupil>& pupils) {
        QDir().mkpath(SchoolFolder());
        kx::CreateSchoolTables(SchoolFolder());
        std::vector<int> ids;
        {
            kxdb::TKXDBTable t;
            Bind(t, "schueler");
            t.Open();
            for (const SheetPupil& p : pupils) {
                t.Append();
                t.FieldByName("Name").SetAsString(kx::QStringToCp1252(QString::fromStdString(p.name)));
                t.FieldByName("Vorname").SetAsString(kx::QStringToCp1252(QString::fromStdString(p.vorname)));
                if (p.geburtsdatum > 0) t.FieldByName("Geburtsdatum").SetAsDateTime(p.geburtsdatum);
                for (const auto& [c, v] : p.texts)
                    t.FieldByName(kx::QStringToCp1252(QString::fromStdString(c)))
                        .SetAsString(kx::QStringToCp1252(QString::fromStdString(v)));
                for (const auto& [c, v] : p.dates) t.FieldByName(c).SetAsDateTime(v);
                for (const auto& [c, v] : p.flags) t.FieldByName(kx::QStringToCp1252(QString::fromStdString(c))).SetAsBoolean(v);
                for (const auto& [c, v] : p.numbers) t.FieldByName(c).SetAsInteger(v);
                t.Post();
                ids.push_back(t.FieldByName("ID").AsInteger());
            }
        }
        EXPECT_TRUE(Open());
        return ids;
    }

    // One column of every pupil, "NULL" for an empty value, dates as
    // "dd.mm.yyyy", in ID order.
    std::vector<QString> Values(const char* column) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        std::vector<QString> out;
        for (t.First(); !t.Eof(); t.Next()) {
            const kxplatform::TField& f = t.FieldByName(kx::QStringToCp1252(QString::fromUtf8(column)));
            if (f.IsNull())
                out.push_back(QStringLiteral("NULL"));
            else if (f.DataType() == kxplatform::TFieldType::ftDate)
                out.push_back(kx::FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), f.AsDateTime()));
            else
                out.push_back(kx::Cp1252ToQString(f.AsString()));
        }
        return out;
    }

    QString ReadText(const QString& file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        return kx::Cp1252ToQString(f.readAll().toStdString());
    }

    int sounds = 0;
};

}  // namespace kxtest
