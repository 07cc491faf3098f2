/*
 * Binds the controls of the pupil dialog to the current record of tbDaten and keeps captions,
 * tabs, lists and navigator in step with it. The table kBindings pairs controls with columns; the
 * data source reports changes, which end in ShowRecord (labels plus the list of the open tab) or
 * in ShowLabels alone. Saving by button, F9 or closing runs through PostRecord, which asks about
 * doubtful dates first, while the pickers and the photo commands post themselves. Prepare must run
 * before the dialog is shown, because the drop-downs are filled there and the record's own values
 * added afterwards.
 */
#include "records/editor/frm_datenblatt.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <utility>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/helpers/file_helpers.h"
#include "core/domain/laufbahn.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/letter_services.h"
#include "core/seams/seam_calls.h"
#include "core/helpers/text_helpers.h"
#include "platform/qtbridge/data_binder.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/user_interface.h"
#include "records/editor/datenblatt_photo.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/main_command_table.h"
#include "records/editor/record_side_views.h"
#include "ui_frm_datenblatt.h"

namespace kx {

using kxplatform::TDataSetState;

namespace {

const QString kCaption = QStringLiteral(" Datenblatt Schüler");
const QString kReadOnlySuffix = QStringLiteral("  (schreibgeschützt)");
const QString kSaveQuestion = QStringLiteral("Möchten Sie die geänderten Daten speichern?");
// The pickers treat this answer like an unchanged one: the record is neither put into edit nor
// posted.
const QString kEmptyAnswer = QStringLiteral("{EMPTY}");
const QString kPhotoFilter = QStringLiteral("JPEG-Grafikdatei (*.jpg)");

// Every bound control and its column (Windows-1252 bytes).
struct Binding {
    // Object name of the widget in the form. BindControls looks it up at run time, so renaming a
    // widget in the form without changing it here leaves that column unbound, with no message.
    const char* control;
    const char* field;
};
// Column names are Windows-1252 bytes, hence the escapes for umlauts. "R\xFC" "ckstellung" is
// split in two because a hex escape takes every hex digit that follows: unsplit, the c would
// become part of the number. "Fahrsch\xFCler" needs no split, since l is not a hex digit.
const Binding kBindings[] = {
    // Hauptdaten
    {"dbName", "Name"}, {"dbVorname", "Vorname"}, {"dbGeburtsdatum", "Geburtsdatum"},
    {"dbGeburtsort", "Geburtsort"}, {"dbGeschlecht", "Geschlecht"}, {"dbStaat", "Staat"}, {"dbStaat2", "Staat2"},
    {"dbBekenntnis", "Religion"}, {"dbAussiedler", "Aussiedler"}, {"dbStrasse", "Strasse"}, {"dbPLZ", "PLZ"},
    {"dbOrt", "Ort"}, {"dbOrtsteil", "Ortsteil"}, {"dbTelefon1", "Telefon1"}, {"dbTelefon2", "Telefon2"},
    {"dbTelefon3", "Telefon3"}, {"dbFax", "Fax"}, {"dbEmail", "EMail"}, {"dbSchulform", "Schulform"},
    {"dbKlasse", "Klasse"}, {"dbStufe", "Stufe"}, {"dbBild", "Bild"},
    // Zusatzdaten
    {"dbHausarzt", "Arzt"}, {"dbKrankenkasse", "Krankenkasse"}, {"dbNotfall", "Notfallhinweis"},
    {"dbBemerkung", "Bemerkung"}, {"dbF1", "F1"}, {"dbF2", "F2"}, {"dbF3", "F3"}, {"lbZF4", "F4"}, {"lbZF5", "F5"},
    {"lbZF6", "F6"}, {"dbFahrschueler", "Fahrsch\xFCler"}, {"dbLinie", "Linie"}, {"dbHaltestelle", "Haltestelle"},
    {"dbNichtschwimmer", "Nichtschwimmer"}, {"DBSchulessen", "Schulessen"}, {"DBGanztagsschule", "Ganztagsschule"},
    {"dbLMATeilnahme", "LMATeilnahme"}, {"dbLMAPaket", "LMAPaket"}, {"dbLMAZahlung", "LMAZahlung"},
    {"dbLMAEntgelt", "LMAEntgelt"}, {"dbLMABezahlt", "LMABezahlt"}, {"dbInklusion", "MIK"}, {"dbHochbegabt", "MHBG"},
    // Erziehungsberechtigte
    {"fsDBCheckBox1", "MVJ"}, {"dbEB1Art", "EB1Art"}, {"dbEB1Anrede", "EB1Anrede"}, {"dbEB1Name", "EB1Name"},
    {"dbEB1Vorname", "EB1Vorname"}, {"dbEB1Strasse", "EB1Strasse"}, {"dbEB1Ort", "EB1Ort"},
    {"dbEB1Telefon", "EB1Telefon"}, {"dbEB1Telefon2", "EB1Telefon2"}, {"dbEB1Fax", "EB1Fax"},
    {"dbEB1EMail", "EB1EMail"}, {"dbEB2Art", "EB2Art"}, {"dbEB2Anrede", "EB2Anrede"}, {"dbEB2Name", "EB2Name"},
    {"dbEB2Vorname", "EB2Vorname"}, {"dbEB2Strasse", "EB2Strasse"}, {"dbEB2Ort", "EB2Ort"},
    {"dbEB2Telefon", "EB2Telefon"}, {"dbEB2Telefon2", "EB2Telefon2"}, {"dbEB2Fax", "EB2Fax"},
    {"dbEB2EMail", "EB2EMail"},
    // Laufbahn
    {"dbKindergarten", "Kindergarten"}, {"dbVorklasse", "Vorklasse"}, {"dbRueckstellung", "R\xFC" "ckstellung"},
    {"dbWiederholungen", "Wiederholungen"}, {"dbEinschuldatum", "Einschuldatum"},
    {"dbEinschulSchule", "Einschulschule"}, {"dbZugangdatum", "Zugangdatum"}, {"dbZugangStufe", "ZugangStufe"},
    {"dbZugangSchule", "Zugangschule"}, {"dbAbgangDatum", "Abgangdatum"}, {"dbAbgangStufe", "AbgangStufe"},
    {"dbAbgangschule", "Abgangschule"}, {"dbSchulempfehlung", "Schulempfehlung"}, {"dbSLETR", "SLE_TR"},
    {"dbSLEEW", "SLE_EW"}, {"dbSLEAM", "SLE_AM"}, {"dbAbschluss", "Abschluss"}, {"dbBerufswunsch", "Berufswunsch"},
    // Unterricht
    {"dbBeurlaubt", "Beurlaubt"}, {"dbNV", "NV"}, {"dbBetreuungsgruppe", "Betreuungsgruppe"},
    {"dbKlassenlehrer", "Klassenlehrer"}, {"dbRelikurs", "Relikurs"}, {"dbFremdsprachen", "Fremdsprachen"},
    {"dbPF", "PF"}, {"dbWPF", "WPF"}, {"dbWF", "WF"}, {"dbFOE", "FUnterricht"}, {"dbAG", "AG"},
    {"dbGanztagsangebote", "Ganztagsangebote"}, {"dbMuttersprache", "Muttersprache"}, {"dbAufoe", "AuF\xF6"},
    {"dbFoerderbeginn", "F\xF6rderbeginn"}, {"dbKursDE", "KursDE"}, {"dbKursMA", "KursMA"},
    {"dbKursFS1", "KursFS1"}, {"dbKursFS2", "KursFS2"}, {"dbKursNW", "KursNW"}, {"dbProfil", "Profil1"},
};

// The drop-downs that keep a typed value for the rest of the session.
const char* const kGrowingLists[] = {"dbSchulform", "dbKlasse",        "dbAbschluss",   "dbLinie",
                                     "dbHaltestelle", "dbBetreuungsgruppe", "dbKlassenlehrer", "dbAbgangschule",
                                     "dbHausarzt",  "dbKrankenkasse"};

// The code pickers of "Unterricht".
struct CodePicker {
    // Object name of the tool button; it is also the key by which CodePickerClick finds the row
    // again.
    const char* button;
    const char* field;
    // Name of the settings list offered for choice; not a column name.
    const char* category;
    // Handed to SelectFromList as its last argument; btHS is the one row here that passes false.
    bool multiple;
};
// The button for the nationality is missing here on purpose of the data: its answer goes into two
// columns, so it has a handler of its own, btStaatClick.
const CodePicker kCodePickers[] = {
    {"btPF", "PF", "FACH-PF", true},       {"btWPF", "WPF", "FACH-WPF", true},
    {"btWF", "WF", "FACH-WF", true},       {"btFU", "FUnterricht", "FACH-FU", true},
    {"btHS", "Muttersprache", "FACH-HS", false}, {"btFS", "Fremdsprachen", "FACH-FS", true},
    {"btAG", "AG", "FACH-AG", true},       {"btGanztagsangebote", "Ganztagsangebote", "FACH-GTA", true},
};

// The pickers hidden with a read-only database.
const char* const kReadOnlyHiddenPickers[] = {"btStaat", "btHS", "btPF", "btWPF", "btWF", "btAG", "btFU"};

// Title of the message boxes of this window.
QString ProductName(const TdmData& dm) { return dm.Prog().ProductName; }

// A combo's entries replaced without the binder seeing a user's edit; the
// shown text is kept.
void SetItems(QComboBox* combo, const QStringList& items) {
    // Callers may pass a combo that was not found; nothing happens then.
    if (combo == nullptr) return;
    const QSignalBlocker block(combo);
    // Must be read before clear(), which empties the shown text. Adding entries to an empty combo
    // also selects the first one, so the text has to be put back afterwards even in an editable
    // combo.
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(items);
    if (combo->isEditable()) {
        combo->setEditText(text);
    } else {
        // A text that is not among the new entries gives index -1, and the list shows nothing. For
        // the lists in kGrowingLists, AddFieldValuesToLists later adds the missing value and
        // selects it.
        combo->setCurrentIndex(combo->findText(text));
    }
}

// A settings list with an empty first entry (so that a value can be
// cleared).
QStringList SettingsList(const QString& category) {
    QStringList list;
    // A list that cannot be loaded is treated as empty, so the editor still opens; entries read
    // before the failure are dropped as well.
    try {
        QVOptions().LoadListNames(list, category, QString());
    } catch (const std::exception&) {
        list.clear();
    }
    return list;
}

// Looks only at the two bytes that begin every JPEG stream, FF D8. The casts matter: where char is
// signed, the byte FF is -1 and would not compare equal to 0xFF. Three bytes are the least that is
// accepted.
bool IsJpeg(const std::string& bytes) {
    return bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------------------

TfrmDatenblatt::TfrmDatenblatt(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDatenblatt>()), dm_(dm) {
    // Comes first: the widgets behind ui_ exist only after this call.
    ui_->setupUi(this);
    // The form pages scroll where the screen is too low for them.
    for (QWidget* page : {ui_->tabHauptdaten, ui_->tabZusatzdaten, ui_->tabEB, ui_->tabLaufbahn,
                          ui_->tabUnterricht})
        MakeScrollable(*page);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setAcceptDrops(true);
    resize(768 + 16, 583 + 16);

    // Captions of the extra fields.
    const QStringList& extra = ProgramWide().ExtraFieldCaptions;
    QLabel* const extraLabels[] = {ui_->lbZF1, ui_->lbZF2, ui_->lbZF3};
    QCheckBox* const extraChecks[] = {ui_->lbZF4, ui_->lbZF5, ui_->lbZF6};
    for (int i = 0; i < 3; ++i) {
        // The caption list may be shorter than six; a missing entry leaves the form's own text.
        // Entries 0 to 2 go to the labels, 3 to 5 to the check boxes: with four captions the three
        // labels and the first check box are renamed.
        if (i < extra.size()) extraLabels[i]->setText(extra.at(i));
        if (i + 3 < extra.size()) extraChecks[i]->setText(extra.at(i + 3));
    }

    // The career table.
    QTableWidget* career = ui_->sgLaufbahn;
    const int widths[] = {78, 51, 47, 62, 303};
    for (int c = 0; c < 5; ++c) career->setColumnWidth(c, widths[c]);
    career->verticalHeader()->setVisible(false);

    // The navigator's buttons show its actions.
    QToolButton* const navButtons[] = {ui_->nbPrior, ui_->nbNext, ui_->nbInsert,
                                       ui_->nbDelete, ui_->nbPost, ui_->nbCancel};
    QAction* const navActions[] = {ui_->actPrior, ui_->actNext, ui_->actInsert,
                                   ui_->actDelete, ui_->actPost, ui_->actCancel};
    // A button takes text, icon and enabled state from its action, so UpdateNavigator has to
    // switch only the actions. Both arrays must keep the same order.
    for (int i = 0; i < 6; ++i) navButtons[i]->setDefaultAction(navActions[i]);

    // By default an editable combo adds the typed text to its entries on Enter. Here entries grow
    // through AddFieldValuesToLists, from the value held by the record.
    for (QComboBox* combo : findChildren<QComboBox*>())
        if (combo->isEditable()) combo->setInsertPolicy(QComboBox::NoInsert);
    // lineEdit() is null for a combo that is not editable, so this one must stay editable in the
    // form.
    ui_->dbBetreuungsgruppe->lineEdit()->setMaxLength(4);

    // The table is attached before the binder is built on the data source. The two event handlers
    // follow only after tabs and menus exist, so no event draws a half-built window; the first
    // drawing is the explicit ShowRecord at the end.
    dsDaten.SetDataSet(&dm_.tbDaten);
    BindControls();
    MakeListTabs();
    BuildPhotoMenus();
    ConnectControls();

    // No field means that the record as a whole changed, for example by moving to another pupil,
    // and the list of the open tab is loaded again. A change of one field redraws the labels only,
    // which spares a reload for every edited value.
    dsDaten.OnDataChange = [this](kxplatform::TDataSource&, kxplatform::TField* field) {
        if (field == nullptr) {
            ShowRecord();
        } else {
            ShowLabels();
        }
    };
    dsDaten.OnStateChange = [this](kxplatform::TDataSource&) { StateChanged(); };

    // The window sees the keys of every control first (not those of its
    // menus and drop-down lists, which are windows of their own).
    installEventFilter(this);
    // Runs after MakeListTabs, so the list tabs' widgets inside this window are covered too. A
    // widget created later does not get the filter, and F-keys pressed in it would not pass
    // through HandleKey by this way.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->window() == this) w->installEventFilter(this);

    ui_->pcDaten->setCurrentWidget(ui_->tabHauptdaten);
    // Called directly because the tab widget signals only a real change: if the first page is
    // already the current one, the buttons and the width of the navigator would stay unset.
    TabChanged(ui_->pcDaten->currentIndex());
    ShowRecord();
}

TfrmDatenblatt::~TfrmDatenblatt() {
    // The binder and the data source leave the table before the controls go.
    binder_.reset();
    // The handlers go before the table is detached. Otherwise the detaching could call
    // StateChanged or ShowRecord in a window that is being torn down.
    dsDaten.OnDataChange = nullptr;
    dsDaten.OnStateChange = nullptr;
    dsDaten.SetDataSet(nullptr);
}

void TfrmDatenblatt::BindControls() {
    binder_ = std::make_unique<kxplatform::TDataBinder>(dsDaten);
    // The record holds Windows-1252 bytes, the widgets Unicode text; the binder converts in both
    // directions with this pair.
    binder_->SetTextCodec([](const std::string& bytes) { return Cp1252ToQString(bytes); },
                          [](const QString& text) { return QStringToCp1252(text); });
    // Messages get a decoder separate from the one for column values, so the two must not be
    // exchanged.
    binder_->SetMessageDecoder([](const std::string& bytes) { return MessageBytesToQString(bytes); });
    binder_->OnTextReplaced = [this](QWidget* control, const QString& typed, const QString&) {
        // Characters the school's tables cannot hold: the widget shows their
        // replacements; the user is told which.
        Cp1252Report report;
        // The conversion is repeated on the typed text just for its report, which lists the
        // characters that have no Windows-1252 form; the converted bytes are not used.
        QStringToCp1252(typed, &report);
        if (report.Clean()) return;
        Ui().MessageBox(QStringLiteral("Diese Zeichen können nicht gespeichert werden und wurden ersetzt:\r\r") +
                            report.Describe(),
                        ProductName(dm_), UiIcon::Information);
        FocusControl(control);
    };
    binder_->OnError = [this](QWidget* control, const QString& message) {
        // A refused edit (the table still browses) was explained by the
        // pupil table's events; a value the field refused is told here, and
        // the user is taken back to the field (the record stays in edit).
        if (!Editing()) return;
        Ui().MessageBox(message, ProductName(dm_), UiIcon::Error);
        FocusControl(control);
    };
    // Binding is by name, and a pair whose widget is not found is skipped. The list tabs are not
    // bound here; they load their own rows.
    for (const Binding& b : kBindings) {
        auto* control = findChild<QWidget*>(QString::fromLatin1(b.control));
        if (control != nullptr) binder_->Bind(control, b.field);
    }
}

// Used to lead the user back to a refused input. The page holding the control is raised first, as
// the control may lie on a tab that is not shown. A control outside the tabs just gets the focus.
void TfrmDatenblatt::FocusControl(QWidget* control) {
    if (control == nullptr) return;
    for (int i = 0; i < ui_->pcDaten->count(); ++i) {
        QWidget* page = ui_->pcDaten->widget(i);
        if (page != nullptr && page->isAncestorOf(control)) ui_->pcDaten->setCurrentIndex(i);
    }
    control->setFocus(Qt::OtherFocusReason);
    // The whole text is selected so that typing replaces it. This holds for plain line edits;
    // other controls only receive the focus.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

void TfrmDatenblatt::MakeListTabs() {
    // Connects a tab object with its page. A tab that was not made is passed over. The layout is
    // created only if the tab brings a separate widget and the page has no layout yet; a tab that
    // built itself directly on the page keeps what it has.
    auto place = [this](std::unique_ptr<PupilListTab>& tab, QWidget* page) {
        if (!tab) return;
        QWidget* widget = tab->Widget();
        if (widget != nullptr && widget != page && page->layout() == nullptr) {
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(widget);
        }
        // The tabs reach the editor through these two callbacks: after changing the record they
        // have it drawn again, and before an action of their own they can have pending input saved
        // or discarded. The callbacks hold this window's pointer and must not outlive it.
        tab->RecordChanged = [this] { ShowRecord(); };
        tab->AskSaveChanges = [this] { return AskSaveChanges(); };
    };
    // The factory may be unset; then the pointer stays null and its page stays without a list. For
    // that reason each later use of the two tab pointers checks them first.
    if (SideViews().MakeAbsencesTab) absencesTab_ = SideViews().MakeAbsencesTab(dm_, ui_->tabFehlzeiten);
    place(absencesTab_, ui_->tabFehlzeiten);
    if (SideViews().MakePupilFileTab) pupilFileTab_ = SideViews().MakePupilFileTab(dm_, ui_->tabAkte);
    place(pupilFileTab_, ui_->tabAkte);
}

// Builds two menus for the photo: the one for the left button, with insert, delete and save, and a
// shorter one for the right button without insert. eventFilter opens them.
void TfrmDatenblatt::BuildPhotoMenus() {
    photoMenu_ = new QMenu(this);
    photoMenu_->setObjectName(QStringLiteral("pmBild"));
    QAction* insert = photoMenu_->addAction(QStringLiteral("Bild &einfügen"));
    insert->setObjectName(QStringLiteral("mnuBildEinfuegen"));
    QAction* remove = photoMenu_->addAction(QStringLiteral("Bild &löschen"));
    remove->setObjectName(QStringLiteral("mnuBildLoeschen"));
    QAction* save = photoMenu_->addAction(QStringLiteral("Bild &speichern unter..."));
    save->setObjectName(QStringLiteral("mnuBildSpeichern"));
    photoMenu_->addSeparator();
    // A line of advice shown as a menu entry; it is connected to nothing, so choosing it only
    // closes the menu.
    QAction* hint = photoMenu_->addAction(QStringLiteral("-->  Grafikdatei per &Drag and Drop in das Bildfeld ziehen"));
    hint->setObjectName(QStringLiteral("mnuBildHinweis"));
    connect(insert, &QAction::triggered, this, [this] { mnuBildEinfuegenClick(); });
    connect(remove, &QAction::triggered, this, [this] { mnuBildLoeschenClick(); });
    connect(save, &QAction::triggered, this, [this] { mnuBildSpeichernClick(); });

    photoContextMenu_ = new QMenu(this);
    photoContextMenu_->setObjectName(QStringLiteral("pmBildRechts"));
    QAction* remove2 = photoContextMenu_->addAction(QStringLiteral("Bild &löschen"));
    QAction* save2 = photoContextMenu_->addAction(QStringLiteral("Bild &speichern unter..."));
    connect(remove2, &QAction::triggered, this, [this] { mnuBildLoeschenClick(); });
    connect(save2, &QAction::triggered, this, [this] { mnuBildSpeichernClick(); });
}

void TfrmDatenblatt::ConnectControls() {
    connect(ui_->actPrior, &QAction::triggered, this, [this] { NavPriorClick(); });
    connect(ui_->actNext, &QAction::triggered, this, [this] { NavNextClick(); });
    connect(ui_->actInsert, &QAction::triggered, this, [this] { NavInsertClick(); });
    connect(ui_->actDelete, &QAction::triggered, this, [this] { NavDeleteClick(); });
    connect(ui_->actPost, &QAction::triggered, this, [this] { NavPostClick(); });
    connect(ui_->actCancel, &QAction::triggered, this, [this] { NavCancelClick(); });
    connect(ui_->btSuchen, &QPushButton::clicked, this, [this] { btSuchenClick(); });
    // Goes through this class's done(), so closing by the button asks about unsaved changes like
    // the other ways out.
    connect(ui_->btSchliessen, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ui_->btStaat, &QToolButton::clicked, this, [this] { btStaatClick(); });
    // A new pupil's grade and school form follow the class chosen for her
    // at once (after the binder has written the class).
    connect(ui_->dbKlasse, &QComboBox::currentTextChanged, this, [this] {
        try {
            dm_.FollowClassOfNewRecord();
        } catch (const std::exception&) {
            // Defaults only: the record is saved with what it holds.
        }
    });
    for (const CodePicker& p : kCodePickers) {
        // The name is captured by value because the lambda lives on after the loop;
        // CodePickerClick uses it to find the row of kCodePickers again.
        const QString name = QString::fromLatin1(p.button);
        if (auto* button = findChild<QToolButton*>(name))
            connect(button, &QToolButton::clicked, this, [this, name] { CodePickerClick(name); });
    }
    connect(ui_->btAnschrift, &QPushButton::clicked, this, [this] { btAnschriftClick(); });
    connect(ui_->btEmail, &QToolButton::clicked, this, [this] { btEmailClick(); });
    connect(ui_->btLaufbahn, &QPushButton::clicked, this, [this] { btLaufbahnClick(); });
    // Same handler as the button: it reads the grid's current row, not the cell reported by the
    // signal.
    connect(ui_->sgLaufbahn, &QTableWidget::cellDoubleClicked, this, [this] { btLaufbahnClick(); });
    connect(ui_->btSchulempfehlung, &QPushButton::clicked, this, [this] { btSchulempfehlungClick(); });
    connect(ui_->pcDaten, &QTabWidget::currentChanged, this, [this](int index) { TabChanged(index); });
}

// ---- Execute ------------------------------------------------------------------------------------------

bool TfrmDatenblatt::Execute(bool insertNew) {
    // Must come before InsertRecord: the refresh in Prepare is done only while the table browses,
    // and after Append it no longer does. The return value is true however the dialog was closed,
    // so it does not tell whether anything was saved.
    Prepare();
    if (insertNew) InsertRecord();
    Ui().ExecDialog(*this);
    return true;
}

void TfrmDatenblatt::Prepare() {
    // 1.
    HourglassCursor hourglass;
    // The absences tab gets its period from today's date before ShowRecord can load it.
    if (absencesTab_) absencesTab_->SetPeriodForDay(CurrentClock().Today());
    // 2.
    const bool writable = !ReadOnlyDatabase();
    ui_->btAnschrift->setEnabled(writable);
    // Searched by name inside the page, because the button, if there is one, belongs to the tab's
    // own widgets and not to ui_.
    if (auto* add = ui_->tabFehlzeiten->findChild<QAbstractButton*>(QStringLiteral("btFehltage")))
        add->setEnabled(writable);
    // 3. - 4.
    FillLists();
    // 5.
    if (dm_.tbDaten.Active() && dm_.tbDaten.State() == TDataSetState::dsBrowse) {
        // Refreshed only while browsing, so input of a running edit or insert is left alone.
        try {
            dm_.tbDaten.Refresh();
        } catch (const std::exception&) {
            // The table shows what it had; the editor still opens.
        }
    }
    // Has to follow both FillLists, which replaces the entries and would drop added values, and
    // the refresh, which may change the values. ShowRecord comes last because the grade box can
    // only select an entry that exists.
    AddFieldValuesToLists();
    ShowRecord();
}

// Replaces the entries of the drop-downs, partly from the settings lists, partly from the value
// lists already in memory. Values that AddFieldValuesToLists added before are lost here, so that
// method must be called again afterwards.
void TfrmDatenblatt::FillLists() {
    SetItems(ui_->dbSchulform, SettingsList(QStringLiteral("SCHULFORM")));
    SetItems(ui_->dbAbschluss, SettingsList(QStringLiteral("ABSCHLUSS")));
    SetItems(ui_->dbBekenntnis, SettingsList(QStringLiteral("RELIGION")));
    SetItems(ui_->dbRelikurs, SettingsList(QStringLiteral("FACH-RE")));
    const QStringList courses = SettingsList(QStringLiteral("KURS"));
    // The five course boxes share one list, which is therefore loaded once.
    for (QComboBox* c : {ui_->dbKursDE, ui_->dbKursMA, ui_->dbKursFS1, ui_->dbKursFS2, ui_->dbKursNW})
        SetItems(c, courses);
    SetItems(ui_->dbProfil, SettingsList(QStringLiteral("PROFIL")));
    SetItems(ui_->dbKlassenlehrer, SettingsList(QStringLiteral("LEHRER")));
    SetItems(ui_->dbKlasse, KlassenList);
    SetItems(ui_->dbLinie, LinienList);
    SetItems(ui_->dbHaltestelle, HaltestellenList);
    SetItems(ui_->dbBetreuungsgruppe, BetreuungsgruppenList);
    SetItems(ui_->dbAbgangschule, AbgangschulenList);
    SetItems(ui_->dbKrankenkasse, KrankenkassenList);
    SetItems(ui_->dbHausarzt, AerzteList);

    QString group;
    // Grade 0 is offered in any case and is the only entry without school data. With a school
    // range of 5 to 10 the box holds 0, 5, 6, 7, 8, 9 and 10.
    QStringList grades = {QStringLiteral("0")};
    try {
        TQVSchule& school = QVSchule();
        group = school.Gruppenbezeichnung;
        // A stored range beyond the possible grades (a legacy file, a damaged
        // setting) is clamped and named once; it is saved so with the school.
        const int storedVon = school.StufeVon, storedBis = school.StufeBis;
        if (school.ClampGradeRange())
            Ui().MessageBox(QStringLiteral("Der gespeicherte Stufenbereich der Schule (%1 bis %2) liegt außerhalb "
                                           "der möglichen Stufen %3 bis %4 und wurde auf %5 bis %6 begrenzt.\n\n"
                                           "Bitte prüfen Sie die Stufen in den Stammdaten der Schule.")
                                .arg(storedVon)
                                .arg(storedBis)
                                .arg(TQVSchule::kLowestGrade)
                                .arg(TQVSchule::kHighestGrade)
                                .arg(school.StufeVon)
                                .arg(school.StufeBis),
                            dm_.Prog().ProductName, UiIcon::Warning);
        for (int g = school.StufeVon; g <= school.StufeBis; ++g) grades << QString::number(g);
    } catch (const std::logic_error&) {
        // No school data: the label and the grade list keep their defaults.
    }
    // An empty designation keeps the label text of the form.
    if (!group.isEmpty()) ui_->lbKlasse->setText(group);
    SetItems(ui_->dbStufe, grades);
}

// ---- ShowRecord ---------------------------------------------------------------------------------------

bool TfrmDatenblatt::Editing() const {
    // Both states mean unsaved input: dsEdit for a stored pupil, dsInsert for one not yet stored.
    // Saving, asking and the navigator all depend on this one test.
    const TDataSetState s = dm_.tbDaten.State();
    return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}

bool TfrmDatenblatt::ReadOnlyDatabase() const { return dm_.Prog().ReadOnly; }

bool TfrmDatenblatt::IsCurrentTab(const QWidget* page) const { return ui_->pcDaten->currentWidget() == page; }

// Turns the stored status code into the text shown. A code not listed here, or an empty one, is
// shown as it is.
QString PupilStatusText(const QString& status) {
    if (status == u".") return QStringLiteral("an der Schule");
    if (status == u"AB") return QStringLiteral("abgegangen (AB)");
    if (status == u"ZU") return QStringLiteral("künftiger Zugang (ZU)");
    return status;
}

// Column as text for display. A closed table or an unknown column gives an empty text, so a
// misspelt name shows up as a blank label and not as an error.
QString TfrmDatenblatt::FieldText(const char* field) const {
    if (!dm_.tbDaten.Active()) return {};
    const kxplatform::TField* f = dm_.tbDaten.FindField(field);
    return f != nullptr ? Cp1252ToQString(f->AsString()) : QString();
}

// Draws the labels and then loads the list of the visible tab only; the other lists follow when
// their tab is opened, through TabChanged. The flag showing_ is set while ShowLabels works, so a
// call that comes back from one of its own widget changes ends here.
void TfrmDatenblatt::ShowRecord() {
    if (showing_) return;
    ShowLabels();
    // 9. The list of the active tab.
    kxdb::TKXDBTable& t = dm_.tbDaten;
    // 0 stands for no stored pupil: the table is closed, or the record is new and not yet stored.
    // The list tabs are loaded with this number.
    const int id = t.Active() && t.State() != TDataSetState::dsInsert ? t.FieldByName("ID").AsInteger() : 0;
    if (IsCurrentTab(ui_->tabLaufbahn)) {
        LoadCareer();
    } else if (IsCurrentTab(ui_->tabAkte)) {
        if (pupilFileTab_) pupilFileTab_->Load(id);
    } else if (IsCurrentTab(ui_->tabFehlzeiten)) {
        if (absencesTab_) absencesTab_->Load(id);
    }
}

// Refreshes what is not written by the binder: caption, header, read-only texts, visible tabs and
// enabled state. It loads no list, so it is cheap enough to run on each change of a field.
void TfrmDatenblatt::ShowLabels() {
    if (showing_) return;
    showing_ = true;
    // Resets the flag on leaving the method, also when a field access throws. Without that, one
    // failure would leave showing_ set and the window would never be drawn again.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{showing_};
    kxdb::TKXDBTable& t = dm_.tbDaten;
    const bool readOnly = ReadOnlyDatabase();
    const bool active = t.Active();
    // 1.
    setWindowTitle(readOnly ? kCaption + kReadOnlySuffix : kCaption);
    // 2. - 4.
    QTabWidget* tabs = ui_->pcDaten;
    QWidget* const sideTabs[] = {ui_->tabUnterricht, ui_->tabZusatzdaten, ui_->tabEB,
                                 ui_->tabFehlzeiten, ui_->tabLaufbahn,    ui_->tabAkte};
    if (active && t.State() == TDataSetState::dsInsert) {
        ui_->lbName->setText(QStringLiteral("** Neuer Schüler **"));
        ui_->lbSNR->clear();
        // The main page is selected before the others are hidden; if the current page were hidden
        // first, the tab widget would choose another page itself and signal that change.
        tabs->setCurrentWidget(ui_->tabHauptdaten);
        for (QWidget* page : sideTabs) tabs->setTabVisible(tabs->indexOf(page), false);
        // Searching would leave the unfinished record. F7 is blocked by the same switch, since
        // btSuchenClick tests whether the button is enabled.
        ui_->btSuchen->setEnabled(false);
    } else {
        // An empty name outside of insert mode, as with a table without records, shows the text
        // with three asterisks; the insert branch above shows two.
        const QString name = FieldText("NameVorname");
        ui_->lbName->setText(name.isEmpty() ? QStringLiteral("*** Neuer Schüler ***")
                                            : QStringLiteral(" ") + name + QStringLiteral("     Klasse ") +
                                                  FieldText("Klasse"));
        for (QWidget* page : sideTabs) tabs->setTabVisible(tabs->indexOf(page), true);
        ui_->btSuchen->setEnabled(true);
        ui_->lbSNR->setText(active && !t.IsEmpty() ? FieldText("ID") : QString());
    }
    // 5. Blue for boys, a calm red for girls that white text reads well on.
    QPalette palette = ui_->pnTop->palette();
    // Only "M" gives the blue; any other value, an empty one included, gives the red.
    palette.setColor(QPalette::Window,
                     FieldText("Geschlecht") == u"M" ? QColor(0, 128, 192) : QColor(178, 58, 78));
    palette.setColor(QPalette::WindowText, Qt::white);
    ui_->pnTop->setPalette(palette);
    // 6. The read-only texts; the leaving date only when there is one.
    const bool left = active && t.FieldByName("Abgangdatum").AsFloat() > 1;
    ui_->lbAbgangsdatum->setVisible(left);
    ui_->txtAbgangdatum->setVisible(left);
    ui_->txtStatus->setText(PupilStatusText(FieldText("Status")));
    ui_->txtZugangdatum->setText(FieldText("Zugangdatum"));
    ui_->txtAbgangdatum->setText(FieldText("Abgangdatum"));
    ui_->txtAlter->setText(FieldText("Alter"));
    ui_->txtSchulbesuchsjahr->setText(FieldText("Schulbesuchsjahr"));
    ui_->txtKlassenlehrer->setText(FieldText("Klassenlehrer"));
    ui_->lbReligion->setText(FieldText("Religion"));
    // 7.
    {
        // Brings the grade box in line with the record. If the grade is not among the entries, the
        // index is -1 and the box is left as it is. Signals are blocked so that the selection is
        // not taken for a user's edit, which would put the record into edit.
        const int index = ui_->dbStufe->findText(FieldText("Stufe"));
        if (index >= 0 && index != ui_->dbStufe->currentIndex()) {
            const QSignalBlocker block(ui_->dbStufe);
            ui_->dbStufe->setCurrentIndex(index);
        }
    }
    // 8.
    for (QWidget* page : {ui_->tabHauptdaten, ui_->tabZusatzdaten, ui_->tabLaufbahn, ui_->tabEB, ui_->tabUnterricht})
        page->setEnabled(!readOnly);
    // The pickers named in the list disappear when the database is read only and come back
    // otherwise; buttons not named there keep their visibility.
    for (const char* name : kReadOnlyHiddenPickers)
        if (auto* button = findChild<QToolButton*>(QString::fromLatin1(name))) button->setVisible(!readOnly);
    UpdateNavigator();
}

// Works on the actions, which pass their state on to the buttons. Insert and delete exclude post
// and cancel: outside of an edit only the first pair can be enabled, during an edit only the
// second. Closed and read-only tables disable all four, while moving stays possible in a read-only
// one.
void TfrmDatenblatt::UpdateNavigator() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    const bool active = t.Active();
    const bool editing = active && Editing();
    const bool canModify = active && !ReadOnlyDatabase() && t.CanModify();
    ui_->actPrior->setEnabled(active && !t.Bof());
    ui_->actNext->setEnabled(active && !t.Eof());
    ui_->actInsert->setEnabled(canModify && !editing);
    ui_->actDelete->setEnabled(canModify && !editing && !t.IsEmpty());
    ui_->actPost->setEnabled(canModify && editing);
    ui_->actCancel->setEnabled(canModify && editing);
}

void TfrmDatenblatt::TabChanged(int index) {
    QWidget* page = ui_->pcDaten->widget(index);
    const bool main = page == ui_->tabHauptdaten;
    // Previous and next stay visible on every page; the four buttons that change records belong to
    // the main page.
    for (QToolButton* b : {ui_->nbInsert, ui_->nbDelete, ui_->nbPost, ui_->nbCancel}) b->setVisible(main);
    // The width follows the number of visible buttons at 32 pixels each: 6 x 32 = 192 on the main
    // page, 2 x 32 = 64 elsewhere.
    ui_->dbNav->setFixedWidth(main ? 192 : 64);
    // Pages with a list are loaded only when they are opened, so a list may be out of date until
    // this call brings it to the current pupil.
    if (page == ui_->tabZusatzdaten || page == ui_->tabLaufbahn || page == ui_->tabAkte || page == ui_->tabFehlzeiten)
        ShowRecord();
}

void TfrmDatenblatt::StateChanged() {
    // The school was closed under the editor (its folder went away): there
    // is nothing left to edit.
    if (!dm_.tbDaten.Active() && isVisible()) {
        // Queued, so the dialog closes after the table has finished reporting its state change and
        // not in the middle of it. The base class is called directly: with a closed table there is
        // nothing to ask about or to save.
        QMetaObject::invokeMethod(this, [this] { QDialog::done(mrCancel); }, Qt::QueuedConnection);
        return;
    }
    AddFieldValuesToLists();
    ShowLabels();
}

// Adds the current record's value to a drop-down that lacks it, for instance a class typed in by
// hand. The entry stays until FillLists runs again.
void TfrmDatenblatt::AddFieldValuesToLists() {
    if (!dm_.tbDaten.Active()) return;
    for (const char* name : kGrowingLists) {
        auto* combo = findChild<QComboBox*>(QString::fromLatin1(name));
        if (combo == nullptr) continue;
        // The field's value: the typed text of a combo, the stored code of a
        // list (which shows nothing while its code is not an entry).
        QString text;
        // kGrowingLists holds control names only; the column is taken from kBindings. A control
        // without a binding yields an empty text and is passed over on the next line.
        for (const Binding& b : kBindings)
            if (qstrcmp(b.control, name) == 0) text = FieldText(b.field);
        if (text.isEmpty() || combo->findText(text) >= 0) continue;
        const QSignalBlocker block(combo);
        // The first entry added to an empty combo becomes the current one and changes its text, so
        // what the user sees is kept and put back. A list that is not editable selects the new
        // entry instead, as the stored code can be shown only now.
        const QString shown = combo->currentText();
        combo->addItem(text);
        if (combo->isEditable()) {
            combo->setEditText(shown);
        } else {
            combo->setCurrentIndex(combo->findText(text));
        }
    }
}

// ---- career ---------------------------------------------------------------------------------------------

void TfrmDatenblatt::LoadCareer() {
    QTableWidget* grid = ui_->sgLaufbahn;
    // Cleared before the test, so that the rows of the previous pupil do not remain when the table
    // is closed or empty.
    grid->setRowCount(0);
    if (!dm_.tbDaten.Active() || dm_.tbDaten.IsEmpty()) return;
    TSchullaufbahn career;
    // The whole career is stored in one column as a byte block and unpacked here; the grid only
    // shows it, one row for each entry.
    career.LoadFromBytes(dm_.tbDaten.FieldByName("Laufbahn").AsString());
    grid->setRowCount(career.Count());
    for (int i = 0; i < career.Count(); ++i) {
        const TSchullaufbahndaten& e = career.Item(i);
        // A school year is stored as its first calendar year: 2023 is shown as 2023/2024.
        // btLaufbahnClick reads the year back from the first four characters of this cell, so both
        // places must change together.
        const QString cells[] = {QString::number(e.Schuljahr) + QLatin1Char('/') + QString::number(e.Schuljahr + 1),
                                 e.Schulform, QString::number(e.Stufe), e.Klasse, e.Schule};
        for (int c = 0; c < 5; ++c) grid->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    // Selects a row so that the button btLaufbahn has an entry to open without a click into the
    // grid.
    if (career.Count() > 0) grid->selectRow(0);
}

void TfrmDatenblatt::btLaufbahnClick() {
    QTableWidget* grid = ui_->sgLaufbahn;
    const int row = grid->currentRow();
    // No row is current while the grid is empty.
    if (row < 0 || grid->item(row, 0) == nullptr) return;
    bool ok = false;
    // "2023/2024" gives 2023. Text that is no number, or a year up to 1899, opens nothing.
    const int year = grid->item(row, 0)->text().left(4).toInt(&ok);
    if (!ok || year <= 1899) return;
    // The window is reached through a function that may not be installed. Without it the call is
    // recorded and the user gets a notice, so the editor does not depend on that window being
    // there.
    if (SideViews().ShowCareerEntry) {
        SideViews().ShowCareerEntry(dm_, this, year);
    } else {
        RecordSeamCall(QStringLiteral("TfrmLaufbahndaten.Execute"), {QString::number(year)});
        ShowNotYetAvailable(QStringLiteral("Laufbahndaten"));
    }
    ShowRecord();
}

void TfrmDatenblatt::btSchulempfehlungClick() {
    if (SideViews().ShowSchoolRecommendation) {
        SideViews().ShowSchoolRecommendation(dm_, this);
    } else {
        RecordSeamCall(QStringLiteral("TfrmSchulempfehlung.Execute"));
        ShowNotYetAvailable(QStringLiteral("Schulempfehlung"));
    }
    // The recommendation window works on the same record, so its changes are drawn here once it
    // returns.
    ShowRecord();
}

// ---- posting ----------------------------------------------------------------------------------------------

bool TfrmDatenblatt::PostRecord() {
    // True means that nothing is left unsaved, which includes a call without any pending edit.
    // Callers use false as a sign to stop.
    if (!Editing()) return true;
    try {
        // First the notice, which does not prevent saving, then the question, which does. Both
        // read the record after the typed text has been moved into it.
        WarnMissingEntryDate();
        if (!ConfirmBirthDate()) return false;
        kxdb::TKXDBTable& t = dm_.tbDaten;
        // While a new pupil is entered the number may still be missing, so WarnMissingEntryDate
        // cannot note it. Once Post has given the number, it is noted here, and later changes to
        // the same pupil do not bring the warning again.
        t.Post();
        // A new pupil has his number now; he was told about it.
        if (t.FieldByName("Zugangdatum").IsNull() && !t.FieldByName("ID").IsNull())
            warnedWithoutEntryDate_.insert(t.FieldByName("ID").AsInteger());
    } catch (const std::exception&) {
        // A value its field refused was told by the binder (which put the
        // focus on it), a failed post by the pupil table's events.
    }
    // Judged by the state of the table and not by the exception: if the record is still in edit,
    // for whatever reason, the save counts as failed.
    return !Editing();
}

// Tells the user once per pupil, for the life of this window, that the entry date is missing. It
// only informs: the record may be saved without the date.
void TfrmDatenblatt::WarnMissingEntryDate() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    if (!Editing()) return;
    t.UpdateRecord();  // what is typed but not yet in the record
    if (!t.FieldByName("Zugangdatum").IsNull()) return;
    const kxplatform::TField& idField = t.FieldByName("ID");
    // 0 stands for a pupil without a number. Such a record is not noted in the set, so each
    // further attempt to save it warns again until it has been stored.
    const int id = idField.IsNull() ? 0 : idField.AsInteger();
    if (id > 0 && warnedWithoutEntryDate_.contains(id)) return;
    if (id > 0) warnedWithoutEntryDate_.insert(id);
    Ui().MessageBox(QStringLiteral("Für diesen Schüler ist kein Zugangsdatum eingetragen.\r\r"
                                   "Er wird bis zur Eingabe eines Zugangsdatums zu den aktuellen Schülern "
                                   "gezählt (Liste \"<Alle>\", Klassenlisten, Statistik, Versetzung)."),
                    ProductName(dm_), UiIcon::Warning);
}

// Asks before a birth date in the future or more than 30 years back is saved. True lets the caller
// go on, also when nothing is being edited or no date is entered; false leaves the record in edit.
bool TfrmDatenblatt::ConfirmBirthDate() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    if (!Editing()) return true;
    t.UpdateRecord();
    const kxplatform::TField& birth = t.FieldByName("Geburtsdatum");
    if (birth.IsNull()) return true;
    // The part after the decimal point is the time of day; it is cut off so that whole days are
    // compared.
    const double day = std::floor(birth.AsDateTime());
    const double today = std::floor(CurrentClock().Today());
    const QDate todayDate = FromDateTimeValue(today).date();
    // Day numbers count from 30 December 1899. If today is 15.06.2024, the limit is 15.06.1994,
    // day 34500: a pupil born on that day passes, one born on day 34499 is asked about. Today's
    // date as birth date passes as well, tomorrow's does not.
    const double earliest = static_cast<double>(QDate(1899, 12, 30).daysTo(todayDate.addYears(-30)));
    const bool future = day > today;
    if (!future && day >= earliest) return true;
    const kxplatform::TField& idField = t.FieldByName("ID");
    // The answer is remembered for number and day together, for example "17/34499". Saving the
    // same pupil again does not repeat the question, but another doubtful date does.
    const QString key = QStringLiteral("%1/%2").arg(idField.IsNull() ? 0 : idField.AsInteger()).arg(day, 0, 'f', 0);
    if (confirmedBirthDates_.contains(key)) return true;
    const QString shown = FromDateTimeValue(day).toString(QStringLiteral("dd.MM.yyyy"));
    const QString question =
        QStringLiteral("Das Geburtsdatum %1 liegt %2.\r\rMöchten Sie es trotzdem speichern?")
            .arg(shown, future ? QStringLiteral("in der Zukunft") : QStringLiteral("mehr als 30 Jahre zurück"));
    if (Ui().Confirm(question, ProductName(dm_))) {
        confirmedBirthDates_.insert(key);
        return true;
    }
    FocusControl(ui_->dbGeburtsdatum);
    return false;
}

// Asks what to do with pending input. Yes returns the outcome of PostRecord, so a refused save
// stops the caller; no discards the input and lets the caller go on. Without pending input nothing
// is asked.
bool TfrmDatenblatt::AskSaveChanges(const QString& title) {
    if (!dm_.tbDaten.Active() || !Editing()) return true;
    Ui().Beep();
    if (Ui().Confirm(kSaveQuestion, title)) return PostRecord();
    dm_.tbDaten.Cancel();
    return true;
}

// QDialog's accept, reject and the close button of the window end here, so each of them passes the
// question. If saving fails, the dialog stays open with the record in edit.
void TfrmDatenblatt::done(int result) {
    if (!AskSaveChanges()) return;
    QDialog::done(result);
}

void TfrmDatenblatt::InsertRecord() {
    ui_->pcDaten->setCurrentWidget(ui_->tabHauptdaten);
    kxdb::TKXDBTable& t = dm_.tbDaten;
    // A new record is begun only from the browse state. During a running edit F4 merely leads to
    // the name field and leaves the input as it is.
    if (t.Active() && t.State() == TDataSetState::dsBrowse && !ReadOnlyDatabase()) t.Append();
    ui_->dbName->setFocus();
}

void TfrmDatenblatt::NavPriorClick() {
    if (!dm_.tbDaten.Active()) return;
    try {
        WarnMissingEntryDate();  // moving on writes the record
        // Checked before the move, because afterwards the doubtful record would already be
        // written. Outside of an edit both checks return at once and the call is a plain step.
        if (!ConfirmBirthDate()) return;
        dm_.tbDaten.Prior();
    } catch (const std::exception&) {
        // A refused value was told by the binder, a failed post by the
        // pupil table's events; the record stays in edit.
    }
}

void TfrmDatenblatt::NavNextClick() {
    if (!dm_.tbDaten.Active()) return;
    try {
        WarnMissingEntryDate();
        if (!ConfirmBirthDate()) return;
        dm_.tbDaten.Next();
    } catch (const std::exception&) {
        // As above.
    }
}

void TfrmDatenblatt::NavInsertClick() { InsertRecord(); }

void TfrmDatenblatt::NavDeleteClick() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    if (!t.Active() || t.IsEmpty() || ReadOnlyDatabase()) return;
    if (!Ui().Confirm(QStringLiteral("Datensatz löschen?"), ProductName(dm_))) return;
    try {
        // Reached only after the question was answered with yes; closed, empty and read-only
        // tables were turned away before it was asked.
        t.Delete();
    } catch (const std::exception&) {
        // Explained by the pupil table's delete-error handler.
    }
}

void TfrmDatenblatt::NavPostClick() { PostRecord(); }

void TfrmDatenblatt::NavCancelClick() {
    // Discards the input without a question, unlike AskSaveChanges.
    if (dm_.tbDaten.Active() && Editing()) dm_.tbDaten.Cancel();
}

// ---- keys -------------------------------------------------------------------------------------------------

bool TfrmDatenblatt::HandleKey(int key) {
    // True means the key is used up and the control does not see it. Function keys are reported as
    // used even if the action was not possible.
    kxdb::TKXDBTable& t = dm_.tbDaten;
    switch (key) {
        case Qt::Key_F4: InsertRecord(); return true;
        case Qt::Key_F7: btSuchenClick(); return true;
        case Qt::Key_F8:
            // Edit is started only for a stored record in a writable database; during a running
            // edit or insert F8 has no effect.
            if (t.Active() && t.State() == TDataSetState::dsBrowse && !t.IsEmpty() && !ReadOnlyDatabase()) {
                try {
                    t.Edit();
                } catch (const std::exception&) {
                    // Explained by the pupil table's edit-error handler.
                }
            }
            return true;
        case Qt::Key_F9: PostRecord(); return true;
        case Qt::Key_Escape:
            // While input is pending Escape does nothing, so a stray key press loses no data. The
            // key is still reported as used, since QDialog would otherwise close the window on it.
            if (!(t.Active() && Editing())) done(mrCancel);
            return true;
        case Qt::Key_Return:
        // Enter moves on to the next control like Tab. Using it up here also keeps it from
        // pressing the dialog's default button.
        case Qt::Key_Enter: focusNextChild(); return true;
        case Qt::Key_PageDown: NavNextClick(); return true;
        case Qt::Key_PageUp: NavPriorClick(); return true;
        default: return false;
    }
}

bool TfrmDatenblatt::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations with Ctrl or Alt stay with the controls and Qt, for instance for copying
        // text or for menus. Shift is not tested, so Shift+F9 acts like F9.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QDialog::eventFilter(watched, event);
        const int k = key->key();
        // The focus may be in an inner part of a control, such as the line edit of a combo box;
        // the parent is therefore tested along with the widget itself.
        const QObject* owner = watched->parent();
        // Enter in the memo and Page Up/Down in a combo box stay the control's.
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) &&
            (qobject_cast<QPlainTextEdit*>(watched) != nullptr || qobject_cast<const QPlainTextEdit*>(owner) != nullptr))
            return false;
        if ((k == Qt::Key_PageDown || k == Qt::Key_PageUp) &&
            (qobject_cast<QComboBox*>(watched) != nullptr || qobject_cast<const QComboBox*>(owner) != nullptr))
            return false;
        if (HandleKey(k)) return true;
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == ui_->dbBild) {
            if (mouse->button() == Qt::LeftButton) {
                // The left menu opens at a fixed place, 30 pixels left of the picture's left edge
                // and 40 below its top; the right one opens at the mouse pointer.
                photoMenu_->popup(ui_->dbBild->mapToGlobal(QPoint(-30, 40)));
            } else if (mouse->button() == Qt::RightButton) {
                photoContextMenu_->popup(mouse->globalPosition().toPoint());
            }
            // The press is used up so that the photo control does not react to it a second time.
            return true;
        }
        // In an editable combo a click into the text goes to the inner line edit, a click on the
        // arrow to the combo, so both are watched. The event is passed on afterwards and the list
        // opens as usual.
        if (watched == ui_->dbKlasse || watched == ui_->dbKlasse->lineEdit()) dbKlasseClick();
    }
    return QDialog::eventFilter(watched, event);
}

