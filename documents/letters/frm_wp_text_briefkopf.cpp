/*
 * Edits a letterhead document in a dialog and carries a stored letterhead into the first-page
 * header of other documents. The dialog owns one TWPDocument that the editor widget shows. Typed
 * text reaches it through ApplyToModel, and direct changes to it reach the widget through
 * ShowDocument, so code that works on the document has to take those steps around its work. The
 * free functions at the end need no dialog: LoadLetterheadText turns a file into a string, and
 * SetFirstPageHeaderText parses such a string and moves its paragraphs into the target,
 * translating their indexes to the target's tables.
 */
#include "documents/letters/frm_wp_text_briefkopf.h"

#include <QApplication>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTextCursor>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "documents/letters/text_files.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "ui_frm_wp_text_briefkopf.h"

namespace kx {

namespace {

// A twip is 1/1440 inch, so 2 cm are 2 / 2.54 * 1440 = 1133.9, rounded to 1134.
constexpr int kLetterheadSideMargin = 1134;  // 2 cm in twips
const char kLetterheadFilter[] = "Briefkopfdatei (*.xqv)";

// The caption is empty while there is no program object, so the messages below can be shown
// without one.
QString LetterheadCaption() { return QVProg != nullptr ? QVProg->ProductName : QString(); }

}  // namespace

TfrmWPTextBriefkopf::TfrmWPTextBriefkopf(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmWPTextBriefkopf>()) {
    ui_->setupUi(this);
    ui_->wpt->SetDocument(&doc_);
    ui_->wpt->SetGridLines(true);
    ui_->wpt->SetFormattingMarks(true);
    ui_->wpt->SetPageLayout(true);
    ui_->wpt->SetProtected(false);

    // The dialog is the menu's parent and deletes it. This one menu serves both the right click in
    // the editor and the format button.
    formatMenu_ = new QMenu(this);
    formatMenu_->setObjectName(QStringLiteral("pmFormat"));
    formatMenu_->addAction(QStringLiteral("Zeichen-Format"), this, [this] { CharacterFormat(); });
    formatMenu_->addAction(QStringLiteral("Absatz-Format"), this, [this] { ParagraphFormat(); });
    formatMenu_->addAction(QStringLiteral("Rahmen"), this, [this] { ui_->wpt->ExecuteBordersDialog(); });
    formatMenu_->addAction(QStringLiteral("Tabulator"), this, [this] { ui_->wpt->ExecuteTabsDialog(); });
    formatMenu_->addAction(QStringLiteral("Symbol einfügen"), this, [this] { ui_->wpt->ExecuteSymbolDialog(); });
    QMenu* picture = formatMenu_->addMenu(QStringLiteral("Bild einfügen"));
    picture->addAction(QStringLiteral("an aktueller Textposition"), this, [this] { InsertPicture(false); });
    picture->addAction(QStringLiteral("auf Seite"), this, [this] { InsertPicture(true); });
    // Only with this policy does the widget emit customContextMenuRequested instead of showing a
    // context menu of its own. The position refers to the viewport, hence the mapping through it.
    ui_->wpt->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->wpt, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { formatMenu_->popup(ui_->wpt->viewport()->mapToGlobal(pos)); });

    connect(ui_->btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, [this] { btCloseClick(); });
    connect(ui_->btZeugnisDelete, &QToolButton::clicked, this, [this] { btZeugnisDeleteClick(); });
    connect(ui_->btKopfSaveAs, &QToolButton::clicked, this, [this] { btKopfSaveAsClick(); });
    connect(ui_->btKopfOpen, &QToolButton::clicked, this, [this] { btKopfOpenClick(); });
    connect(ui_->btFormat, &QToolButton::clicked, this, [this] { btFormatClick(); });
    // Leaves a blank sheet with the letterhead margins for callers that reach the form through
    // Document() or Editor() without calling EditLetterhead.
    ClearWithDefaultMargins();
}

TfrmWPTextBriefkopf::~TfrmWPTextBriefkopf() {
    // The editor refers to the document, which goes before the widgets.
    ui_->wpt->SetDocument(nullptr);
}

