#pragma once
// The XML exchange's tests: the data module's fixture (a school written by
// the test, the clock at 10 March 2024, a scripted user) with helpers that
// write XML files and read the school's tables.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <map>
#include <string>
#include <vector>

#include "exchange/exchange_file/pupil_import.h"
#include "exchange/xml/xml.h"
#include "platform/dataset/db_variant.h"
#include "records/dm_data_fixture.h"

namespace kxtest {

class XmlExchangeTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        dm->SignalSound = [this] { ++sounds; };
    }
    void TearDown() override {
        kx::TPupilImport::FaultBeforeStore() = nullptr;
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("\n")).toStdString();
        DataModuleFixture::TearDown();
    }

    // A file of the test's folder with this UTF-8 text.
    QString WriteFile(const QString& name, const QString& text) {
        const QString path = temp.FilePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }

    // Every file of the school's folder with the hash of its bytes.
    std::map<QString, QByteArray> SchoolFileHashes() const {
        std::map<QString, QByteArray> out;
        QDirIterator it(SchoolFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) out[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
        return out;
    }

    // The content of the last task dialog.
    QString LastDialogContent() const {
        const auto calls = ui.CallsOf(kx::UiCallKind::TaskDialog);
        return calls.empty() ? QString() : calls.back().content;
    }

    int sounds = 0;
};

}  // namespace kxtest