// ---- search ------------------------------------------------------------------------------------------------

void TfrmDatenblatt::btSuchenClick() {
    // F7 calls this method directly, past the button, so the button's state has to be tested here.
    if (!ui_->btSuchen->isEnabled()) return;
    // The search moves to another record, so pending input is settled first; a failed save ends
    // the search before it starts.
    if (!AskSaveChanges(QStringLiteral("Datenbank"))) return;
    // A negative result means no pupil was chosen, and the display stays as it is.
    if (dm_.SearchSchueler() >= 0) ShowRecord();
}

// ---- pickers -------------------------------------------------------------------------------------------------

void TfrmDatenblatt::btStaatClick() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    if (!t.Active() || t.IsEmpty()) return;
    // Both nationalities travel through the list window as one text with a comma between them: an
    // answer "D,TR" is taken apart again into D for Staat and TR for Staat2.
    const QString current = FieldText("Staat") + QLatin1Char(',') + FieldText("Staat2");
    const QString answer = QVOptions().SelectFromList(QStringLiteral("STAAT"), current, true);
    if (answer == current || answer == kEmptyAnswer || ReadOnlyDatabase()) return;
    // The handler for EAbort stands before the general one, because handlers are tried in order: a
    // post the table has already explained must not bring a second message.
    try {
        // Edit is called only from the browse state. If an edit is already running, Post writes
        // its other changes together with the nationalities.
        if (t.State() == TDataSetState::dsBrowse) t.Edit();
        t.FieldByName("Staat").SetAsString(QStringToCp1252(ExtractField(answer, QLatin1Char(','), 1)));
        t.FieldByName("Staat2").SetAsString(QStringToCp1252(ExtractField(answer, QLatin1Char(','), 2)));
        t.Post();
    } catch (const kxplatform::EAbort&) {
        // A refused post was explained by the pupil table.
    } catch (const std::exception& e) {
        Ui().MessageBox(MessageBytesToQString(e.what()), ProductName(dm_), UiIcon::Error);
    }
}