TWPEditor* TfrmWPTextBriefkopf::Editor() const { return ui_->wpt; }

// Changes the document alone; the widget needs ShowDocument afterwards. The margins are set after
// the clearing, so they hold whatever the clearing does to the page format.
void TfrmWPTextBriefkopf::ClearWithDefaultMargins() {
    WPClearDocument(doc_);
    doc_.pageFormat.margl = kLetterheadSideMargin;
    doc_.pageFormat.margr = kLetterheadSideMargin;
    doc_.pageFormat.margt = 0;
}

// Hands the same document to the editor again so that it takes up changes made to doc_ directly.
// Typed text has to be in the model by then, which is why callers that keep the text run
// ApplyToModel first.
void TfrmWPTextBriefkopf::ShowDocument() {
    ui_->wpt->SetDocument(&doc_);
    ui_->wpt->viewport()->update();
}

// Replaces the document with the file's content. On false the editor shows a blank sheet with the
// default margins, not the text it held before.
bool TfrmWPTextBriefkopf::LoadFile(const QString& fileName, bool* refused) {
    ClearWithDefaultMargins();
    // A text beyond the bound is refused (with its message) before it is read.
    const TTextOpenWait wait(QVProg, QFileInfo(NativePath(fileName)).size());
    QByteArray data;
    const TWPReadResult read = ReadTextForEditor(NativePath(fileName), data, LetterheadCaption());
    // Parsing starts only after a complete read; a refused or unreadable file never reaches
    // WPLoad.
    const bool ok = read == TWPReadResult::Ok && WPLoad(doc_, data);
    // A parse that fails midway may leave part of the text behind, so the document is reset a
    // second time.
    if (!ok) ClearWithDefaultMargins();
    ShowDocument();
    // Lets the caller tell a file that was too large, which the user has already been told about,
    // from other failures.
    if (refused != nullptr) *refused = read == TWPReadResult::TooLarge;
    return ok;
}

bool TfrmWPTextBriefkopf::EditLetterhead() {
    // The wait window has to go before the modal dialog starts, because ExecDialog returns only
    // when the dialog is closed.
    if (QVProg != nullptr) QVProg->HideWaitInfo();
    ClearWithDefaultMargins();
    const QString file = LetterheadFileName();
    // A missing file is the normal state before the first save and gives the blank sheet. An
    // existing file that cannot be loaded ends in the same blank sheet, as LoadFile's result is
    // not used here.
    if (!file.isEmpty() && QFileInfo(NativePath(file)).isFile())
        LoadFile(file);
    else
        ShowDocument();
    // The folder is remembered even when the file does not exist yet, so the file dialogs start
    // where the letterhead will be stored.
    lastFolder_ = file.isEmpty() ? QString() : QFileInfo(NativePath(file)).absolutePath();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

void TfrmWPTextBriefkopf::btSaveClick() {
    // WPSaveFile writes doc_, not the widget, so text typed since the last transfer would be
    // missing from the file without this call.
    ui_->wpt->ApplyToModel();
    const QString file = NativePath(LetterheadFileName());
    bool saved = false;
    // The folder is made before the file is written. An empty file name or a folder that cannot be
    // made skips the write and leads to the same message as a failed write.
    if (!file.isEmpty() && EnsureDirectory(QFileInfo(file).absolutePath())) saved = WPSaveFile(doc_, file);
    if (!saved)
        Ui().MessageBox(QStringLiteral("Kopf konnte nicht gespeichert werden."), LetterheadCaption(), UiIcon::Error);
    done(QDialog::Accepted);
}

void TfrmWPTextBriefkopf::btCloseClick() { done(QDialog::Accepted); }

// Starts the letterhead afresh with one paragraph of sample text. This happens in memory only; the
// stored file stays as it is until btSaveClick.
void TfrmWPTextBriefkopf::btZeugnisDeleteClick() {
    ClearWithDefaultMargins();
    doc_.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Briefkopf"), 0);
    ShowDocument();
    ui_->wpt->setFocus();
}

void TfrmWPTextBriefkopf::btKopfSaveAsClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Briefkopfdatei speichern unter");
    // The dialog gets folder and proposed name in one string: "D:/Schule" becomes
    // "D:/Schule/Briefkopf.xqv", and with no known folder the bare file name is proposed.
    spec.folder = lastFolder_.isEmpty() ? QStringLiteral("Briefkopf.xqv") : lastFolder_ + QStringLiteral("/Briefkopf.xqv");
    spec.filter = QString::fromUtf8(kLetterheadFilter);
    spec.defaultSuffix = QStringLiteral("xqv");
    const QString chosen = Ui().SaveFileName(spec);
    // An empty name means the dialog was cancelled; neither the document nor the remembered folder
    // has been touched yet.
    if (chosen.isEmpty()) return;
    ui_->wpt->ApplyToModel();
    if (!WPSaveFile(doc_, NativePath(chosen)))
        Ui().MessageBox(QStringLiteral("Kopf konnte nicht gespeichert werden."), LetterheadCaption(), UiIcon::Error);
    lastFolder_ = QFileInfo(NativePath(chosen)).absolutePath();
}

