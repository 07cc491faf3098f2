#pragma once
// A small hunspell dictionary of the tests' own (UTF-8), so that spelling
// tests do not depend on the dictionaries installed.
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace kxtest {

// Writes folder/name.aff and folder/name.dic with the words; returns the
// dictionary's path without ".aff"/".dic".
inline QString WriteTestDictionary(const QString& folder, const QStringList& words,
                                   const QString& name = QStringLiteral("test_de")) {
    const QString base = folder + QLatin1Char('/') + name;
    QFile aff(base + QStringLiteral(".aff"));
    EXPECT_TRUE(aff.open(QIODevice::WriteOnly));
    aff.write("SET UTF-8\nTRY esnriulatodhcgmbfkwpzvjyxq\n");
    aff.close();
    QFile dic(base + QStringLiteral(".dic"));
    EXPECT_TRUE(dic.open(QIODevice::WriteOnly));
    dic.write((QString::number(words.size()) + QLatin1Char('\n') + words.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    dic.close();
    return base;
}

}  // namespace kxtest