void TfrmDatenblatt::CodePickerClick(const QString& buttonName) {
    const CodePicker* picker = nullptr;
    for (const CodePicker& p : kCodePickers)
        if (buttonName == QLatin1String(p.button)) picker = &p;
    kxdb::TKXDBTable& t = dm_.tbDaten;
    if (picker == nullptr || !t.Active() || t.IsEmpty()) return;
    const QString current = FieldText(picker->field);
    const QString answer =
        QVOptions().SelectFromList(QString::fromLatin1(picker->category), current, picker->multiple);
    // An unchanged answer ends here, so just looking at the list neither puts the record into edit
    // nor writes it.
    if (answer == current || answer == kEmptyAnswer || ReadOnlyDatabase()) return;
    try {
        if (t.State() == TDataSetState::dsBrowse) t.Edit();
        t.FieldByName(picker->field).SetAsString(QStringToCp1252(answer));
        t.Post();
    } catch (const std::exception&) {
        try {
            // A failed post takes the whole edit back, including other input that was not yet
            // saved, and returns the table to browsing. btStaatClick differs: it leaves the record
            // in edit.
            if (Editing()) t.Cancel();
        } catch (const std::exception&) {
            // Nothing more to undo.
        }
    }
}

void TfrmDatenblatt::dbKlasseClick() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    // The grade is filled in only while it is empty, so a grade that was entered is not
    // overwritten by a click on the class.
    if (!t.Active() || ReadOnlyDatabase() || !t.FieldByName("Stufe").IsNull()) return;
    try {
        if (t.State() == TDataSetState::dsBrowse) {
            if (t.IsEmpty()) return;
            t.Edit();
        }
        // Derived from the class shown in the box. Nothing is posted: the record stays in edit
        // until the user saves or cancels.
        t.FieldByName("Stufe").SetAsInteger(GetStufeFromKlasse(ui_->dbKlasse->currentText()));
    } catch (const std::exception&) {
        // Explained by the pupil table's edit-error handler.
    }
}