void TfrmWPTextBriefkopf::btKopfOpenClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Briefkopfdatei öffnen");
    spec.folder = lastFolder_.isEmpty() ? QStringLiteral("*.xqv") : lastFolder_ + QStringLiteral("/*.xqv");
    spec.filter = QString::fromUtf8(kLetterheadFilter);
    spec.defaultSuffix = QStringLiteral("xqv");
    const QString chosen = Ui().OpenFileName(spec);
    if (chosen.isEmpty()) return;
    bool refused = false;
    // LoadFile runs first and fills the flag that the second operand reads, so the order of the
    // operands matters. A refused file gets no second message.
    if (!LoadFile(chosen, &refused) && !refused)
        Ui().MessageBox(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(chosen), LetterheadCaption(),
                        UiIcon::Error);
    lastFolder_ = QFileInfo(NativePath(chosen)).absolutePath();
}

void TfrmWPTextBriefkopf::btFormatClick() {
    // The point (0, height) is the button's lower left corner, so the menu opens directly below
    // it.
    formatMenu_->popup(ui_->btFormat->mapToGlobal(QPoint(0, ui_->btFormat->height())));
}

void TfrmWPTextBriefkopf::CharacterFormat() {
    // The editor's own character dialog, as in the letter editor.
    if (ui_->wpt->ExecuteCharacterDialog()) ui_->wpt->viewport()->update();
}

void TfrmWPTextBriefkopf::ParagraphFormat() {
    // Each block of the editor shows one paragraph of the body, in order.
    const int position = ui_->wpt->textCursor().position();
    // The caret is read before the model is updated and the document set again, since both may
    // rebuild the text and move it.
    const int block = ui_->wpt->textCursor().blockNumber();
    ui_->wpt->ApplyToModel();
    if (doc_.body.empty()) doc_.AddParagraph(WPPAR_P);
    // The body has at least one paragraph here, so the clamp has a valid range. With three
    // paragraphs the last index is 2, and a block number of 5 would give 2.
    TWPParagraph& p = *doc_.body[static_cast<size_t>(std::clamp(block, 0, static_cast<int>(doc_.body.size()) - 1))];
    // The dialog works on the paragraph in the model itself; after a cancel there is nothing to
    // show anew.
    if (!TWPParagraphDialog::Execute(p, this)) return;
    ShowDocument();
    QTextCursor cursor = ui_->wpt->textCursor();
    // characterCount includes the final paragraph separator, so the last valid caret position is
    // one less: an empty text counts 1 and allows only position 0. The limit matters if the
    // rebuilt text is shorter than before.
    cursor.setPosition(std::min(position, ui_->wpt->document()->characterCount() - 1));
    ui_->wpt->setTextCursor(cursor);
}

