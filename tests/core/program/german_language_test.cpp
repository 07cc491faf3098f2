// The program's start makes Qt speak German: its own dialogs and standard
// buttons, and the locale that formats dates and numbers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include "core/program/german_language.h"

namespace {
namespace german_language_test {

// Takes the translation and the locale back, so that the other tests of
// this program see Qt as it starts.
class GermanLanguageTest : public testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops early still leaves no translator
    // behind.
    void TearDown() override {
        // The search covers direct children of the application only. It returns a list of its own,
        // so deleting a translator inside the loop does not disturb the iteration.
        for (QTranslator* t : qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly)) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        QLocale::setDefault(previous_);
    }
    // Filled when the fixture is constructed, before the test body can change the default locale.
    QLocale previous_;
};

TEST_F(GermanLanguageTest, QtsStandardButtonsAndFileDialogSpeakGerman) {
    // Without the translation every text below would stay English, so the test stops here.
    ASSERT_TRUE(kx::InstallGermanLanguage(*qApp)) << "Qt's German translation (qtbase_de) is missing";

    QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Ja"));

    QFileDialog dialog;
    // A native dialog would have no Qt child widgets to search, so this has to come before the
    // texts are collected.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    QStringList texts;
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) texts << b->text().remove(QLatin1Char('&'));
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(texts.contains(QStringLiteral("Abbrechen"))) << texts.join(u'|').toStdString();
    // Finding the German Cancel text is not enough: one untranslated label left among the others
    // fails here.
    for (const char* english : {"Cancel", "Open", "Look in:", "File name:", "Files of type:"})
        EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << english;
}

TEST_F(GermanLanguageTest, GermanIsTheDefaultLocale) {
    kx::InstallGermanLanguage(*qApp);
    EXPECT_EQ(QLocale().language(), QLocale::German);
    // Shows both separators at once: a point groups the thousands, a comma starts the decimals.
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1.234,5"));
    EXPECT_EQ(QLocale().monthName(3), QStringLiteral("März"));
}

TEST_F(GermanLanguageTest, ASecondCallInstallsNoSecondTranslation) {
    ASSERT_TRUE(kx::InstallGermanLanguage(*qApp));
    ASSERT_TRUE(kx::InstallGermanLanguage(*qApp));
    // The second call also reports success, yet the application still owns one translator.
    EXPECT_EQ(qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

}  // namespace german_language_test
}  // namespace