// ---- guardians and e-mail --------------------------------------------------------------------------------------

void TfrmDatenblatt::btAnschriftClick() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    if (!t.Active() || t.IsEmpty() || ReadOnlyDatabase()) return;
    Ui().Beep();
    if (!Ui().Confirm(QStringLiteral("Möchten Sie für beide Erziehungsberechtigte\rdie Anschrift des Schülers "
                                     "(Hauptdaten) übernehmen?"),
                      ProductName(dm_)))
        return;
    try {
        // The values are copied into the record but not posted, so the user can check the
        // guardians' page and still cancel.
        if (t.State() == TDataSetState::dsBrowse) t.Edit();
        // Input still in a control counts.
        t.UpdateRecord();
        const std::string strasse = t.FieldByName("Strasse").AsString();
        // The guardians have one column for postcode and town, the pupil has two: "12345" and
        // "Musterstadt" become "12345 Musterstadt".
        const std::string ort = t.FieldByName("PLZ").AsString() + " " + t.FieldByName("Ort").AsString();
        const std::string telefon = t.FieldByName("Telefon1").AsString();
        const std::string fax = t.FieldByName("Fax").AsString();
        const std::string email = t.FieldByName("EMail").AsString();
        // The second guardian gets the address only if a name is entered, so that no address
        // appears for a person who does not exist. The first one gets it without this test.
        const bool second = !t.FieldByName("EB2Name").AsString().empty();
        for (const char* prefix : {"EB1", "EB2"}) {
            const std::string guardian = prefix;
            if (guardian == "EB2" && !second) break;
            t.FieldByName(guardian + "Strasse").SetAsString(strasse);
            t.FieldByName(guardian + "Ort").SetAsString(ort);
            t.FieldByName(guardian + "Telefon").SetAsString(telefon);
            t.FieldByName(guardian + "Fax").SetAsString(fax);
            t.FieldByName(guardian + "EMail").SetAsString(email);
        }
    } catch (const std::exception&) {
        // Explained by the pupil table's edit-error handler.
    }
}