void TfrmWPTextBriefkopf::InsertPicture(bool onPage) {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Bild einfügen");
    spec.folder = lastFolder_;
    spec.filter = QStringLiteral("Bilder (*.bmp *.jpg *.wmf)");
    const QString chosen = Ui().OpenFileName(spec);
    if (chosen.isEmpty()) return;
    QFile file(NativePath(chosen));
    QByteArray data;
    // If the file cannot be opened, data stays empty and the image below is null, so unreadable
    // files and unknown picture formats share one warning.
    if (file.open(QIODevice::ReadOnly)) data = file.readAll();
    const QImage image = QImage::fromData(data);
    if (image.isNull()) {
        Ui().MessageBox(QStringLiteral("Die Datei \"%1\" ist kein Bild, das hier gezeigt werden kann.").arg(chosen),
                        LetterheadCaption(), UiIcon::Warning);
        return;
    }
    // The picture goes into the paragraph of the caret (placed freely on the
    // page, or as part of the text at the paragraph's end).
    const int block = ui_->wpt->textCursor().blockNumber();
    // Brings the typed text into the model before the picture is added there; ShowDocument at the
    // end would otherwise show the text without it.
    ui_->wpt->ApplyToModel();
    if (doc_.body.empty()) doc_.AddParagraph(WPPAR_P);
    TWPParagraph& p = *doc_.body[static_cast<size_t>(std::clamp(block, 0, static_cast<int>(doc_.body.size()) - 1))];
    TWPTextObject o;
    o.type = WPOBJ_Image;
    o.name = QStringLiteral("Image");
    o.objClass = QStringLiteral("TWPOImage");
    // Sizes are in twips: at 96 pixels per inch a pixel is 1440 / 96 = 15 twips, so a picture 200
    // pixels wide becomes 3000.
    o.width = image.width() * 15;
    o.height = image.height() * 15;
    o.wrap = onPage ? 1 : 0;
    o.hasPayload = true;
    o.payload.className = QStringLiteral("TWPOImage");
    o.payload.properties.hasSignature = true;
    o.payload.properties.className = "TWPOImage";
    // The stored type has three letters.
    const QString suffix = QFileInfo(chosen).suffix().toUpper();
    // JPEG needs its own case because its first three letters would give "JPE"; "bmp" simply
    // becomes "BMP".
    o.payload.pictureType = suffix == QLatin1String("JPEG") ? QByteArray("JPG") : suffix.left(3).toLatin1();
    // The file's bytes are stored unchanged; the decoded image serves only for the check and the
    // size.
    o.payload.picture = data;
    p.objects.push_back(o);
    // The text refers to the picture through a character with code 1 that holds the object's index
    // in p.objects. The object has to be added first: as the third object of the paragraph it gets
    // index 2.
    TWPChar anchor;
    anchor.code = 1;
    anchor.object = static_cast<int>(p.objects.size() - 1);
    // The anchor takes the look of the last character, or that of the paragraph when it has no
    // text.
    anchor.charSet = p.chars.empty() ? p.charSet : p.chars.back().charSet;
    p.chars.push_back(anchor);
    ShowDocument();
}

// ---- the letterhead in other documents ---------------------------------------

QString LoadLetterheadText(const QString& fileName) {
    if (fileName.isEmpty() || !QFileInfo(NativePath(fileName)).isFile()) return {};
    TWPDocument doc;
    // The file is parsed and written anew instead of being passed on as raw bytes, so a file that
    // does not parse yields the empty text, which SetFirstPageHeaderText accepts.
    if (!WPLoadFile(doc, NativePath(fileName))) return {};
    // The native format is a byte text; Latin-1 carries its bytes unchanged.
    return QString::fromLatin1(WPSave(doc, u"KXTEXT"));
}

