#!/usr/bin/env python3
"""The third user test: the lists, labels and cards of the print chooser's
added groups, and the absence overview's "Drucken", as a school secretary
prints them on a virtual X server.

    scripts/usertest/walk_chooser.py [--build BUILD_DIR] [--out FOLDER]

Same harness as walk_print.py (Xvfb 1280x1024x24, clock 1 September 2026,
12:30, a fresh HOME, the sample school). The name list is printed first, so
the walk knows every pupil's class. Then, each chosen through the main
window's "Drucken": "Klassenliste A" of the group "Klassenlisten" for one
class, "Adressetiketten 1 (Schüler)" of "Etiketten und Ausweise" for that
class, and "Schülerkarteikarte DIN A4" of "Karteikarten und Kalender" for
the current pupil; each is printed through the print dialog's "print to
file" and its PDF read with pdftotext. Last, the absence overview's
"Drucken" opens the chooser on "Übersicht Schulversäumnisse Schule"; after
its period, the template preview saves a PDF. Screenshots: BUILD_DIR/usertest/chooser-NN-step.png.

Exit: 0 all steps passed, 1 a step failed, 77 no X server tools (skipped).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session  # noqa: E402
import walk_print  # noqa: E402
from walk_print import CAPTION_CHOOSER, CAPTION_TEMPLATE_PREVIEW, CAPTION_PDF_SAVE, LIST_CLASS  # noqa: E402
from xdrive import WalkError  # noqa: E402

CAPTION_DRAWN_PREVIEW = "Druckvorschau"
CAPTION_ABSENCES = "Übersicht Schulversäumnisse"
CAPTION_PERIOD = " " + session.PRODUCT + " - Fehlzeitenliste"

# Places, measured from the windows' top left (or right and bottom where
# given), at 96 dpi without a window manager.
CLASS_CHOOSER_KLASSE = (18, 65)     # " für Klasse" in the class chooser
FEHLZEITEN_BUTTON = (804, 52)       # "Fehlzeiten" on the ribbon's page "Start"
DRAWN_PRINT_BUTTON = (112, 15)      # "Drucken" in the drawn-page preview's bar
ABSENCES_PRINT = (160, 22)          # " Drucken" of the absence overview: from the left and bottom


class ChooserWalk(walk_print.PrintWalk):
    PREFIX = "chooser-"
    TOOLS = ("pdftotext", "pdfinfo")

    # ---- helpers -----------------------------------------------------------------------

    def choose_added(self, group, downs, name):
        """An entry of a group after the fixed tree: typing the group's name
        selects it (and so opens it), Down goes to its entry; then "Drucken"
        (Alt+D). Returns the window that opens."""
        chooser = self.open_chooser()
        self.x.focus(chooser)
        self.x.type(group)
        time.sleep(0.6)        # the tree's type-ahead ends before the arrow keys
        self.x.key(*(["Down"] * downs))
        self.x.park_mouse()
        shot = self.save(name)
        if not self.selected_rows(shot, chooser):
            raise WalkError("nothing is selected in the chooser after typing %r" % group)
        known = self.known()
        self.x.key("alt+d")
        return self.new_focused(known, 120)

    def choose_class(self, dialog, name):
        """The class chooser " Drucken": a click on " für Klasse" shows the
        class box, Tab goes there, the class is typed, Enter for "OK".
        Returns the windows known before."""
        if dialog.title != CAPTION_CHOOSER:
            raise WalkError("the list opened %r, not the class chooser" % dialog.title)
        self.x.focus(dialog)
        self.click_in(dialog, CLASS_CHOOSER_KLASSE)
        self.x.key("Tab")
        self.x.type(LIST_CLASS)
        self.x.park_mouse()
        self.save(name)
        known = self.known()
        known.add(dialog.id)
        self.x.key("Return")
        self.gone(dialog)
        return known

    def print_list_preview(self, preview, path, what):
        """The list preview: its page count shown, "Drucken", the print
        dialog's "print to file"; the PDF's text."""
        self.x.park_mouse()
        shot = self.x.wait_screen(lambda s: self.status_pages_width(s, preview) > 0,
                                  "the page count in the list preview's status bar", 120)
        self.save(what, shot)
        known = self.known()
        self.x.focus(preview)
        self.click_in(preview, walk_print.LIST_PRINT_BUTTON)
        self.print_to_file(path, known)
        self.wait_file(path, what)
        self.close(preview)
        return self.pdf_text(path)

    def class_pupils(self):
        pupils = [(s, f) for s, f, c, _ in self.notes["pupils"] if c == LIST_CLASS]
        if not pupils:
            raise WalkError("the name list shows no pupil of class %s" % LIST_CLASS)
        return pupils

    def check_names(self, text, wanted, what):
        missing = [p for p in wanted if p[0] not in text or p[1] not in text]
        if missing:
            raise WalkError("%s: the PDF does not name %r" % (what, missing))

    def check_no_other_class(self, text, what):
        wanted = {s for s, f in self.class_pupils()}
        others = sorted({s for s, f, c, _ in self.notes["pupils"] if c != LIST_CLASS} - wanted)
        strangers = [s for s in others if re.search(r"(^|\s)%s(\s|,|$)" % re.escape(s), text, re.M)]
        if strangers:
            raise WalkError("%s: the PDF names pupils of other classes: %r" % (what, strangers))

    # ---- steps ---------------------------------------------------------------------------

    def step_class_list_data(self):
        """"Klassenliste A" of "Klassenlisten" for class 3a: the banded class
        list in the list preview, printed: every pupil of the class, none of
        another."""
        dialog = self.choose_added("Klassenlisten", 1, "chooser-class-list")
        known = self.choose_class(dialog, "class-choice")
        preview = self.new_focused(known, 120)
        path = self.documents("Klassenliste-A-Daten.pdf")
        text = self.print_list_preview(preview, path, "class-list-data")
        self.check_names(text, self.class_pupils(), "Klassenliste A")
        self.check_no_other_class(text, "Klassenliste A")

    def step_labels(self):
        """"Adressetiketten 1 (Schüler)" of "Etiketten und Ausweise" for class
        3a: the label-sheet settings confirmed, the labels printed: one label
        a pupil of the class."""
        dialog = self.choose_added("Etiketten und Ausweise", 1, "chooser-labels")
        known = self.choose_class(dialog, "labels-class")
        sheet = self.new_focused(known, 60)
        known.add(sheet.id)
        self.x.park_mouse()
        self.save("label-sheet")
        self.x.key("Return")       # "OK"
        self.gone(sheet)
        preview = self.new_focused(known, 120)
        path = self.documents("Adressetiketten.pdf")
        text = self.print_list_preview(preview, path, "labels")
        self.check_names(text, self.class_pupils(), "Adressetiketten")
        self.check_no_other_class(text, "Adressetiketten")

    def step_record_card(self):
        """"Schülerkarteikarte DIN A4" of "Karteikarten und Kalender": the
        current pupil's card in the drawn-page preview, printed: a card with
        the pupil's name, school entry and remarks."""
        dialog = self.choose_added("Karteikarten und Kalender", 1, "chooser-record-card")
        known = self.known()
        known.add(dialog.id)
        self.x.park_mouse()
        self.save("card-scope")
        self.x.key("Return")       # the current pupil
        self.gone(dialog)
        preview = self.new_focused(known, 120)
        if preview.title != CAPTION_DRAWN_PREVIEW:
            raise WalkError("the record card opened %r" % preview.title)
        self.x.park_mouse()
        self.save("record-card")
        path = self.documents("Karteikarte.pdf")
        known = self.known()
        self.x.focus(preview)
        self.click_in(preview, DRAWN_PRINT_BUTTON)
        self.print_to_file(path, known)
        self.wait_file(path, "the record card")
        self.close(preview)
        text = self.pdf_text(path)
        if "Name, Vorname" not in text or "Einschulung" not in text or "Bemerkungen" not in text:
            raise WalkError("the PDF is not a record card")
        named = [(s, f) for s, f, c, _ in self.notes["pupils"] if "%s, %s" % (s, f) in text]
        if not named:
            raise WalkError("the record card names no pupil of the school")

    def step_absences(self):
        """The absence overview's "Drucken": the chooser opens on
        "Übersicht Schulversäumnisse Schule"; "Drucken" there shows the
        school's absences in the template preview, saved as PDF."""
        known = self.known()
        self.refresh_main()
        self.x.focus(self.main)
        self.click_in(self.main, FEHLZEITEN_BUTTON)
        overview = self.new_focused(known)
        if overview.title != CAPTION_ABSENCES:
            raise WalkError("the absences command opened %r" % overview.title)
        known.add(overview.id)
        self.x.park_mouse()
        self.save("absences")
        self.x.click(overview.x + ABSENCES_PRINT[0], overview.y + overview.h - ABSENCES_PRINT[1])
        chooser = self.new_focused(known)
        if chooser.title != CAPTION_CHOOSER:
            raise WalkError("the overview's \"Drucken\" opened %r" % chooser.title)
        known.add(chooser.id)
        self.x.park_mouse()
        shot = self.save("absences-chooser")
        if not self.selected_rows(shot, chooser):
            raise WalkError("the chooser opened with nothing selected")
        self.x.key("alt+d")
        self.gone(chooser)
        # The period of the list: the school half-year's, as offered.
        period = self.new_focused(known, 60)
        if period.title != CAPTION_PERIOD:
            raise WalkError("\"Drucken\" opened %r, not the period of the absences" % period.title)
        known.add(period.id)
        self.x.park_mouse()
        self.save("absences-period")
        self.x.key("Return")       # "OK"
        self.gone(period)
        preview = self.new_focused(known, 120)
        if preview.title != CAPTION_TEMPLATE_PREVIEW:
            raise WalkError("\"OK\" opened %r" % preview.title)
        self.x.park_mouse()
        self.save("absences-preview")
        self.click_in(preview, walk_print.TEMPLATE_PDF_BUTTON)
        save = self.window(CAPTION_PDF_SAVE, 60)
        path = self.documents("Schulversaeumnisse.pdf")
        self.file_name_into(save, path)
        self.wait_file(path, "the absences' PDF")
        self.gone(preview)
        text = self.pdf_text(path)
        if "Übersicht Schulversäumnisse" not in text or "Gesamt" not in text:
            raise WalkError("the PDF is not the school's absence overview")
        self.close(overview)

    # Each part starts on the sample school and ends through "Beenden".
    PARTS = [
        ("lists", [("start", walk_print.PrintWalk.step_start), ("name-list", walk_print.PrintWalk.step_name_list),
                   ("class-list-data", step_class_list_data), ("quit", session.ProgramSession.step_quit)]),
        ("labels", [("start", walk_print.PrintWalk.step_start), ("name-list", walk_print.PrintWalk.step_name_list),
                    ("labels", step_labels), ("quit", session.ProgramSession.step_quit)]),
        ("cards", [("start", walk_print.PrintWalk.step_start), ("name-list", walk_print.PrintWalk.step_name_list),
                   ("record-card", step_record_card), ("absences", step_absences),
                   ("quit", session.ProgramSession.step_quit)]),
    ]


def main():
    return session.main(ChooserWalk, __doc__)


if __name__ == "__main__":
    sys.exit(main())