void TfrmDatenblatt::btEmailClick() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    if (t.Active() && Editing()) {
        try {
            // Moves an address that is typed but not yet in the record there, so that the mail
            // goes to what the user sees.
            t.UpdateRecord();
        } catch (const std::exception&) {
            // The address as stored.
        }
    }
    // An address of blanks only counts as missing.
    const QString address = FieldText("EMail").trimmed();
    if (address.isEmpty()) {
        TaskDialogSpec spec;
        spec.title = ProductName(dm_);
        spec.instruction = QStringLiteral("Keine E-Mail-Adresse vorhanden");
        spec.content = QStringLiteral("Bevor Sie eine E-Mail schicken können, müssen Sie zunächst eine "
                                      "E-Mail-Adresse in des Feld <i>E-Mail</i> eintragen.");
        spec.icon = UiIcon::Warning;
        spec.commonButtons = ubOk;
        Ui().TaskDialog(spec);
        return;
    }
    const QString body = QStringLiteral("Hallo,\r\n") + FieldText("Vorname") + QLatin1Char(' ') + FieldText("Name") +
                         QStringLiteral(", ") + FieldText("Klasse");
    Letters().SendMapiMail(QStringLiteral("Post aus dem Schulbüro"), body, QString(), true, address, QString());
}

// ---- photo ---------------------------------------------------------------------------------------------------------