namespace {

// Attributes of one document read as the other's: fonts and colours go by
// name through the attribute lists.
TWPAttrList LetterheadAttrs(const TWPAttrList& attrs, const TWPTables& from, TWPTables& to, TWPListScope scope) {
    // Table indexes mean nothing in another document. Writing with the source's tables turns them
    // into names, and reading with the target's tables turns the names into the target's indexes.
    return WPReadAttrList(WPWriteAttrList(attrs, from, false, scope), to, false);
}

// Converts the paragraph in place, so that its indexes refer to the target; the caller then moves
// it over. setMap has one entry per character set of the source, -1 while not converted, and is
// shared by all paragraphs of one transfer.
void MoveLetterheadParagraph(TWPParagraph& p, const TWPDocument& from, TWPDocument& to, std::vector<int>& setMap) {
    auto mapSet = [&](int set) {
        // An index outside the source's list falls back to the target's set 0.
        if (set < 0 || static_cast<size_t>(set) >= from.charSets.size()) return 0;
        int& mapped = setMap[static_cast<size_t>(set)];
        // Held by reference, so the assignment below fills the map. If 40 characters use set 2,
        // the first one converts it and the other 39 take the stored index.
        if (mapped < 0) {
            const TWPCharSet& source = from.charSets[static_cast<size_t>(set)];
            TWPCharSet s;
            s.attrs = LetterheadAttrs(source.attrs, from.tables, to.tables, TWPListScope::CharacterSet);
            s.baseStyle = source.baseStyle >= 0 && static_cast<size_t>(source.baseStyle) < from.parStyles.size()
                              ? to.ParStyleIndex(from.parStyles[static_cast<size_t>(source.baseStyle)].name)
                              : -1;
            mapped = to.CharSetIndex(s);
        }
        return mapped;
    };
    p.charSet = mapSet(p.charSet);
    for (TWPChar& c : p.chars) c.charSet = mapSet(c.charSet);
    p.attrs = LetterheadAttrs(p.attrs, from.tables, to.tables, TWPListScope::Full);
    // Styles are matched by name as well; -1 stands for no style and also replaces an index
    // outside the source's list.
    p.style = p.style >= 0 && static_cast<size_t>(p.style) < from.parStyles.size()
                  ? to.ParStyleIndex(from.parStyles[static_cast<size_t>(p.style)].name)
                  : -1;
    for (TWPTextObject& o : p.objects)
        o.style = LetterheadAttrs(o.style, from.tables, to.tables, TWPListScope::CharacterSet);
    // Nested paragraphs carry indexes of their own and need the same conversion with the same map.
    for (auto& child : p.children) MoveLetterheadParagraph(*child, from, to, setMap);
}

}  // namespace

void SetFirstPageHeaderText(TWPDocument& doc, const QString& kxText) {
    TWPTextElement* header = nullptr;
    // The loop does not stop at the first match, so with several such headers the last one is
    // used.
    for (auto& e : doc.elements)
        if (e->kind == TWPElementKind::Header && e->range == TWPRange::OnFirstPage && e->section == 0) header = e.get();
    if (header == nullptr) header = doc.AddElement(TWPElementKind::Header, TWPRange::OnFirstPage);
    // Cleared before the text is checked, so an empty or unreadable text also removes a letterhead
    // put in earlier.
    header->paragraphs.clear();
    if (kxText.isEmpty()) return;
    TWPDocument letterhead;
    // toLatin1 reverses the fromLatin1 of LoadLetterheadText: the character U+00E4 becomes the
    // byte E4 again.
    if (!WPLoad(letterhead, kxText.toLatin1(), u"KXTEXT")) return;
    std::vector<int> setMap(letterhead.charSets.size(), -1);
    for (auto& p : letterhead.body) {
        MoveLetterheadParagraph(*p, letterhead, doc, setMap);
        // Moved only after the conversion, which still needs the source's tables. The header then
        // owns the paragraph, and the emptied letterhead document ends with the function.
        header->paragraphs.push_back(std::move(p));
    }
}

bool EditLetterheadOver(QWidget* anchor) {
    if (QVProg != nullptr) QVProg->ShowWaitInfo(QStringLiteral("Textverarbeitung wird gestartet"));
    // The destructor hides the wait window on every way out, exceptions included. As hideWait is
    // declared before the form, it runs after the form is gone.
    struct HideWait {
        ~HideWait() {
            if (QVProg != nullptr) QVProg->HideWaitInfo();
        }
    } hideWait;
    TfrmWPTextBriefkopf form(anchor);
    // An anchor whose frame starts at (100, 80) puts the form at (120, 100); without an anchor the
    // position is left to the window system.
    if (anchor != nullptr) form.move(anchor->frameGeometry().topLeft() + QPoint(20, 20));
    return form.EditLetterhead();
}

}  // namespace kx
