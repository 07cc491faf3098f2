#!/usr/bin/env python3
"""The second user test: printing, letters and data exchange, as a new school
secretary walks them on a virtual X server.

    scripts/usertest/walk_print.py [--build BUILD_DIR] [--out FOLDER]

Same harness as walk.py (Xvfb 1280x1024x24, clock 1 September 2026, 12:30,
a fresh HOME); the sample school is unpacked and chosen first
(kladdix-run-setup), so the program opens on it. With no printer installed,
every print goes through the print dialog's "print to file" entry, so each
leaves a PDF that pdftotext and pdfinfo read; the exchange file is read with
the sqlite3 command line. Screenshots: BUILD_DIR/usertest/print-NN-step.png.

Exit: 0 all steps passed, 1 a step failed, 77 no X server tools (skipped).
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session  # noqa: E402
from session import CAPTION_SCHOOL, PRODUCT  # noqa: E402
from xdrive import WalkError  # noqa: E402

CAPTION_CHOOSER = " Drucken"                 # the print chooser and the class-list dialog
CAPTION_TEMPLATE_PREVIEW = " Druckvorschau"
CAPTION_PDF_SAVE = "PDF-Datei speichern"
CAPTION_PRINT_DIALOG = "Drucken"
CAPTION_LETTERS = "Briefe und Drucksachen ["
CAPTION_SAVE_AS = "Speichern unter"
CAPTION_EDITOR = " Datenblatt Schüler"
CAPTION_EXPORT_SAVE = "Datenaustauschdatei speichern"
CAPTION_IMPORT_OPEN = "Datenaustauschdatei öffnen"
CAPTION_PUPIL_FILE_ENTRY = " " + PRODUCT      # "Schülerakte - Neueintrag"

EXCHANGE_FILE = "KDX1_Schuelerdaten.qvsdat"
SAMPLE_PUPILS = 60                  # every pupil of the sample school, leavers included
LIST_CLASS = "3a"                   # the class of the class list
FILE_TITLE = "Einladung Elternsprechtag"
NEW_PHONE = "0123 456789"

# Places, measured from the windows' top left (or right and bottom where
# given), at 96 dpi without a window manager.
CLASS_DIALOG_CLASS = (303, 101)    # cbKlasse in the class-list dialog
TEMPLATE_PDF_BUTTON = (173, 13)     # "PDF" in the template preview's bar
LIST_PRINT_BUTTON = (113, 15)       # "Drucken" in the list preview's bar
LIST_NEXT_BUTTON = (191, 15)        # "nächste Seite"
LIST_PAGE_VIEW = (20, 50, -30, -40)  # the page view: left, top, right and bottom inset
STATUS_PAGES = (4, 100)             # x range of the list preview's page count panel
LETTER_NEXT_BUTTON = (13, 29)       # "nächster Schüler" in the letter editor
EDITOR_TAB_MAIN = (55, 65)          # "Hauptdaten"
EDITOR_TAB_FILE = (661, 65)         # "Schülerakte"
EDITOR_PHONE = (358, 420)           # "Telefon:" on "Hauptdaten"
EDITOR_FILE_LIST = (20, 125, 460, 440)  # the entries of "Schülerakte"
EXCHANGE_BUTTON = (62, 89)          # "QVS Datenaustauschdatei": from the window's right and bottom
STATISTICS_PRINT = (278, 23)        # "Listen und Formulare drucken": from the right and bottom
CHOOSER_TREE_X = (20, 420)          # the chooser's tree
STATISTIK_A_ROW = (92, 124)         # y range holding the row "Statistik A" when it is the only
                                    # group open (the fifth group's second entry)
SELECTION = lambda p: p[2] > 150 and p[0] < 120 and p[2] - p[0] > 60  # noqa: E731


class PrintWalk(session.ProgramSession):
    PREFIX = "print-"
    TOOLS = ("pdftotext", "pdfinfo", "sqlite3")
    PENDING = {}

    # ---- helpers -----------------------------------------------------------------------

    def documents(self, name):
        return os.path.join(self.home, "Dokumente", name)

    def known(self):
        return {w.id for w in self.x.windows(self.proc.pid)}

    def wait_prefix(self, prefix, timeout=90):
        deadline = time.monotonic() + timeout
        while True:
            for w in self.x.windows(self.proc.pid):
                if w.title.startswith(prefix) and w.w > 1 and w.h > 1:
                    return w
            if self.proc.poll() is not None:
                raise WalkError("program ended while waiting for a window %r..." % prefix)
            if time.monotonic() > deadline:
                raise WalkError("no window %r... within %d s" % (prefix, timeout))
            time.sleep(0.25)

    def gone(self, win, timeout=60):
        deadline = time.monotonic() + timeout
        while win.id in self.known():
            if time.monotonic() > deadline:
                raise WalkError("window %r still open after %d s" % (win.title, timeout))
            time.sleep(0.25)

    def click_in(self, win, place, from_right_bottom=False):
        x, y = place
        if from_right_bottom:
            x, y = win.w - x, win.h - y
        self.x.click(win.x + x, win.y + y)

    def main_command(self, tab_key, key):
        """A ribbon command by its mnemonics: the page's, then the button's."""
        self.refresh_main()
        self.x.focus(self.main)
        self.x.key(tab_key)
        self.x.key(key)

    def new_focused(self, known, timeout=60):
        win = self.new_window(known, timeout)
        self.x.focus(win)
        return win

    def file_name_into(self, dialog, path):
        """A file dialog: the whole name typed into its name field, Enter,
        until the dialog goes. The name field completes names from the
        folder: on a busy machine its list can open just as Enter arrives
        and take it (or the text typed); the name is typed again then."""
        for attempt in range(3):
            self.x.focus(dialog)
            self.x.key("ctrl+a")
            # Long paths go in faster than names; the file written shows they arrived.
            self.x.type(path, delay=25)
            time.sleep(0.5)
            self.x.key("Return")
            if attempt == 2:
                return
            try:
                self.gone(dialog, timeout=15)
                return
            except WalkError:
                self.save("file-name-again")

    def wait_file(self, path, what, since=None, timeout=60):
        """Waits until the file exists (newer than since) and its size holds."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            try:
                st = os.stat(path)
                now = (st.st_size, st.st_mtime_ns)
                if st.st_size > 0 and (since is None or st.st_mtime_ns != since) and now == last:
                    return
                last = now
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise WalkError("%s: %s was not written" % (what, path))
            time.sleep(0.4)

    def command_window(self, tab_key, key, caption, what):
        """The window a ribbon command opens; it must carry the caption."""
        known = self.known()
        self.main_command(tab_key, key)
        win = self.new_focused(known)
        if win.title != caption:
            raise WalkError("%s opened %r" % (what, win.title))
        return win

    def open_chooser(self):
        return self.command_window("alt+r", "alt+u", CAPTION_CHOOSER, "\"Drucken\"")

    def choose(self, chooser, keys, text, name):
        """Picks an entry of the chooser by keyboard (a group opens when it is
        selected; typing finds a shown entry), then "Drucken" (Alt+D)."""
        self.x.focus(chooser)
        self.x.key(*keys)
        if text:
            self.x.type(text)
        self.x.park_mouse()
        shot = self.save(name)
        if not self.selected_rows(shot, chooser):
            raise WalkError("nothing is selected in the chooser after typing %r" % text)
        known = self.known()
        self.x.key("alt+d")
        return self.new_focused(known)

    def selected_rows(self, shot, chooser):
        x = chooser.x + CHOOSER_TREE_X[0] + 60
        return [y for y in range(chooser.y + 10, chooser.y + chooser.h - 10) if SELECTION(shot.pixel(x, y))]

    def print_to_file(self, path, known):
        """The print dialog: "print to file" is what a computer without a
        printer offers; its output file (Alt+D) is typed over, Enter prints."""
        dialog = self.new_focused(known)
        if dialog.title != CAPTION_PRINT_DIALOG:
            raise WalkError("\"Drucken\" opened %r, not the print dialog" % dialog.title)
        self.save("print-dialog")
        self.x.key("alt+d")
        self.file_name_into(dialog, path)
        self.gone(dialog)

    def sqlite(self, path, sql):
        r = subprocess.run(["sqlite3", "-readonly", "-separator", "\t", path, sql],
                           capture_output=True, timeout=60)
        if r.returncode != 0:
            raise WalkError("sqlite3 could not read %s: %s" % (path, r.stderr.decode(errors="replace").strip()))
        return [line.split("\t") for line in r.stdout.decode("utf-8", errors="replace").splitlines()]

    def pdf_text(self, path):
        r = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, timeout=60)
        if r.returncode != 0:
            raise WalkError("pdftotext could not read %s" % path)
        return r.stdout.decode("utf-8", errors="replace")

    def pdf_pages(self, path):
        r = subprocess.run(["pdfinfo", path], capture_output=True, timeout=60)
        m = re.search(rb"^Pages:\s+(\d+)", r.stdout, re.M)
        if r.returncode != 0 or not m:
            raise WalkError("pdfinfo could not read %s" % path)
        return int(m.group(1))

    def exchange_file_run(self, key, file_caption, path, name):
        """The export (Alt+E) or import (Alt+I) window of the page "Zusatz":
        "QVS Datenaustauschdatei", the path into the file dialog, the result
        message closed with Enter, the window with "Schließen"."""
        known = self.known()
        self.main_command("alt+z", key)
        window = self.new_focused(known)
        known.add(window.id)
        self.x.park_mouse()
        self.save(name + "-window")
        before = os.stat(path).st_mtime_ns if os.path.exists(path) else None
        self.click_in(window, EXCHANGE_BUTTON, True)
        dialog = self.window(file_caption, 60)
        known.add(dialog.id)
        self.file_name_into(dialog, path)
        message = self.new_focused(known, 180)
        if file_caption == CAPTION_EXPORT_SAVE:
            self.wait_file(path, "the export", before)
        self.save(name + "-done")
        self.x.key("Return")
        self.gone(message)
        self.close(window, "Return")     # "Schließen", the default button

    def export_exchange_file(self, path, name):
        self.exchange_file_run("alt+e", CAPTION_EXPORT_SAVE, path, name)

    def close(self, win, key="Escape"):
        self.x.focus(win)
        self.x.key(key)
        self.gone(win)

    def open_editor(self):
        return self.command_window("alt+r", "alt+s", CAPTION_EDITOR, "\"Schüler\"")

    # ---- steps ---------------------------------------------------------------------------

    def step_start(self):
        """The sample school unpacked and chosen; the program opens on it."""
        self.start_sample_school()

    def step_name_list(self):
        """"Schülerliste nach Namen" opens the list preview with its page
        count in the status bar; "Drucken" prints to a PDF of as many pages
        as the preview pages through."""
        chooser = self.open_chooser()
        self.x.type("Gesamt")
        preview = self.choose(chooser, ["Down"], "", "chooser-name-list")
        self.x.park_mouse()
        shot = self.x.wait_screen(lambda s: self.status_pages_width(s, preview) > 0,
                                  "the page count in the list preview's status bar", 120)
        self.save("name-list", shot)
        pages = self.count_pages(preview)
        path = self.documents("Schuelerliste.pdf")
        known = self.known()
        self.x.focus(preview)
        self.click_in(preview, LIST_PRINT_BUTTON)
        self.print_to_file(path, known)
        self.wait_file(path, "printing the name list")
        printed = self.pdf_pages(path)
        if printed != pages:
            raise WalkError("the preview pages through %d pages, the printed PDF has %d" % (pages, printed))
        self.notes["pupils"] = self.read_name_list(path)
        self.close(preview)

    def status_pages_width(self, shot, win):
        y = win.y + win.h - 12
        cols = shot.dark_columns(win.x + STATUS_PAGES[0], y - 6, win.x + STATUS_PAGES[1], y + 6)
        return (cols[-1] - cols[0] + 1) if cols else 0

    def page_view(self, shot, win):
        l, t, r, b = LIST_PAGE_VIEW
        return shot.region(win.x + l, win.y + t, win.x + win.w + r, win.y + win.h + b)

    def count_pages(self, preview):
        """Pages counted with "nächste Seite" until the view stays the same;
        the paging buttons are only there with more than one page."""
        pages = 1
        last = self.page_view(self.x.settled(), preview)
        while pages < 50:
            self.x.focus(preview)
            self.click_in(preview, LIST_NEXT_BUTTON)
            self.x.park_mouse()
            now = self.page_view(self.x.settled(), preview)
            if now == last:
                break
            pages += 1
            last = now
        return pages

    def read_name_list(self, path):
        """(surname, first name, class, pupil number) of every line of the
        printed name list."""
        pupils = []
        for line in self.pdf_text(path).splitlines():
            m = re.match(r"^\s*(\S[^,]*), (\S.*?)\s{2,}\d\d\.\d\d\.\d{4}\s+\S+\s+(\S+)\s+(\d+)\s*$", line)
            if m:
                pupils.append((m.group(1), m.group(2), m.group(3), int(m.group(4))))
        if not pupils:
            raise WalkError("the printed name list names no pupil")
        return pupils

    def step_class_list(self):
        """"Klassenliste A" of the group "Schülerlisten"; the class-list
        dialog takes a class; "Weiter" shows " Druckvorschau"; "PDF" saves
        the list, which holds that class's pupils and no other's."""
        chooser = self.open_chooser()
        # "Schülerlisten" (the first node) opens when selected.
        dialog = self.choose(chooser, ["Down"], "Klassenliste A", "chooser-class-list")
        if dialog.title != CAPTION_CHOOSER or dialog.id == chooser.id:
            raise WalkError("\"Drucken\" on \"Klassenliste A\" opened %r" % dialog.title)
        # The class list opens on a click; typing finds the class, Enter takes it.
        self.click_in(dialog, CLASS_DIALOG_CLASS)
        self.x.type(LIST_CLASS)
        self.x.key("Return")
        self.save("class-dialog")
        known = self.known()
        self.x.key("Return")     # "Weiter", the default button
        preview = self.new_focused(known, 120)
        if preview.title != CAPTION_TEMPLATE_PREVIEW:
            raise WalkError("\"Weiter\" opened %r" % preview.title)
        self.x.park_mouse()
        self.save("class-list")
        self.click_in(preview, TEMPLATE_PDF_BUTTON)
        save = self.window(CAPTION_PDF_SAVE, 60)
        path = self.documents("Klassenliste.pdf")
        self.file_name_into(save, path)
        self.wait_file(path, "the class list's PDF")
        self.gone(preview)
        text = self.pdf_text(path)
        if "Klassenliste " + LIST_CLASS not in text:
            raise WalkError("the PDF is not the class list of %s" % LIST_CLASS)
        wanted = {(s, f) for s, f, c, _ in self.notes["pupils"] if c == LIST_CLASS}
        others = {(s, f) for s, f, c, _ in self.notes["pupils"] if c != LIST_CLASS} - wanted
        found = lambda s, f: re.search(r"(^|\s)%s\s+%s(\s|$)" % (re.escape(s), re.escape(f)), text, re.M)  # noqa
        missing = [p for p in wanted if not found(*p)]
        strangers = [p for p in others if found(*p)]
        if not wanted or missing or strangers:
            raise WalkError("class list %s: missing %r, from other classes %r" % (LIST_CLASS, missing, strangers))

    def step_letter(self):
        """"Elternbrief" opens the letter editor on the current pupil;
        "Text speichern unter..." writes his letter; "nächster Schüler"
        merges the next pupil's."""
        first, second = sorted(self.notes["pupils"], key=lambda p: p[3])[:2]
        chooser = self.open_chooser()
        self.choose(chooser, [], "Elternbrief", "chooser-letter")
        editor = self.wait_prefix(CAPTION_LETTERS)
        self.x.focus(editor)
        self.x.park_mouse()
        self.save("letter")
        path = self.documents("brief.xqt")
        self.save_letter_as(editor, path)
        self.check_letter(path, first, second)
        # The next pupil's letter is a new text (its file name is cleared).
        editor = self.wait_prefix(CAPTION_LETTERS)
        self.x.focus(editor)
        self.click_in(editor, LETTER_NEXT_BUTTON)
        self.x.park_mouse()
        self.save("letter-next")
        path = self.documents("brief-2.xqt")
        self.save_letter_as(editor, path)
        self.check_letter(path, second, first)
        self.notes["letter-pupil"] = second

    def save_letter_as(self, editor, path):
        """"Datei" > "Text speichern unter..." into path."""
        self.x.focus(editor)
        known = self.known()
        self.x.key("alt+d")
        self.x.key("u")
        dialog = self.new_focused(known)
        if dialog.title != CAPTION_SAVE_AS:
            raise WalkError("\"Text speichern unter...\" opened %r" % dialog.title)
        self.file_name_into(dialog, path)
        self.wait_file(path, "Text speichern unter...")
        self.gone(dialog)

    def check_letter(self, path, pupil, other):
        with open(path, "rb") as f:
            data = f.read()
        if not data.startswith(b"<!KxText_Format"):
            raise WalkError("%s does not begin with <!KxText_Format: %r" % (path, data[:20]))
        text = data.decode("utf-8", errors="replace")
        if pupil[1] not in text or pupil[0] not in text:
            raise WalkError("the letter does not name %s %s" % (pupil[1], pupil[0]))
        if other[1] != pupil[1] and other[1] in text:
            raise WalkError("the letter for %s %s still names %s" % (pupil[1], pupil[0], other[1]))

    def step_pupil_file(self):
        """"Dokument in Schülerakte speichern..." with a title: the record
        editor's tab "Schülerakte" lists the entry."""
        editor = self.wait_prefix(CAPTION_LETTERS)
        self.x.focus(editor)
        known = self.known()
        self.x.key("alt+d")
        self.x.key("Down", "Down", "Down", "Down", "Return")
        entry = self.new_focused(known)
        self.x.key("ctrl+a")
        self.x.type(FILE_TITLE)
        self.save("file-entry")
        self.x.key("Return")
        self.gone(entry)
        self.close(editor)     # saved: the editor closes without a question
        record = self.open_editor()
        self.click_in(record, EDITOR_TAB_FILE)
        self.x.park_mouse()
        shot = self.save("file-tab")
        rows = self.text_rows(shot, record, EDITOR_FILE_LIST)
        if rows != 1:
            raise WalkError("the tab \"Schülerakte\" lists %d entries, the one just filed expected" % rows)
        self.close(record)

    def text_rows(self, shot, win, box):
        x0, y0, x1, y1 = box
        rows, inside = 0, False
        for y in range(win.y + y0, win.y + y1):
            dark = shot.dark_count(win.x + x0, y, win.x + x1, y + 1) > 0
            if dark and not inside:
                rows += 1
            inside = dark
        return rows

    def step_export(self):
        """The export window's "QVS Datenaustauschdatei" writes the exchange
        file: every pupil, and the letter filed a step before."""
        path = self.documents(EXCHANGE_FILE)
        self.export_exchange_file(path, "export")
        rows = self.sqlite(path, "SELECT COUNT(*), SUM(Klasse = '<AB>') FROM Schueler")
        if int(rows[0][0]) != SAMPLE_PUPILS or rows[0][1] not in ("0", ""):
            raise WalkError("the exchange file holds %s pupils (%s in <AB>), %d expected"
                            % (rows[0][0], rows[0][1], SAMPLE_PUPILS))
        # The pupil of the letter filed a step before: his telephone number
        # and the letter travel in the file. Without a letter the import step
        # finds the pupil it changed itself.
        if "letter-pupil" not in self.notes:
            return
        surname, first = self.notes["letter-pupil"][:2]
        phone = self.sqlite(path, "SELECT ID, Telefon FROM Schueler WHERE Name = '%s' AND Vorname = '%s'"
                            % (surname.replace("'", "''"), first.replace("'", "''")))
        if len(phone) != 1 or not phone[0][1]:
            raise WalkError("the exchange file has no telephone number of %s %s" % (first, surname))
        self.notes["pupil-id"], self.notes["phone"] = phone[0]
        filed = self.sqlite(path, "SELECT COUNT(*) FROM Dokumente WHERE SID = %d AND Bezeichnung = '%s'"
                            % (int(phone[0][0]), FILE_TITLE))
        if filed[0][0] != "1":
            raise WalkError("the exchange file does not carry the filed letter")

    def step_import(self):
        """A telephone number changed in the record editor; the import of
        the exchange file reports every pupil updated and puts the old
        number back."""
        editor = self.open_editor()
        self.click_in(editor, EDITOR_TAB_MAIN)
        self.click_in(editor, EDITOR_PHONE)
        self.x.key("ctrl+a")
        self.x.type(NEW_PHONE)
        before = self.pupil_table_stamp()
        self.x.key("F9")
        self.wait_stamp_change(before, "F9 after the new telephone number")
        self.save("phone-changed")
        self.close(editor)
        check = self.documents("KDX1_Kontrolle.qvsdat")
        self.export_exchange_file(check, "export-changed")
        if "pupil-id" not in self.notes:
            # The pupil the editor showed: the one pupil with the new number,
            # and his number in the file exported before.
            changed = self.sqlite(check, "SELECT ID FROM Schueler WHERE Telefon = '%s'" % NEW_PHONE)
            if len(changed) != 1:
                raise WalkError("%d pupils have the new telephone number, 1 expected" % len(changed))
            self.notes["pupil-id"] = changed[0][0]
            old_phone = self.sqlite(self.documents(EXCHANGE_FILE),
                                    "SELECT Telefon FROM Schueler WHERE ID = %d" % int(changed[0][0]))
            if len(old_phone) != 1 or not old_phone[0][0] or old_phone[0][0] == NEW_PHONE:
                raise WalkError("the exported file has no telephone number of the changed pupil")
            self.notes["phone"] = old_phone[0][0]
        if self.phone_in(check) != NEW_PHONE:
            raise WalkError("the changed telephone number did not reach the school")
        self.exchange_file_run("alt+i", CAPTION_IMPORT_OPEN, self.documents(EXCHANGE_FILE), "import")
        os.remove(check)
        self.export_exchange_file(check, "export-imported")
        if self.phone_in(check) != self.notes["phone"]:
            raise WalkError("after the import the telephone number is %r, %r before the change"
                            % (self.phone_in(check), self.notes["phone"]))
        # The import makes every pupil with a leaving date a leaver ("<AB>"),
        # whom the export leaves out; the others are all there again.
        staying = self.sqlite(self.documents(EXCHANGE_FILE),
                              "SELECT COUNT(*) FROM Schueler WHERE IFNULL(Abgangdatum, '') = ''")[0][0]
        count = self.sqlite(check, "SELECT COUNT(*) FROM Schueler")[0][0]
        if count != staying:
            raise WalkError("after the import %s pupils are exported, %s expected (those without a leaving date)"
                            % (count, staying))

    def phone_in(self, path):
        rows = self.sqlite(path, "SELECT Telefon FROM Schueler WHERE ID = %d" % int(self.notes["pupil-id"]))
        return rows[0][0] if rows else None

    def step_statistics_print(self):
        """The statistics window's print button opens the chooser on
        "Statistik A"; "Drucken" there prints that statistic."""
        known = self.known()
        self.main_command("alt+r", "alt+k")
        stats = self.new_focused(known)
        known.add(stats.id)
        self.click_in(stats, STATISTICS_PRINT, True)
        chooser = self.new_focused(known)
        if chooser.title != CAPTION_CHOOSER:
            raise WalkError("the statistics' print button opened %r" % chooser.title)
        self.x.park_mouse()
        shot = self.save("statistics-chooser")
        rows = self.selected_rows(shot, chooser)
        if not rows or rows[0] < chooser.y + STATISTIK_A_ROW[0] or rows[-1] > chooser.y + STATISTIK_A_ROW[1]:
            raise WalkError("the chooser did not open on \"Statistik A\" (selection at %r)"
                            % ((rows[0] - chooser.y, rows[-1] - chooser.y) if rows else None,))
        known.add(chooser.id)
        self.x.key("alt+d")
        preview = self.new_focused(known, 120)
        self.x.park_mouse()
        self.save("statistik-a")
        self.close(preview)
        self.close(stats)

    # Each part starts on the sample school and ends through "Beenden".
    PARTS = [
        ("lists", [("start", step_start), ("name-list", step_name_list), ("class-list", step_class_list),
                   ("statistics-print", step_statistics_print), ("quit", session.ProgramSession.step_quit)]),
        ("letter", [("start", step_start), ("name-list", step_name_list), ("letter", step_letter),
                    ("pupil-file", step_pupil_file), ("export", step_export),
                    ("quit", session.ProgramSession.step_quit)]),
        ("import", [("start", step_start), ("export", step_export), ("import", step_import),
                    ("quit", session.ProgramSession.step_quit)]),
    ]


def main():
    return session.main(PrintWalk, __doc__)


if __name__ == "__main__":
    sys.exit(main())