bool TfrmDatenblatt::LoadPhotoFile(const QString& path) {
    const QByteArray jpeg = NormalizePupilPhotoFile(NativePath(path), Qt::white);
    // The only way to return false: the file could not be turned into a picture. DropFile reports
    // exactly this as an invalid file, so problems with the record below still return true.
    if (jpeg.isEmpty()) return false;
    kxdb::TKXDBTable& t = dm_.tbDaten;
    try {
        if (!t.Active()) return true;
        if (t.State() == TDataSetState::dsBrowse) {
            if (t.IsEmpty()) return true;
            t.Edit();
        }
        // The length is given explicitly because JPEG data contains zero bytes; a string built
        // from the pointer alone would end at the first one.
        t.FieldByName("Bild").SetAsVariant(
            kxplatform::TVariant::Bytes(std::string(jpeg.constData(), static_cast<std::size_t>(jpeg.size()))));
        t.Post();
    } catch (const std::exception&) {
        // Loading and posting errors leave the record as it is.
    }
    return true;
}

void TfrmDatenblatt::mnuBildEinfuegenClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Bilddatei auswählen");
    spec.filter = kPhotoFilter;
    const QString file = Ui().OpenFileName(spec);
    // An empty name means that the dialog was cancelled.
    if (file.isEmpty()) return;
    LoadPhotoFile(file);
}

