#pragma once
// The dBase tests: the data module's fixture (a school written by the test,
// the clock at 10 March 2024, a scripted user), pupils with any columns,
// and python3-dbfread as the independent reader of the files written.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "records/dm_data_fixture.h"

namespace kxtest {

// One pupil: column -> text, date (double, via Day) or flag.
using DbfValue = std::variant<std::string, double, bool>;
using DbfPupil = std::map<std::string, DbfValue>;

class DbaseFixture : public DataModuleFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("\n")).toStdString();
        DataModuleFixture::TearDown();
    }

    // The school with the pupils (their IDs start after skipIds numbers that
    // were given and deleted again); returns their IDs.
    std::vector<int> School(const std::vector<DbfPupil>& pupils, int skipIds = 0) {
        MakeSchool({});
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (int i = 0; i < skipIds; ++i) {
            t.Append();
            t.FieldByName("Name").SetAsString("Platz");
            t.Post();
        }
        while (!t.IsEmpty()) {
            t.First();
            t.Delete();
        }
        std::vector<int> ids;
        for (const DbfPupil& p : pupils) {
            t.Append();
            for (const auto& [column, value] : p) {
                kxplatform::TField& f = t.FieldByName(column);
                if (const auto* s = std::get_if<std::string>(&value)) f.SetAsString(*s);
                else if (const auto* d = std::get_if<double>(&value)) f.SetAsDateTime(*d);
                else f.SetAsBoolean(std::get<bool>(value));
            }
            t.Post();
            ids.push_back(t.FieldByName("ID").AsInteger());
        }
        return ids;
    }

    // Answers the school-number box with the text (or cancels it).
    void AnswerSchoolNumber(const QString& number, bool ok = true) {
        ui.AnswerDialog([number, ok](QDialog& d) {
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("edValue"));
            if (edit == nullptr) return int(QDialog::Rejected);
            edit->setText(number);
            return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        }, QStringLiteral("Bitte Schulnummer eingeben"));
    }

    static QString DebianPython() {
        return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                      : QStringLiteral("python3");
    }

    // dbfread's view: {"language": n, "fields": [[name, type, length]],
    // "records": [{name: value}]}, dates "yyyy-mm-dd", texts from 850.
    static QJsonObject ReadDbf(const QString& file) {
        const char* script = R"(
import sys, json, datetime
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp850', char_decode_errors='strict')
out = {'language': open(sys.argv[1], 'rb').read(32)[29],
       'fields': [[f.name, f.type, f.length] for f in t.fields], 'records': []}
for r in t:
    out['records'].append({k: (v.isoformat() if isinstance(v, datetime.date) else v) for k, v in r.items()})
print(json.dumps(out))
)";
        QProcess p;
        p.start(DebianPython(), {QStringLiteral("-c"), QString::fromUtf8(script), file});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    static QJsonArray Records(const QJsonObject& dbf) { return dbf.value(QStringLiteral("records")).toArray(); }

    // "name type width" of each field.
    static std::vector<std::string> FieldList(const QJsonObject& dbf) {
        std::vector<std::string> out;
        for (const QJsonValue& v : dbf.value(QStringLiteral("fields")).toArray()) {
            const QJsonArray f = v.toArray();
            out.push_back(f.at(0).toString().toStdString() + " " + f.at(1).toString().toStdString() + " " +
                          std::to_string(f.at(2).toInt()));
        }
        return out;
    }
};

}  // namespace kxtest
