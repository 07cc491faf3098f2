#!/usr/bin/env python3
"""The user test: the built program as a school secretary starts it, on a
virtual X server, driven with keys and clicks.

    scripts/usertest/walk.py [--build BUILD_DIR] [--out FOLDER]

Starts Xvfb (1280x1024x24), fixes the clock at 1 September 2026, 12:30 (in
the school year of the sample school), gives the program a fresh HOME with
an empty data folder and walks it: after every
step a screenshot goes to BUILD_DIR/usertest/NN-step.png and the captions,
sampled colours and files on disk are checked. A last block starts the
program at 150 % and reaches the search, the filter, the editor and "Datei"
by keyboard alone. Steps whose window is not in
the program yet are listed as PENDING and not counted.

Exit: 0 all steps passed, 1 a step failed, 77 no X server tools (skipped).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session  # noqa: E402
import xdrive  # noqa: E402
from session import (BACKUP_SKIP_BUTTON, CAPTION_SCHOOL, DATEI_BUTTON, PRODUCT, SCHOOL, STATUS_PANELS,  # noqa: E402,F401
                     STATUS_Y, changed, make_read_only, make_writable, read_text)
from xdrive import WalkError  # noqa: E402

CAPTION_NO_SCHOOL = PRODUCT + " - [Schule auswählen]"
CAPTION_SELECT = "Schule auswählen"
CAPTION_SEARCH = " Suchen [F7]"
CAPTION_FILTER = " " + PRODUCT + " - Datenfilter"
CAPTION_EDITOR = " Datenblatt Schüler"
BACKUP_ZIP = "KDX_Musterschule_20260901_1230.zip"

# The place the walk gives the main window before closing; the second start
# must show it there again.
PLACE = (40, 30, 1100, 860)

# Steps that wait for windows not yet in the program: listed, not run.
PENDING = {
}


# ---- where things are in the main window ----------------------------------------------------
# Offsets from the main window's top left (the window has no frame: Xvfb runs
# without a window manager). The ribbon and status bar keep their places
# whatever the window's size; the status bar is measured from the bottom.

FILTER_BUTTON = (527, 57)           # "Filter" on the ribbon's "Start" page
STATISTICS_BUTTON = (725, 57)       # "Statistik" on the ribbon's "Start" page
CLASS_CHOOSER = (918, 108)          # cbKlasse in the title band
GRID_TOP = 124                      # the grid's header row, from the window's top
GRID_HEADER = 26                    # height of the grid's header row
GRID_NAME_COLUMN = (106, 310)       # x range of the column "Name, Vorname"
GRID_ROW_GAP = 12                   # blank lines that end a grid row's text
SELECT_LIST_X = (30, 300)           # the school list of "Schule auswählen", from its left
SELECT_FIRST_ROW = (12, 30)         # y range of that list's first row, from the dialog's top

# Places in windows that are not in the program yet: measured when their
# steps are switched on.
EDITOR_BLUE = (0, 128, 192)         # the editor's top panel for a boy
EDITOR_TABS_Y = 65                  # the editor's tab row, from its top
EDITOR_CANCEL = (183, 21)           # "Bearbeiten abbrechen": x from the left, y from the bottom
ADMIN_BACKUP_X = (25, 60)           # " Sichern" on the administration's first page: an x range inside it;
ADMIN_BACKUP_Y = (80, 300)          # its row moves with the wrapping of the text above, so it is looked for
BUTTON_FRAME = (171, 171, 171)      # the frame colour of a push button
ADMIN_CLOSE_BUTTON = (50, 22)       # "Schließen": from the administration's right and bottom

# Editing, the restore and a second workstation: places in the record
# editor and the administration, from the window's top left.
EDITOR_NAME = (357, 97)             # the name field "Name:"
EDITOR_BIRTH = (357, 154)           # "Geburtsdatum:"
EDITOR_STREET = (357, 474)          # "Straße:"
ADMIN_RESTORE_TAB = (142, 24)       # the tab "Wiederherstellen"
CAPTION_OPEN_BACKUP = "QVS Sicherungsdatei auswählen"
CAPTION_WARNING = "Warnung"         # the pupil table's lock and change messages

CLASS_KEY = "4"                     # first letter of a class present on the walk's day
SEARCH_NAME = "Kowalski"            # a surname of the sample school
FILTER_CLASS = "4b"                 # the class the data filter keeps


class Walk(session.ProgramSession):
    PENDING = PENDING

    # ---- steps ---------------------------------------------------------------------------

    def step_no_school(self):
        """With no school the caption says "Schule auswählen" and only the
        status bar's last panel speaks: it asks to open a school."""
        self.fresh_home()
        self.start()
        self.main = self.window(CAPTION_NO_SCHOOL)
        self.x.park_mouse()
        shot = self.save("no-school")
        data = self.data_folder()
        if not os.path.isdir(data):
            raise WalkError("data folder %s was not made" % data)
        schools = [d for d in os.listdir(data) if os.path.isfile(os.path.join(data, d, "schueler.dat"))]
        if schools:
            raise WalkError("fresh data folder already holds %r" % schools)
        for panel in (0, 1, 2):
            if self.panel_text_width(shot, panel):
                raise WalkError("status panel %d shows text without a school" % panel)
        width = self.panel_text_width(shot, 3)
        if width < 300:
            raise WalkError("status bar holds no request to open a school (text %d px wide)" % width)
        self.notes["ask-width"] = width

    def step_select_dialog(self):
        """"Datei" > "Schule öffnen" shows the school selection with the
        unpacked sample school."""
        self.open_datei_menu_item(1)
        dialog = self.window(CAPTION_SELECT)
        self.x.park_mouse()
        shot = self.save("select-school")
        table = os.path.join(self.data_folder(), SCHOOL, "schueler.dat")
        if not os.path.isfile(table):
            raise WalkError("the sample school was not unpacked: %s missing" % table)
        # One school listed: text in the list's first row, none below it.
        x0, x1 = dialog.x + SELECT_LIST_X[0], dialog.x + SELECT_LIST_X[1]
        first = shot.dark_count(x0, dialog.y + SELECT_FIRST_ROW[0], x1, dialog.y + SELECT_FIRST_ROW[1])
        rest = shot.dark_count(x0, dialog.y + SELECT_FIRST_ROW[1] + 2, x1, dialog.y + dialog.h - 30)
        if not first or rest:
            raise WalkError("the school list does not show exactly one school (%d text pixels in the first row, "
                            "%d below)" % (first, rest))
        self.select_dialog = dialog

    def step_open_school(self):
        """Choosing the school opens it: caption, date, count, headers."""
        self.x.focus(self.select_dialog)
        self.x.key("space", "Return")
        self.x.wait_gone(self.proc.pid, CAPTION_SELECT)
        self.refresh_main()
        self.x.park_mouse()
        shot = self.save("school-open")
        for panel in (0, 1, 3):
            if not self.panel_text_width(shot, panel):
                raise WalkError("status panel %d is empty with the school open" % panel)
        if self.panel_text_width(shot, 2) or self.panel_dark(shot, 2):
            raise WalkError("the filter panel shows a filter right after opening")
        header = shot.dark_columns(self.main.x, self.main.y + GRID_TOP + 2, self.main.x + self.main.w - 20,
                                   self.main.y + GRID_TOP + GRID_HEADER - 2)
        if not header or header[-1] - header[0] < self.main.w // 2:
            raise WalkError("the grid shows no column headers")
        if not self.grid_rows(shot):
            raise WalkError("the grid shows no pupils")
        self.notes["count-all"] = self.panel_region(shot, 1)
        self.notes["sort-width"] = self.panel_text_width(shot, 3)

    def step_class(self):
        """A class chosen in cbKlasse by keyboard lowers the pupil count; no
        "Filter EIN" follows from it."""
        before = self.x.settled()
        rows_before = self.grid_rows(before)
        self.x.click(self.main.x + CLASS_CHOOSER[0], self.main.y + CLASS_CHOOSER[1])
        # The list is open: the first class that starts with CLASS_KEY, then Enter.
        self.x.type(CLASS_KEY)
        self.x.key("Return")
        self.x.park_mouse()
        shot = self.x.wait_screen(lambda s: self.panel_region(s, 1) != self.notes["count-all"],
                                  "a new pupil count after choosing a class")
        self.save("class-chosen", shot)
        rows = self.grid_rows(shot)
        if rows >= rows_before:
            raise WalkError("the grid shows %d rows after choosing a class, %d before" % (rows, rows_before))
        if self.panel_dark(shot, 2) or self.panel_text_width(shot, 2):
            raise WalkError("choosing a class switched the filter panel on")
        self.notes["rows-class"] = rows

    def grid_rows(self, shot):
        """Rows of the pupil grid that hold text, counted down the name column."""
        x0 = self.main.x + GRID_NAME_COLUMN[0]
        x1 = self.main.x + GRID_NAME_COLUMN[1]
        y0 = self.main.y + GRID_TOP + GRID_HEADER
        y1 = self.main.y + self.main.h - STATUS_Y - 20
        rows = 0
        inside = False
        gap = 0
        for y in range(y0, y1):
            dark = shot.dark_count(x0, y, x1, y + 1) > 0
            if dark and not inside:
                rows += 1
                inside = True
                gap = 0
            elif not dark:
                gap += 1
                if gap > GRID_ROW_GAP:
                    inside = False
        return rows

    def highlight_rows(self, shot):
        """The y of grid lines drawn in the selection colour."""
        x = self.main.x + GRID_NAME_COLUMN[1] - 4
        found = []
        for y in range(self.main.y + GRID_TOP + GRID_HEADER, self.main.y + self.main.h - STATUS_Y - 20):
            r, g, b = shot.pixel(x, y)
            if b > 150 and r < 120 and b - r > 60:
                found.append(y)
        return found

    def step_search(self):
        """F7 opens the search; a name and Enter move the grid to that
        pupil. The search lifts every filter: all pupils, "Filter EIN"."""
        before = self.x.settled()
        self.x.focus(self.main)
        self.x.key("F7")
        dialog = self.window(CAPTION_SEARCH)
        self.x.focus(dialog)
        self.x.type(SEARCH_NAME)
        self.save("search", self.x.settled())
        self.x.key("Return")
        self.x.wait_gone(self.proc.pid, CAPTION_SEARCH)
        self.refresh_main()
        shot = self.x.wait_screen(lambda s: self.panel_dark(s, 2), "the dark panel \"Filter EIN\" after the search")
        self.save("search-found", shot)
        after = self.highlight_rows(shot)
        if not after:
            raise WalkError("no grid row is selected after the search")
        if after == self.highlight_rows(before):
            raise WalkError("the search left the grid on the row it was on")
        if self.grid_rows(shot) <= self.grid_rows(before):
            raise WalkError("the search did not list every pupil")

    def right_click_filter(self, what):
        self.x.click(self.main.x + FILTER_BUTTON[0], self.main.y + FILTER_BUTTON[1], button=3)
        self.x.park_mouse()
        shot = self.x.wait_screen(lambda s: not self.panel_dark(s, 2), what)
        if self.panel_text_width(shot, 2):
            raise WalkError("the filter panel still holds text after removing the filter")
        return shot

    def step_filter_reset(self):
        """A right click on "Filter" goes back to the present pupils: the
        filter panel is light and empty."""
        shot = self.right_click_filter("the filter panel light after the right click")
        self.save("filter-reset", shot)
        self.notes["rows-present"] = self.grid_rows(shot)

    def step_filter_on(self):
        """The data filter: a class typed into its class field, Enter; the
        status bar shows "Filter EIN" on a dark panel, the grid fewer rows."""
        self.x.click(self.main.x + FILTER_BUTTON[0], self.main.y + FILTER_BUTTON[1])
        dialog = self.window(CAPTION_FILTER)
        self.x.park_mouse()
        self.x.focus(dialog)
        self.x.key("ctrl+a")
        self.x.type(FILTER_CLASS)
        self.save("filter-dialog", self.x.settled())
        self.x.key("Return")
        self.x.wait_gone(self.proc.pid, CAPTION_FILTER)
        self.refresh_main()
        shot = self.x.wait_screen(lambda s: self.panel_dark(s, 2), "the dark panel \"Filter EIN\"")
        self.save("filter-on", shot)
        if not self.light_text(shot, 2):
            raise WalkError("the dark filter panel holds no text")
        rows = self.grid_rows(shot)
        if not 0 < rows < self.notes["rows-present"]:
            raise WalkError("the filtered grid shows %d rows, %d without filter" % (rows, self.notes["rows-present"]))

    def light_text(self, shot, panel):
        x0, y0, x1, y1 = self.status_panel(shot, panel)
        return any(min(shot.pixel(x, y)) > 200 for x in range(x0, x1) for y in range(y0, y1))

    def step_filter_off(self):
        """A right click on "Filter" removes the data filter again."""
        shot = self.right_click_filter("the filter panel light again")
        self.save("filter-off", shot)
        if self.grid_rows(shot) != self.notes["rows-present"]:
            raise WalkError("without the filter the grid shows %d rows, before %d"
                            % (self.grid_rows(shot), self.notes["rows-present"]))

    def editor_top_colour(self, shot, win):
        """"blue" or "red" by the widest run of that colour in the editor's
        top band, None when neither is there."""
        best = {}
        for y in range(win.y, min(win.y + 140, win.y + win.h)):
            for name, test in (("blue", lambda p: p == EDITOR_BLUE),
                               # a calm red for girls, not the pure one
                               ("red", lambda p: p[0] > 150 and p[0] - max(p[1], p[2]) > 80)):
                run = longest = 0
                for x in range(win.x, win.x + win.w):
                    run = run + 1 if test(shot.pixel(x, y)) else 0
                    longest = max(longest, run)
                best[name] = max(best.get(name, 0), longest)
        name = max(best, key=best.get)
        return name if best[name] > win.w // 3 else None

    def step_editor_open(self):
        """Enter on the grid opens the record editor; its top panel is blue
        for a boy and red for a girl; Esc closes it."""
        self.x.focus(self.main)
        self.x.key("Return")
        editor = self.window(CAPTION_EDITOR)
        self.x.park_mouse()
        shot = self.save("editor")
        if self.editor_top_colour(shot, editor) is None:
            raise WalkError("the editor's top panel is neither blue nor red")
        self.x.focus(editor)
        self.x.key("Escape")
        self.x.wait_gone(self.proc.pid, CAPTION_EDITOR)

    def step_editor_insert(self):
        """F4 inserts: only "Hauptdaten" is left; Esc does not close while
        inserting; cancelling, then Esc, closes."""
        self.x.focus(self.main)
        count = self.panel_region(self.x.settled(), 1)
        self.x.key("Return")
        editor = self.window(CAPTION_EDITOR)
        self.x.focus(editor)
        full = self.x.settled()
        self.x.key("F4")
        shot = self.x.wait_screen(lambda s: changed(full, s, editor), "the editor showing a new record")
        self.save("editor-new", shot)
        # The tab row shrinks to one tab: its right part is empty now.
        tabs_full = full.dark_columns(editor.x, editor.y + EDITOR_TABS_Y - 6, editor.x + editor.w,
                                      editor.y + EDITOR_TABS_Y + 6)
        tabs_new = shot.dark_columns(editor.x, editor.y + EDITOR_TABS_Y - 6, editor.x + editor.w,
                                     editor.y + EDITOR_TABS_Y + 6)
        if not tabs_new or not tabs_full or tabs_new[-1] >= tabs_full[-1] - 100:
            raise WalkError("the tab row did not shrink to \"Hauptdaten\" for a new record")
        self.x.key("Escape")
        time.sleep(1.5)
        if self.x.find(self.proc.pid, CAPTION_EDITOR) is None:
            raise WalkError("Esc closed the editor while inserting")
        self.save("editor-esc-kept")
        self.x.click(editor.x + EDITOR_CANCEL[0], editor.y + editor.h - EDITOR_CANCEL[1])
        self.x.park_mouse()
        self.x.focus(editor)
        self.x.key("Escape")
        self.x.wait_gone(self.proc.pid, CAPTION_EDITOR)
        # The cancelled record did not reach the table: the count is the same.
        self.x.park_mouse()
        shot = self.x.settled()
        if self.panel_region(shot, 1) != count:
            self.save("editor-cancelled", shot)
            raise WalkError("the pupil count changed after the new record was cancelled")

    def step_statistics(self):
        """The statistics window: caption with the school, stacked blue and
        red bars."""
        known = {w.id for w in self.x.windows(self.proc.pid)}
        self.x.click(self.main.x + STATISTICS_BUTTON[0], self.main.y + STATISTICS_BUTTON[1])
        win = self.new_window(known)
        self.x.park_mouse()
        shot = self.save("statistics")
        if not win.title.startswith(PRODUCT) or "[" + SCHOOL + "]" not in win.title:
            raise WalkError("statistics window caption %r" % win.title)
        blue = red = 0
        for y in range(win.y, win.y + win.h, 2):
            for x in range(win.x, win.x + win.w, 2):
                r, g, b = shot.pixel(x, y)
                if b > 150 and r < 90 and g < 150:
                    blue += 1
                elif r > 180 and g < 80 and b < 80:
                    red += 1
        if blue < 200 or red < 200:
            raise WalkError("no stacked bars: %d blue and %d red sample points" % (blue, red))
        self.x.focus(win)
        self.x.key("Escape")
        self.x.wait_gone(self.proc.pid, win.title)

    def button_rows(self, shot, win, xs, ys):
        """The screen y of the top and bottom frame line of the first push
        button that spans the x range xs, looked for in the y range ys (both
        from the window's top left)."""
        def frame_line(y):
            return all(shot.pixel(win.x + x, y) == BUTTON_FRAME for x in range(*xs))
        lines = [y for y in range(win.y + ys[0], win.y + ys[1]) if frame_line(y)]
        for top in lines:
            for bottom in lines:
                if 15 <= bottom - top <= 40:
                    return top, bottom
        raise WalkError("no push button found in %r" % win)

    def step_admin_backup(self):
        """The administration's "Sichern" writes the ZIP backup named by
        school and time (the program was started at 12:30 a moment ago)."""
        known = {w.id for w in self.x.windows(self.proc.pid)}
        self.open_datei_menu_item(2)
        admin = self.new_window(known)
        self.x.park_mouse()
        self.save("administration")
        top, bottom = self.button_rows(self.x.settled(), admin, ADMIN_BACKUP_X, ADMIN_BACKUP_Y)
        self.x.click(admin.x + sum(ADMIN_BACKUP_X) // 2, (top + bottom) // 2)
        # The save dialog proposes the name; Enter takes it.
        known.add(admin.id)
        save = self.new_window(known)
        self.x.focus(save)
        self.save("backup-name")
        self.x.key("Return")
        deadline = time.monotonic() + 60
        found = None
        while found is None:
            for root, _, files in os.walk(self.home):
                if BACKUP_ZIP in files:
                    found = os.path.join(root, BACKUP_ZIP)
            if time.monotonic() > deadline:
                raise WalkError("%s was not written" % BACKUP_ZIP)
            time.sleep(0.5)
        with open(found, "rb") as f:
            if f.read(4) != b"PK\x03\x04":
                raise WalkError("%s is no ZIP archive" % found)
        self.save("backup-written")
        # The result message follows; Enter closes it, then "Schließen" the
        # administration, which opens the school again.
        known.add(save.id)
        message = self.new_window(known)
        self.x.focus(message)
        self.save("backup-result")
        self.x.key("Return")
        deadline = time.monotonic() + 30
        while message.id in {w.id for w in self.x.windows(self.proc.pid)}:
            if time.monotonic() > deadline:
                raise WalkError("the message %r after the backup did not close" % message.title)
            time.sleep(0.25)
        self.x.focus(admin)
        self.x.click(admin.x + admin.w - ADMIN_CLOSE_BUTTON[0], admin.y + admin.h - ADMIN_CLOSE_BUTTON[1])
        self.x.wait_gone(self.proc.pid, admin.title)
        self.refresh_main()

    def step_close(self):
        """Closing asks for a backup; "ohne Sicherung weiter" ends the
        program and the settings name the school."""
        self.x.move(self.main, *PLACE)
        self.refresh_main()
        got = (self.main.x, self.main.y, self.main.w, self.main.h)
        if got != PLACE:
            raise WalkError("the window could not be placed at %r (is at %r)" % (PLACE, got))
        self.close_program()
        settings = read_text(self.settings_file())
        if "Datenbank=" + SCHOOL not in settings:
            raise WalkError("settings %s do not name %s:\n%s" % (self.settings_file(), SCHOOL, settings))
        zips = [n for n in os.listdir(self.data_folder()) if n.lower().endswith(".zip")]
        if zips:
            raise WalkError("a backup was written although the walk went on without one: %r" % zips)

    def step_second_start(self):
        """A second start opens the school at once, at the saved place."""
        self.start()
        self.main = self.window(CAPTION_SCHOOL, forbidden=(CAPTION_SELECT,))
        self.x.park_mouse()
        shot = self.save("second-start")
        got = (self.main.x, self.main.y, self.main.w, self.main.h)
        if got != PLACE:
            raise WalkError("second start shows the window at %r, saved was %r" % (got, PLACE))
        self.notes["sort-width"] = self.panel_text_width(shot, 3)

    def step_second_close(self):
        self.close_program()

    def step_read_only(self):
        """A read-only school folder: the program says so at opening and the
        status bar adds the write protection to the sort panel."""
        make_read_only(os.path.join(self.data_folder(), SCHOOL))
        self.start()
        notice = self.window(PRODUCT, forbidden=(CAPTION_SELECT,))
        self.save("read-only-notice")
        self.x.focus(notice)
        self.x.key("Return")
        self.main = self.window(CAPTION_SCHOOL, forbidden=(CAPTION_SELECT,))
        self.x.park_mouse()
        shot = self.save("read-only")
        if not self.grid_rows(shot):
            raise WalkError("the read-only school shows no pupils")
        width = self.panel_text_width(shot, 3)
        if width <= self.notes["sort-width"] + 40:
            raise WalkError("sort panel text %d px wide, as wide as without write protection (%d px)"
                            % (width, self.notes["sort-width"]))

    def step_read_only_editor(self):
        """The editor on a read-only school says so in its caption."""
        # After the notice the grid does not hold the focus: a click on its
        # first row gives it.
        self.x.focus(self.main)
        self.x.click(self.main.x + GRID_NAME_COLUMN[0] + 20, self.main.y + GRID_TOP + GRID_HEADER + 10)
        self.x.key("Return")
        caption = CAPTION_EDITOR + "  (schreibgeschützt)"
        editor = self.window(caption)
        self.save("read-only-editor")
        self.x.focus(editor)
        self.x.key("Escape")
        self.x.wait_gone(self.proc.pid, caption)

    def step_read_only_close(self):
        """Closing a read-only school asks for no backup."""
        try:
            self.close_program(expect_backup_dialog=False)
        finally:
            make_writable(os.path.join(self.data_folder(), SCHOOL))

    # ---- by keyboard alone, at 150 % ----------------------------------------------------
    # A third start with the screen scaled to 150 %: the search (F7), the data
    # filter (Alt+I, the mnemonic of "Filter"), the record editor (Alt+S,
    # "Schüler") and the menu "Datei" (Alt+D) are reached with keys only; a
    # screenshot of each goes beside the others ("kb-..."). Windows are
    # recognised by their captions: places measured at 100 % do not hold here.

    def keyboard_start(self):
        self.scale = "1.5"
        try:
            self.start()
        finally:
            self.scale = None
        self.main = self.window(CAPTION_SCHOOL, forbidden=(CAPTION_SELECT,))
        self.x.park_mouse()
        self.save("kb-main-150")
        self.x.focus(self.main)

    def step_keyboard_search(self):
        """F7 opens the search, a name and Enter take the pupil."""
        self.keyboard_start()
        self.x.key("F7")
        dialog = self.window(CAPTION_SEARCH)
        # Without a window manager the new window is given the focus here,
        # as a desktop would.
        self.x.focus(dialog)
        self.x.type(SEARCH_NAME)
        self.save("kb-search-150")
        self.x.key("Return")
        self.x.wait_gone(self.proc.pid, CAPTION_SEARCH)
        self.refresh_main()
        self.save("kb-search-found-150")

    def step_keyboard_filter(self):
        """Alt+I opens the data filter; a class typed and Enter filter the
        grid; Alt+I and Escape leave it again."""
        self.x.focus(self.main)
        self.x.key("alt+i")
        self.x.focus(self.window(CAPTION_FILTER))
        self.x.key("ctrl+a")
        self.x.type(FILTER_CLASS)
        self.save("kb-filter-150")
        self.x.key("Return")
        self.x.wait_gone(self.proc.pid, CAPTION_FILTER)
        self.refresh_main()
        self.save("kb-filter-on-150")

    def step_keyboard_editor(self):
        """Alt+S opens the record editor of the current pupil, Escape
        closes it."""
        self.x.focus(self.main)
        self.x.key("alt+s")
        editor = self.window(CAPTION_EDITOR)
        self.x.park_mouse()
        self.save("kb-editor-150")
        self.x.focus(editor)
        self.x.key("Escape")
        self.x.wait_gone(self.proc.pid, CAPTION_EDITOR)
        self.refresh_main()

    def step_keyboard_datei(self):
        """Alt+D opens "Datei"; Escape closes it; the program ends."""
        self.x.focus(self.main)
        before = self.x.settled()
        self.x.key("alt+d")
        shot = self.x.wait_screen(lambda s: s.data != before.data, "the menu \"Datei\" opening on Alt+D", 15)
        self.save("kb-datei-150", shot)
        self.x.key("Escape")
        # The day ends through "Beenden" at 150 % as well.
        self.refresh_main()
        self.quit_program()

    KEYBOARD_STEPS = [
        ("kb-search", step_keyboard_search),
        ("kb-filter", step_keyboard_filter),
        ("kb-editor", step_keyboard_editor),
        ("kb-datei", step_keyboard_datei),
    ]

    # ---- editing, the restore and a second workstation ------------------------------------

    def open_editor(self, main=None, proc=None):
        """Enter on the grid's first pupil opens the record editor."""
        main, proc = main or self.main, proc or self.proc
        self.x.focus(main)
        # The grid's first row: the focus may be elsewhere after a dialog.
        self.x.click(main.x + GRID_NAME_COLUMN[0] + 20, main.y + GRID_TOP + GRID_HEADER + 10)
        self.x.key("Return")
        editor = self.x.wait_window(proc.pid, CAPTION_EDITOR, 60, proc=proc)
        self.x.focus(editor)
        return editor

    def type_at_end(self, editor, field, text):
        """A click into the editor's field, End, then the text."""
        self.x.click(editor.x + field[0], editor.y + field[1])
        self.x.key("End")
        self.x.type(text)

    def field_text_width(self, shot, editor, field):
        """Width of the text in an editor field (dark pixels in its row)."""
        cols = shot.dark_columns(editor.x + field[0] - 220, editor.y + field[1] - 6, editor.x + field[0] + 220,
                                 editor.y + field[1] + 6)
        return (cols[-1] - cols[0] + 1) if cols else 0

    def edit_and_save(self, name):
        """Types into the street of the current pupil: Esc keeps the editor
        open while the record is being edited; F9 saves it to disk; Esc
        closes then."""
        before = self.pupil_table_stamp()
        editor = self.open_editor()
        self.type_at_end(editor, EDITOR_STREET, "a")
        self.x.key("Escape")
        time.sleep(1.5)
        if self.x.find(self.proc.pid, CAPTION_EDITOR) is None:
            raise WalkError("Esc closed the editor while the record was being edited")
        self.save(name + "-typed")
        self.x.key("F9")
        self.wait_stamp_change(before, "F9 in the editor")
        self.save(name + "-saved")
        self.x.key("Escape")
        self.x.wait_gone(self.proc.pid, CAPTION_EDITOR)

    def step_edit_save(self):
        """A record edited and saved in the editor."""
        self.edit_and_save("edit")

    def step_invalid_date(self):
        """An invalid date: F9 names it in a message and the editor stays
        open with the record in edit; nothing is written; "Bearbeiten
        abbrechen" and Esc close it."""
        before = self.pupil_table_stamp()
        editor = self.open_editor()
        self.x.click(editor.x + EDITOR_BIRTH[0], editor.y + EDITOR_BIRTH[1])
        self.x.key("ctrl+a")
        self.x.type("31.02.2018")
        known = {w.id for w in self.x.windows(self.proc.pid)}
        self.x.key("F9")
        message = self.new_window(known, 20)
        self.save("invalid-date")
        if message.title != PRODUCT:
            raise WalkError("the invalid date gave the window %r" % message.title)
        self.x.focus(message)
        self.x.key("Return")
        self.x.wait_gone(self.proc.pid, message.title)
        if self.x.find(self.proc.pid, CAPTION_EDITOR) is None:
            raise WalkError("the editor closed after the invalid date")
        self.x.focus(editor)
        self.x.key("Escape")
        time.sleep(1.5)
        if self.x.find(self.proc.pid, CAPTION_EDITOR) is None:
            raise WalkError("Esc closed the editor with the invalid date in edit")
        self.save("invalid-date-kept")
        self.x.click(editor.x + EDITOR_CANCEL[0], editor.y + editor.h - EDITOR_CANCEL[1])
        self.x.focus(editor)
        self.x.key("Escape")
        self.x.wait_gone(self.proc.pid, CAPTION_EDITOR)
        if self.pupil_table_stamp() != before:
            raise WalkError("the pupil table was written although the date was invalid")

    def step_restore(self):
        """The backup of the administration restored: the school opens again
        at once, writable (no write-protection notice, no "Schreibschutz
        EIN"); the folder of before is kept beside it."""
        known = {w.id for w in self.x.windows(self.proc.pid)}
        self.open_datei_menu_item(2)
        admin = self.new_window(known)
        known.add(admin.id)
        self.x.focus(admin)
        self.x.click(admin.x + ADMIN_RESTORE_TAB[0], admin.y + ADMIN_RESTORE_TAB[1])
        self.x.park_mouse()
        self.save("restore-page")
        # Its row moves with the wrapping of the text above, as on the first page.
        top, bottom = self.button_rows(self.x.settled(), admin, ADMIN_BACKUP_X, ADMIN_BACKUP_Y)
        self.x.click(admin.x + sum(ADMIN_BACKUP_X) // 2, (top + bottom) // 2)
        chooser = self.window(CAPTION_OPEN_BACKUP, 30)
        known.add(chooser.id)
        self.x.focus(chooser)
        zips = []
        for root, _, files in os.walk(self.home):
            zips += [os.path.join(root, f) for f in files if f == BACKUP_ZIP]
        if not zips:
            raise WalkError("no backup %s to restore" % BACKUP_ZIP)
        self.x.type(zips[0])
        self.save("restore-file")
        self.x.key("Return")
        ask = self.new_window(known, 30)
        known.add(ask.id)
        self.x.focus(ask)
        self.save("restore-question")
        # "Abbrechen" is the default: the button before it restores.
        self.x.key("shift+Tab", "space")
        result = self.new_window(known, 60)
        self.x.focus(result)
        self.save("restore-result")
        self.x.key("Return")
        self.x.wait_gone(self.proc.pid, result.title)
        self.x.focus(admin)
        self.x.click(admin.x + admin.w - ADMIN_CLOSE_BUTTON[0], admin.y + admin.h - ADMIN_CLOSE_BUTTON[1])
        self.x.wait_gone(self.proc.pid, admin.title)
        self.refresh_main()
        time.sleep(3)
        if self.x.find(self.proc.pid, PRODUCT) is not None:
            self.save("restore-notice")
            raise WalkError("a notice %r came after the restore (write protection?)" % PRODUCT)
        self.x.park_mouse()
        shot = self.save("restored")
        width = self.panel_text_width(shot, 3)
        if width > self.notes["sort-width"] + 40:
            raise WalkError("the sort panel says more after the restore (%d px, before %d px): Schreibschutz EIN?"
                            % (width, self.notes["sort-width"]))
        kept = [d for d in os.listdir(self.data_folder()) if d.startswith(SCHOOL + "_Alt_")]
        if len(kept) != 1:
            raise WalkError("the school of before the restore is not kept beside it: %r" % kept)

    def step_edit_after_restore(self):
        """Right after the restore a record is edited and saved."""
        self.edit_and_save("restored-edit")

    def step_second_instance(self):
        """A second program instance on the same pupil: while the first has
        him in edit, the second is asked whether to try again; after the
        first saved, the second is told of the change and shows the first's
        street, without its own letter typed before the refresh."""
        first_main, first_proc = self.main, self.proc
        self.start()
        second_proc = self.proc
        self.proc = first_proc
        try:
            second_main = self.x.wait_window(second_proc.pid, CAPTION_SCHOOL, 90, proc=second_proc)
            self.x.move(second_main, 180, 60, 1000, 860)
            second_main = self.x.wait_window(second_proc.pid, CAPTION_SCHOOL, 30, proc=second_proc)
            first = self.open_editor(first_main, first_proc)
            self.type_at_end(first, EDITOR_STREET, "x")
            first_width = self.field_text_width(self.x.settled(), first, EDITOR_STREET)
            second = self.open_editor(second_main, second_proc)
            self.type_at_end(second, EDITOR_STREET, "y")
            # The engine tries the lock for a while before the question.
            locked = self.x.wait_window(second_proc.pid, CAPTION_WARNING, 60, proc=second_proc)
            self.save("second-locked")
            self.x.focus(locked)
            self.x.key("Escape")  # "Nein": no retry
            self.x.wait_gone(second_proc.pid, CAPTION_WARNING)
            # The first saves and closes its editor.
            before = self.pupil_table_stamp()
            self.x.focus(first)
            self.x.key("F9")
            self.wait_stamp_change(before, "F9 in the first instance")
            self.x.key("Escape")
            self.x.wait_gone(first_proc.pid, CAPTION_EDITOR)
            # The second types again on what it showed before.
            self.x.focus(second)
            self.type_at_end(second, EDITOR_STREET, "z")
            changed_note = self.x.wait_window(second_proc.pid, CAPTION_WARNING, 60, proc=second_proc)
            self.save("second-changed")
            self.x.focus(changed_note)
            self.x.key("Return")
            self.x.wait_gone(second_proc.pid, CAPTION_WARNING)
            self.x.focus(second)
            shot = self.save("second-refreshed")
            second_width = self.field_text_width(shot, second, EDITOR_STREET)
            if abs(second_width - first_width) > 2:
                raise WalkError("the second instance shows a street %d px wide, the first saved one %d px wide"
                                % (second_width, first_width))
            self.x.key("F9")
            time.sleep(1)
            self.x.key("Escape")
            self.x.wait_gone(second_proc.pid, CAPTION_EDITOR)
            # The second instance ends past its backup dialog.
            self.main, self.proc = second_main, second_proc
            self.close_program()
        finally:
            if second_proc.poll() is None:
                xdrive.stop_process(second_proc)
            self.main, self.proc = first_main, first_proc

    def step_display_gone(self):
        """The X server ends under the running program while a record is
        being edited (a remote session or a thin client's display goes
        away): the program ends by itself with status 1 and its own line
        about the display, and its log holds no report of the sanitizers,
        the allocator or the C++ runtime. On a new display the school opens
        again as before (not in use by the ended run) and the program ends
        through "Beenden" with status 0."""
        self.start()
        self.main = self.window(CAPTION_SCHOOL, 120)
        editor = self.open_editor()
        self.type_at_end(editor, EDITOR_STREET, "q")
        self.save("display-editing")
        log = self.log_files[-1]
        rc = self.end_display()
        if rc < 0:
            raise WalkError("the program was killed by signal %d when its display ended (see %s)" % (-rc, log))
        session.check_log(log)
        if "Verbindung zur Anzeige" not in read_text(log):
            raise WalkError("the program ended with %d but not by its own end after the display (see %s)" % (rc, log))
        if rc != 1:
            raise WalkError("the program ended with %d after its display ended, not with 1 (see %s)" % (rc, log))
        self.new_display()
        self.start()
        self.main = self.window(CAPTION_SCHOOL, 120, forbidden=(CAPTION_WARNING,))
        self.x.park_mouse()
        self.save("display-again")
        self.quit_program()

    # ---- running -------------------------------------------------------------------------

    def step_sample(self):
        """The program opened on the sample school as "Schule öffnen" leaves
        it; the sort panel's text width without write protection noted."""
        shot = self.start_sample_school()
        self.notes["sort-width"] = self.panel_text_width(shot, 3)

    def step_sample_closed(self):
        """The sample school chosen once, the program ended again."""
        self.step_sample()
        self.quit_program()

    # The walk in parts, each from a fresh home: the first start and the
    # school's choice; the backup, editing and the restore; a second
    # workstation; a write-protected school and the keyboard at 150 %.
    PARTS = [
        ("main", [
            ("no-school", step_no_school),
            ("select-dialog", step_select_dialog),
            ("open-school", step_open_school),
            ("class", step_class),
            ("search", step_search),
            ("filter-reset", step_filter_reset),
            ("filter-on", step_filter_on),
            ("filter-off", step_filter_off),
            ("editor-open", step_editor_open),
            ("editor-insert", step_editor_insert),
            ("statistics", step_statistics),
            ("close", step_close),
            ("second-start", step_second_start),
            ("second-close", step_second_close),
        ]),
        ("backup", [
            ("sample", step_sample),
            ("admin-backup", step_admin_backup),
            ("edit-save", step_edit_save),
            ("invalid-date", step_invalid_date),
            ("quit", session.ProgramSession.step_quit),
        ]),
        ("restore", [
            ("sample", step_sample),
            ("admin-backup", step_admin_backup),
            ("restore", step_restore),
            ("restored-edit", step_edit_after_restore),
            ("quit", session.ProgramSession.step_quit),
        ]),
        ("second", [
            ("sample", step_sample),
            ("second-instance", step_second_instance),
            ("quit", session.ProgramSession.step_quit),
            ("display-gone", step_display_gone),
        ]),
        ("readonly", [
            ("sample", step_sample_closed),
            ("read-only", step_read_only),
            ("readonly-editor", step_read_only_editor),
            ("read-only-close", step_read_only_close),
        ] + KEYBOARD_STEPS),
    ]

def main():
    return session.main(Walk, __doc__)


if __name__ == "__main__":
    sys.exit(main())
