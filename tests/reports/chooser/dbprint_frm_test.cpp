// The print chooser as the user meets it: the main window's "Drucken" and the
// statistics window's "Drucken" open it on the whole program; the forms
// folder holds the templates the test writes.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QTest>

#include "core/program/password_hash.h"
#include "reports/print_program_fixture.h"
#include "reports/lists/program_report_services.h"

namespace {

using kxtest::PrintProgramTest;

// Adds no members to the shared fixture and gives these tests their suite name. Each test hands
// ui.AnswerDialog a handler before the call that opens the dialog, because that call returns after
// the dialog has been answered. The handler works on the live dialog and writes into locals of the
// test, and the checks after the call compare those locals and the list ran, to which the print
// routines append.
class PrintChooserTest : public PrintProgramTest {};

// Holds copies and no tree items, so the walk's result can still be checked after the dialog has
// closed.
struct NodeState {
    QString caption;
    int image;
    bool printEnabled;
    // What the chooser hands on for the node, which can differ from the caption: "Klassenliste A
    // (Formular)" gives "Klassenliste A.kxr", and a group gives an empty string.
    QString chosen;
};

// Every node of the chooser selected in turn, with what "Drucken" would do.
std::vector<NodeState> WalkNodes(QDialog& d) {
    std::vector<NodeState> out;
    // The cast to a reference throws std::bad_cast if another dialog was opened, so the walk
    // cannot go on with the wrong window.
    auto& chooser = dynamic_cast<kx::TDBPrintFRM&>(d);
    // Both widgets are looked up by object name, so these strings must change together with the
    // names in the form.
    auto* print = d.findChild<QPushButton*>(QStringLiteral("btPrint"));
    auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormu"));
    for (QTreeWidgetItem* node : chooser.Nodes()) {
        // Making the node current has to come first: the button state and ChosenCaption read below
        // are the chooser's reaction to it. After the walk the last node stays current.
        tree->setCurrentItem(node);
        out.push_back({node->text(0), kx::TDBPrintFRM::ImageIndex(node), print->isEnabled(), chooser.ChosenCaption});
    }
    return out;
}

// The pointer leads into the given vector and holds as long as that is neither changed nor
// destroyed. The first of several equal captions wins, and an unknown caption gives nullptr.
const NodeState* Find(const std::vector<NodeState>& nodes, const QString& caption) {
    for (const NodeState& n : nodes)
        if (n.caption == caption) return &n;
    return nullptr;
}

TEST_F(PrintChooserTest, GroupsAndTheFirstNodeNeverPrintEntriesAndTemplatesDo) {
    // Both folders start empty. Schuelerformulare gets no files afterwards, which is why its group
    // is expected to hold the install entry further down.
    RemoveForms(QStringLiteral("Schuelerformulare"));
    RemoveForms(QStringLiteral("Schuelerlisten"));
    // The names cover one case each: a dot inside the name, the name of a built-in list, a
    // lower-case initial for the sort order, and an extension that is no template's.
    WriteForms(QStringLiteral("Schuelerlisten"),
               {QStringLiteral("Klassenliste.kxr"), QStringLiteral("Liste.Klasse 5.kxr"), QStringLiteral("Klassenliste A.kxr"),
                QStringLiteral("anmeldung.kxr"), QStringLiteral("Notiz.txt")});
    std::vector<NodeState> nodes;
    QStringList topLevel;
    ui.AnswerDialog([&](QDialog& d) {
        // The children of the invisible root are the top-level nodes, so this collects the groups
        // and the entries that stand alone, such as "Elternbrief".
        auto* tree = Tree(d).invisibleRootItem();
        for (int i = 0; i < tree->childCount(); ++i) topLevel << tree->child(i)->text(0);
        // The checks for an empty selection must run before WalkNodes, which makes one node after
        // the other current.
        EXPECT_FALSE(Button(d, "btPrint").isEnabled()) << "nothing preselected from the main window";
        EXPECT_EQ(Tree(d).currentItem(), nullptr);
        nodes = WalkNodes(d);
        Button(d, "btnClose").click();
        return d.result();
    });
    EXPECT_TRUE(Run("btDrucken"));
    // The walk has selected every node by now, so an empty list also shows that selecting alone
    // prints nothing.
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(topLevel, QStringList({"Schülerlisten", "Datenblätter / Etiketten / Karteikarten", "Gesamtlisten",
                                     "Statistik", "Schulversäumnisse", "Zusatzformulare", "Elternbrief",
                                     "Unfallmeldung", "Briefe und Drucksachen", "Klassenlisten", "Klassenformulare",
                                     "Etiketten und Ausweise", "Karteikarten und Kalender",
                                     "Notenlisten und Vordrucke"}))
        << "the fixed tree, then the groups of the lists it does not offer";

    // A row that does not print expects an empty chosen caption. Printing rows expect the caption
    // itself, except templates, which expect the file name with its extension.
    const struct {
        const char* caption;
        int image;
        bool prints;
        const char* chosen;
    } cases[] = {
        {"Schülerlisten", 0, false, ""},
        {"Datenblätter / Etiketten / Karteikarten", 0, false, ""},
        {"Gesamtlisten", 0, false, ""},
        {"Statistik", 0, false, ""},
        {"Schulversäumnisse", 0, false, ""},
        {"Zusatzformulare", 0, false, ""},
        {"Schülerliste nach Namen", 2, true, "Schülerliste nach Namen"},
        {"Unterricht Religionsunterricht (RE) und Sprachen (HS, FS)", 2, true,
         "Unterricht Religionsunterricht (RE) und Sprachen (HS, FS)"},
        {"Klassenübersicht", 18, true, "Klassenübersicht"},
        {"Anzahl Schullaufbahnempfehlungen", 18, true, "Anzahl Schullaufbahnempfehlungen"},
        {"Liste Schulversäumnisse nach Datum", 2, true, "Liste Schulversäumnisse nach Datum"},
        {"Erfassungsbogen Fehlzeiten Monat (Vordruck)", 8, true, "Erfassungsbogen Fehlzeiten Monat (Vordruck)"},
        {"Geburtstagskalender", 3, true, "Geburtstagskalender"},
        {"Elternbrief", 3, true, "Elternbrief"},
        {"Unfallmeldung", 3, true, "Unfallmeldung"},
        {"Briefe und Drucksachen", 16, true, "Briefe und Drucksachen"},
        // A sample form named as a built-in list is told apart from it.
        {"Klassenliste A (Formular)", 4, true, "Klassenliste A.kxr"},
        {"Klassenliste A", 2, true, "Klassenliste A"},
        {"Liste.Klasse 5", 4, true, "Liste.Klasse 5.kxr"},
        {"Neue Formulare installieren...", 19, true, "Neue Formulare installieren..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const NodeState* n = Find(nodes, QString::fromUtf8(c.caption));
        // ASSERT rather than EXPECT, because it leaves the test on a missing caption before the
        // lines below dereference the pointer.
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->image, c.image);
        EXPECT_EQ(n->printEnabled, c.prints);
        EXPECT_EQ(n->chosen, QString::fromUtf8(c.chosen));
    }

    // The groups' entries in their order; the template groups from the folders.
    QStringList all;
    // The walk lists a group directly before its entries and then the next group, so the flat list
    // shows both the order and the extent of a group.
    for (const NodeState& n : nodes) all << n.caption;
    // Returns up to count captions that follow the first occurrence of the group. If the caption
    // is missing, indexOf gives -1 and the slice starts at the head of the list, so the comparison
    // fails without reading out of range.
    const auto after = [&](const char* group, int count) {
        const qsizetype at = all.indexOf(QString::fromUtf8(group));
        return all.mid(at + 1, count);
    };
    // Sorted by file name without regard to case (" A.kxr" before ".kxr"),
    // other files left out.
    EXPECT_EQ(after("Schülerlisten", 5), QStringList({"anmeldung", "Klassenliste A (Formular)", "Klassenliste", "Liste.Klasse 5",
                                                      "Datenblätter / Etiketten / Karteikarten"}));
    EXPECT_EQ(after("Datenblätter / Etiketten / Karteikarten", 2),
              QStringList({"Neue Formulare installieren...", "Gesamtlisten"}))
        << "a missing folder offers the install entry";
    // The size is checked first because mid returns fewer captions when the list ends early, and
    // last() would then look at a different position.
    EXPECT_EQ(after("Gesamtlisten", 22).size(), 22);
    // The 22nd caption being the next group leaves 21 entries before it. With one entry missing,
    // the last caption would already come from inside "Statistik".
    EXPECT_EQ(after("Gesamtlisten", 22).last(), "Statistik") << "21 entries";
    EXPECT_EQ(after("Statistik", 10).last(), "Schulversäumnisse") << "9 entries";
    EXPECT_EQ(after("Schulversäumnisse", 7).last(), "Zusatzformulare") << "6 entries";
    EXPECT_EQ(after("Zusatzformulare", 2), QStringList({"Geburtstagskalender", "Elternbrief"}));
}

// The groups after the fixed tree offer what the program can print and the
// fixed tree does not: a list without its routine is not offered there, a
// group without entries is left out, and an offered entry prints.
TEST_F(PrintChooserTest, TheAddedGroupsOfferTheRegisteredListsTheFixedTreeDoesNot) {
    // Opens a new chooser on each call, so the result reflects the routines registered at that
    // moment. Entries are marked with "- " and groups are not, which keeps the two apart in one
    // flat list.
    const auto groupsAfterTheFixedTree = [this] {
        QStringList out;
        ui.AnswerDialog([&](QDialog& d) {
            bool after = false;
            for (QTreeWidgetItem* node : Chooser(d).Nodes()) {
                if (after) out << (node->parent() != nullptr ? QStringLiteral("- ") : QString()) + node->text(0);
                // Set after the append above, so "Briefe und Drucksachen" itself stays out of the
                // result and collecting begins with the node behind it.
                after = after || node->text(0) == QLatin1String("Briefe und Drucksachen");
            }
            Button(d, "btnClose").click();
            return d.result();
        });
        EXPECT_TRUE(Run("btDrucken"));
        return out;
    };
    // Removes the routines registered so far, so that the groups seen below come from the three
    // registrations of this test.
    kx::ClearPrintListRoutines();
    EXPECT_EQ(groupsAfterTheFixedTree(), QStringList()) << "nothing registered: the fixed tree alone";

    // The three names stand for three outcomes: "Wochenplan" appears under a longer caption,
    // "Namensliste" under its own, and "Vornamen" is already in the fixed tree and adds nothing.
    kx::RegisterPrintListRoutine(QStringLiteral("Wochenplan"), [this] { ran << QStringLiteral("Wochenplan"); });
    kx::RegisterPrintListRoutine(QStringLiteral("Namensliste"), [this] { ran << QStringLiteral("Namensliste"); });
    kx::RegisterPrintListRoutine(QStringLiteral("Vornamen"), [this] { ran << QStringLiteral("Vornamen"); });
    // The order is that of the groups and not of registration: "Wochenplan" was registered first
    // but is listed last.
    EXPECT_EQ(groupsAfterTheFixedTree(), QStringList({"Klassenlisten", "- Namensliste", "Karteikarten und Kalender",
                                                      "- Wochenplan (Vordruck)"}))
        << "a list of the fixed tree is not offered twice";

    ui.AnswerDialog([&](QDialog& d) {
        // A drawn form under its German caption hands on the dispatcher's.
        QTreeWidgetItem* node = Select(d, QStringLiteral("Wochenplan (Vordruck)"));
        EXPECT_EQ(kx::TDBPrintFRM::ImageIndex(node), 3);
        EXPECT_TRUE(Button(d, "btPrint").isEnabled());
        EXPECT_EQ(Chooser(d).ChosenCaption, "Wochenplan");
        // Going to a group and back shows that the button follows the selection in both
        // directions.
        Select(d, QStringLiteral("Karteikarten und Kalender"));
        EXPECT_FALSE(Button(d, "btPrint").isEnabled()) << "a group prints nothing";
        Select(d, QStringLiteral("Wochenplan (Vordruck)"));
        Button(d, "btPrint").click();
        return d.result();
    });
    EXPECT_TRUE(Run("btDrucken"));
    // The entry comes from the registered routine, so the chosen "Wochenplan" found it although
    // the tree shows "Wochenplan (Vordruck)".
    EXPECT_EQ(ran, QStringList({"Wochenplan"}));
}

TEST_F(PrintChooserTest, AChosenTemplateFileReturnsItsFullNameWithThePreview) {
    WriteForms(QStringLiteral("Schuelerlisten"), {QStringLiteral("Klassenliste A.kxr"), QStringLiteral("Liste.Klasse 5.kxr")});
    WriteForms(QStringLiteral("Schuelerformulare"), {QStringLiteral("Datenblatt.kxr"), QStringLiteral("Schuelerausweis.kxr")});
    // Must precede the first opening, since the chosen entries are expected in ran, each with the
    // preview value at its end.
    RecordEveryRoutine();
    // A name written without umlauts is listed as the user reads it and
    // still runs its own file.
    for (const char* caption : {"Liste.Klasse 5", "Klassenliste A (Formular)", "Datenblatt", "Schülerausweis"}) {
        // One handler answers one dialog, so it is queued again for every pass.
        ui.AnswerDialog(PickAndPrint(QString::fromUtf8(caption)));
        EXPECT_TRUE(Run("btDrucken"));
    }
    // The order is that of the captions in the loop. "Schülerausweis" must arrive as
    // "Schuelerausweis.kxr": the umlaut belongs to the display and the file name stays as written.
    EXPECT_EQ(ran, QStringList({"template [Liste.Klasse 5.kxr] [] 1", "template [Klassenliste A.kxr] [] 1",
                                "template [Datenblatt.kxr] [] 1", "template [Schuelerausweis.kxr] [] 1"}))
        << "a template's caption does not run the class list of that name";
}

// The chooser as the services open it, with the preselections of the
// windows that open it.
TEST_F(PrintChooserTest, ThePreselectionChoosesTheNodeAfterTheGivenCaption) {
    // "After" means the next node in tree order, whatever its level. A group leads to its first
    // entry ("Gesamtlisten" to "Schülerliste nach Namen"), an entry to its neighbour
    // ("Klassenübersicht" to "Statistik A"), and the last node before a group to that group, where
    // the button is disabled.
    const struct {
        const char* preselection;
        const char* selected;  // "" nothing
        bool prints;
    } cases[] = {
        {"", "", false},
        {"Schulversäumnisse", "Übersicht Schulversäumnisse Schule", true},
        {"Klassenübersicht", "Statistik A", true},
        {"Gesamtlisten", "Schülerliste nach Namen", true},
        {"Briefe und Drucksachen", "Klassenlisten", false},  // the first added group
        {"Klassenlisten", "Klassenliste A", true},
        {"Versäumnisliste Fehltage (Vordruck)", "", false},  // the last node: nothing after it
        {"Keine solche Liste", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preselection);
        // The dash is no expected value, so a handler that never ran cannot pass for an empty
        // selection.
        QString selected = QStringLiteral("-");
        bool enabled = true;
        ui.AnswerDialog([&](QDialog& d) {
            QTreeWidgetItem* current = Tree(d).currentItem();
            selected = current != nullptr ? current->text(0) : QString();
            enabled = Button(d, "btPrint").isEnabled();
            Button(d, "btnClose").click();
            return d.result();
        });
        QString caption = QStringLiteral("alt");
        // Starts at a value other than 0, so the check below proves that the call itself reset it.
        int preview = 7;
        // Called directly and not through a window, because the rows need preselections of their
        // own. Closing the chooser must make it return false.
        EXPECT_FALSE(kx::Reports().TDBPrintFRM_Execute(QString::fromUtf8(c.preselection), caption, preview));
        EXPECT_EQ(selected, QString::fromUtf8(c.selected));
        EXPECT_EQ(enabled, c.prints);
        EXPECT_EQ(preview, 0) << "closed without printing";
    }
}

TEST_F(PrintChooserTest, TheStatisticsWindowOpensItOnStatistikAAndPrintsTheChosenList) {
    RecordEveryRoutine();
    QString preselected;
    ui.AnswerDialog([&](QDialog& statistics) {
        EXPECT_EQ(statistics.objectName(), "TfrmStatistik");
        // The inner handler is queued before the click below, because that click opens the chooser
        // and returns after it has been answered. Both windows name their button "btPrint", so the
        // dialog passed in decides which one is meant.
        ui.AnswerDialog([&](QDialog& d) {
            preselected = Tree(d).currentItem() != nullptr ? Tree(d).currentItem()->text(0) : QString();
            // Nothing is selected here first, so the printed list can come from the preselection
            // alone.
            Button(d, "btPrint").click();
            return d.result();
        });
        Button(statistics, "btPrint").click();
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(Run("btStatistik"));
    EXPECT_EQ(preselected, "Statistik A");
    EXPECT_EQ(ran, QStringList({"Statistik A 1"}));
}

// The absence overview prints through the chooser, opened on the group
// "Schulversäumnisse"; closing the chooser prints nothing and leaves the
// overview open.
TEST_F(PrintChooserTest, TheAbsenceOverviewOpensItOnTheSchoolsAbsencesAndPrintsTheChosenList) {
    RecordEveryRoutine();
    QStringList preselected;
    QStringList enabled;
    ui.AnswerDialog([&](QDialog& overview) {
        EXPECT_EQ(overview.objectName(), "TfrmUebersichtFehlzeiten");
        // The ampersand marks the keyboard shortcut and is removed before comparing; the leading
        // space is part of the button's text.
        EXPECT_EQ(Button(overview, "btPrint").text().remove(QLatin1Char('&')), " Drucken");
        // Queues the chooser's handler and then clicks the overview's button, in that order. It
        // can be called repeatedly while the overview stays open.
        const auto openChooser = [&](bool print) {
            ui.AnswerDialog([&, print](QDialog& d) {
                preselected << (Tree(d).currentItem() != nullptr ? Tree(d).currentItem()->text(0) : QString());
                enabled << (Button(d, "btPrint").isEnabled() ? "an" : "aus");
                if (!print) {
                    Button(d, "btnClose").click();
                    return d.result();
                }
                // Moves away from the preselected entry, so the printed name proves that the
                // user's choice counts.
                Select(d, QStringLiteral("Liste Schulversäumnisse nach Datum"));
                Button(d, "btPrint").click();
                return d.result();
            });
            Button(overview, "btPrint").click();
        };
        // Closes once and then prints twice from the same overview. The check in between has to
        // stand before the first print, as ran is not cleared.
        openChooser(false);
        EXPECT_TRUE(ran.isEmpty());
        openChooser(true);
        openChooser(true);
        return int(kx::mrOk);
    });
    EXPECT_TRUE(Run("btFehlzeiten"));
    // All three openings start on the same entry, so the list chosen in the second is not
    // remembered for the third.
    EXPECT_EQ(preselected, QStringList({"Übersicht Schulversäumnisse Schule", "Übersicht Schulversäumnisse Schule",
                                        "Übersicht Schulversäumnisse Schule"}));
    EXPECT_EQ(enabled, QStringList({"an", "an", "an"}));
    EXPECT_EQ(ran, QStringList({"Liste Schulversäumnisse nach Datum 1", "Liste Schulversäumnisse nach Datum 1"}));
}

TEST_F(PrintChooserTest, OnlyDruckenOnAPrintableEntryConfirms) {
    RecordEveryRoutine();
    const struct {
        const char* name;
        std::function<int(QDialog&)> action;
    } cases[] = {
        {"closed with Schließen", [](QDialog& d) {
             // A printable entry is chosen first, so it is the closing and not a missing choice
             // that keeps the list from printing.
             Select(d, QStringLiteral("Vornamen"));
             Button(d, "btnClose").click();
             return d.result();
         }},
        {"Drucken on a group", [](QDialog& d) {
             Select(d, QStringLiteral("Statistik"));
             // click() has no effect on a disabled button, so the dialog stays open and result()
             // still holds its initial value, Rejected.
             Button(d, "btPrint").click();
             return d.result();
         }},
        {"accepted with nothing printable", [](QDialog& d) {
             Select(d, QStringLiteral("Gesamtlisten"));
             // Bypasses the disabled button and ends the dialog as accepted. Nothing may run even
             // so, because a group leaves no chosen caption.
             d.accept();
             return d.result();
         }},
        {"Escape does not close", [](QDialog& d) {
             Select(d, QStringLiteral("Vornamen"));
             // QDialog rejects on Escape by default and would emit finished. The spy must exist
             // before the key is sent to catch that.
             QSignalSpy finished(&d, &QDialog::finished);
             QTest::keyClick(&d, Qt::Key_Escape);
             EXPECT_EQ(finished.count(), 0);
             return int(QDialog::Rejected);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.AnswerDialog(c.action);
        EXPECT_TRUE(Run("btDrucken"));
        EXPECT_TRUE(ran.isEmpty()) << ran.join(", ").toStdString();
    }
}

TEST_F(PrintChooserTest, TheInstallEntryOpensTheDownloadAndListsTheNewTemplatesInTheOpenChooser) {
    RecordEveryRoutine();
    RemoveForms(QStringLiteral("Schuelerlisten"));
    // Here the folder exists but holds no template, which must lead to the install entry just as a
    // missing folder does.
    WriteForms(QStringLiteral("Schuelerlisten"), {QStringLiteral("Notiz.txt")});  // no template
    QStringList before, after;
    // Starts as true, so the check at the end also fails if the handler never gets as far as
    // reading the signal count.
    bool closedByInstall = true;
    // Fetches the group and its children anew on each call, because the refresh after the download
    // replaces the entries. Index 0 is "Schülerlisten", the first group of the tree.
    const auto listTemplates = [](QDialog& d) {
        QStringList out;
        QTreeWidgetItem* group = Tree(d).topLevelItem(0);
        for (int i = 0; i < group->childCount(); ++i) out << group->child(i)->text(0);
        return out;
    };
    ui.AnswerDialog([&](QDialog& d) {
        before = listTemplates(d);
        QSignalSpy finished(&d, &QDialog::finished);
        // Both answers are queued before the click on "Drucken", as that click runs through the
        // message and the download window before it returns.
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Formulardownload nicht möglich"))
            .AnswerDialog([&](QDialog& download) {
                EXPECT_EQ(download.objectName(), "TfrmDownloadFormulare");
                // What the collection would have installed.
                WriteForms(QStringLiteral("Schuelerlisten"), {QStringLiteral("Zeugnisliste.kxr")});
                return int(QDialog::Accepted);
            });
        Select(d, QStringLiteral("Neue Formulare installieren..."));
        Button(d, "btPrint").click();
        // Read directly after the install click; the later print closes the dialog too and would
        // make the count meaningless.
        closedByInstall = finished.count() > 0;
        after = listTemplates(d);
        // With a template in the folder the install entry is gone, and with it the selection, so a
        // new choice is needed before printing.
        EXPECT_FALSE(Button(d, "btPrint").isEnabled()) << "the chosen entry went with the refresh";
        // The new template is printed from the same dialog.
        Select(d, QStringLiteral("Zeugnisliste"));
        Button(d, "btPrint").click();
        return d.result();
    });
    EXPECT_TRUE(Run("btDrucken"));
    EXPECT_EQ(before, QStringList({"Neue Formulare installieren..."}));
    EXPECT_FALSE(closedByInstall);
    EXPECT_EQ(after, QStringList({"Zeugnisliste"}));
    // A single entry: choosing the install entry opened the download but called no print routine.
    EXPECT_EQ(ran, QStringList({"template [Zeugnisliste.kxr] [] 1"}));
}

TEST_F(PrintChooserTest, TheAdministratorGateKeepsTheDownloadClosed) {
    // A stored password together with a cleared entered one is the state in which the download
    // button has to ask.
    kx::QVProg->AdminPassword = kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);
    kx::QVProg->EnteredAdminPassword.clear();
    ui.AnswerDialog([&](QDialog& d) {
        ui.CancelPassword(QStringLiteral("Administratorkennwort")).AnswerTaskDialog(kx::mrOk);
        Button(d, "btDownloadFormulare").click();
        // The one dialog counted is the chooser itself; an opened download window would make it
        // two.
        EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Dialog).size(), 1u) << "no download window";
        Button(d, "btnClose").click();
        return d.result();
    });
    EXPECT_TRUE(Run("btDrucken"));
}

// Every entry of the chooser wears a picture and sits indented under its
// group (the statistics as the lists do), and every caption shows whole:
// with all groups open the tree needs no sideways scrolling and cuts no
// caption ("Geburtstagskalender", the long list names).
TEST_F(PrintChooserTest, EveryEntryHasAPictureAndShowsItsWholeCaption) {
    ui.AnswerDialog([&](QDialog& d) {
        QTreeWidget& tree = Tree(d);
        d.show();
        // Showing, expanding and processing events must come before measuring, since
        // visualItemRect gives an empty rectangle for items hidden in a collapsed group.
        tree.expandAll();
        QApplication::processEvents();
        // The indent of an entry in a list group serves as the measure for the entries under
        // "Statistik".
        const int listIndent = tree.visualItemRect(Select(d, QStringLiteral("Schülerliste nach Namen"))).x();
        int statistics = 0;
        for (QTreeWidgetItem* node : Chooser(d).Nodes()) {
            SCOPED_TRACE(node->text(0).toStdString());
            EXPECT_FALSE(node->icon(0).pixmap(16, 16).isNull());
            // Top-level nodes have no parent, so that is tested before the parent's caption is
            // read.
            if (node->parent() != nullptr && node->parent()->text(0) == QLatin1String("Statistik")) {
                ++statistics;
                EXPECT_EQ(tree.visualItemRect(node).x(), listIndent);
                EXPECT_GT(listIndent, tree.visualItemRect(node->parent()).x());
            }
            // The caption's text fits the column and the column the tree.
            const QRect rect = tree.visualItemRect(node);
            // Adds the left edge of the item, the icon and the text width: an item at 40 with a 16
            // wide icon and 200 of text needs a column of at least 256.
            EXPECT_LE(rect.x() + tree.iconSize().width() + tree.fontMetrics().horizontalAdvance(node->text(0)),
                      tree.header()->sectionSize(0));
        }
        // Proves that the indent checks ran for all nine entries; if the group's caption changed,
        // the branch would be skipped without a failure.
        EXPECT_EQ(statistics, 9);
        // The captions fit the column and the column fits the visible area, so together with a
        // scroll range of 0 no caption reaches beyond the edge.
        EXPECT_LE(tree.header()->sectionSize(0), tree.viewport()->width());
        EXPECT_EQ(tree.horizontalScrollBar()->maximum(), 0);
        EXPECT_NE(tree.textElideMode(), Qt::ElideMiddle);
        Button(d, "btnClose").click();
        return d.result();
    });
    EXPECT_TRUE(Run("btDrucken"));
}

}  // namespace