void TfrmDatenblatt::mnuBildLoeschenClick() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    try {
        if (t.Active() && !t.IsEmpty()) {
            if (t.State() == TDataSetState::dsBrowse) t.Edit();
            // Empties the column, so that saving the picture afterwards reports that there is
            // none.
            t.FieldByName("Bild").Clear();
            t.Post();
        }
    } catch (const std::exception&) {
        // Errors are ignored; the record stays as it is.
    }
    ShowRecord();
}

void TfrmDatenblatt::mnuBildSpeichernClick() {
    kxdb::TKXDBTable& t = dm_.tbDaten;
    const std::string stored = t.Active() && !t.IsEmpty() ? t.FieldByName("Bild").AsString() : std::string();
    if (stored.empty()) {
        Ui().MessageBox(QStringLiteral("Kein Bild vorhanden"), ProductName(dm_), UiIcon::Information);
        return;
    }
    // Proposes name, first name and birth date, for example Muster_Anna_15062010.jpg;
    // MakeSafeFileName then deals with characters a file name cannot hold.
    const QString proposal = MakeSafeFileName(
        FieldText("Name") + QLatin1Char('_') + FieldText("Vorname") + QLatin1Char('_') +
            FormatDateOrEmpty(QStringLiteral("ddmmyyyy"), t.FieldByName("Geburtsdatum").AsFloat()) +
            QStringLiteral(".jpg"),
        false);
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Bilddatei speichern unter");
    spec.filter = QStringLiteral("JPEG-Grafikdatei (*.jpg)");
    spec.folder = proposal;
    spec.defaultSuffix = QStringLiteral("jpg");
    const QString target = Ui().SaveFileName(spec);
    if (target.isEmpty()) return;
    QByteArray jpeg(stored.data(), static_cast<qsizetype>(stored.size()));
    // JPEG data is written byte for byte as stored, without the loss of encoding it anew; other
    // formats are decoded and converted.
    if (!IsJpeg(stored)) {
        // An older photo in another format is written as JPEG all the same.
        QImage image;
        image.loadFromData(jpeg);
        jpeg = PupilPhotoJpeg(image);
    }
    QSaveFile out(NativePath(target));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure on
    // the way leaves an existing file untouched. The tests run from left to right and stop at the
    // first failure; an empty picture does not even open the file.
    if (jpeg.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size() || !out.commit()) {
        Ui().MessageBox(QStringLiteral("Das Bild konnte nicht gespeichert werden:\r\n") + target, ProductName(dm_),
                        UiIcon::Error);
    }
}

bool TfrmDatenblatt::DropFile(const QString& path) {
    // The page decides what a dropped file means: photo on the main page, document on the file
    // page. On other pages, and with a read-only database, the file is not taken.
    if (ReadOnlyDatabase()) return false;
    if (IsCurrentTab(ui_->tabHauptdaten)) {
        // The test for a file comes first and turns folders away before the picture is read.
        if (!QFileInfo(NativePath(path)).isFile() || !LoadPhotoFile(path)) {
            Ui().MessageBox(QStringLiteral("Keine gültige Grafikdatei"), ProductName(dm_), UiIcon::Warning);
            return false;
        }
        return true;
    }
    if (IsCurrentTab(ui_->tabAkte) && pupilFileTab_) {
        const bool taken = pupilFileTab_->DropFile(path);
        ShowRecord();
        return taken;
    }
    return false;
}

void TfrmDatenblatt::dragEnterEvent(QDragEnterEvent* event) {
    // At this point anything with URLs is accepted; whether it is a local file is tested on
    // dropping.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmDatenblatt::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first of several dropped files is used, and links to the web are ignored.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    DropFile(urls.first().toLocalFile());
}

// ---- opening from the main window ------------------------------------------------------------------------------

bool OpenRecordEditor(TdmData& dm, QWidget* parent, bool insert) {
    // Where the user left the editor during this program run.
    static RememberedBounds remembered;
    // A new window for each call, destroyed on return; what was confirmed or warned about in an
    // earlier window is therefore asked again. Only the bounds are kept between calls.
    TfrmDatenblatt form(dm, parent);
    // Assumed size if Qt reports no primary screen; otherwise the area without the taskbar counts.
    QSize screen(1024, 768);
    if (const QScreen* s = QGuiApplication::primaryScreen()) screen = s->availableGeometry().size();
    form.setGeometry(PlaceRecordEditor(remembered, form.size(), screen));
    form.Execute(insert);
    // Execute returns after the dialog was closed, so this is the place and size in which the user
    // left it; the next call starts from there.
    remembered = RememberBounds(form.geometry());
    return true;
}

}  // namespace kx
