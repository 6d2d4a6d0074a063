#!/usr/bin/python3
# Reads the real program's accessibility tree over AT-SPI, as a screen reader does, and lists a
# model with the keyboard alone (xdotool). Run inside a private D-Bus session
# (dbus-run-session) on an X display; starts the accessibility bus itself.
#
# Environment: DISPLAY; TALVORENT, the program; REGISTER_DIR, the directory holding the
# register (the program's working directory); FONT_DPIS, when set, font resolutions at which
# only the layout is checked. Prints what it checks; exits non-zero on the first check that
# fails.
import os
import subprocess
import sys
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, probe, timeout=30.0):
    """Calls probe until it returns something true, and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
            if last:
                return last
        except Exception as e:  # the tree is still being built or just changed
            last = e
        time.sleep(0.2)
    fail("%s (last seen: %r)" % (what, last))


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout.strip()


def find(acc, test, into_tables=False, depth=0):
    """Every descendant for which test holds, not walking into the cells of tables."""
    found = []
    if depth > 12:
        return found
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        if test(child):
            found.append(child)
        if into_tables or child.getRole() != pyatspi.ROLE_TABLE:
            found.extend(find(child, test, into_tables, depth + 1))
    return found


def cell_text(table, row, column):
    cell = table.queryTable().getAccessibleAt(row, column)
    return cell.name if cell is not None else None


def check(label, actual, expected):
    print("%s: %r" % (label, actual), flush=True)
    if actual != expected:
        fail("%s: expected %r, got %r" % (label, expected, actual))


def start_program(extra_env=None):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", **(extra_env or {}))
    return subprocess.Popen([os.environ["TALVORENT"]], cwd=os.environ["REGISTER_DIR"], env=env)


def program_window(desktop):
    app = wait_for("the program on the bus",
                   lambda: next((a for a in desktop if a is not None and a.name == "talvorent"), None))
    return wait_for("its window", lambda: next((w for w in app if w is not None and w.name == "Talvorent"), None))


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def inside(inner, outer, slack):
    """Whether inner lies in outer, give or take `slack` pixels at the left and top (the grids
    are designed to stand one pixel over those edges, scaled with the layout)."""
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack
            and inner[0] + inner[2] <= outer[0] + outer[2] and inner[1] + inner[3] <= outer[1] + outer[3])


def check_layout(desktop):
    """At each font resolution of FONT_DPIS (Qt's own scaling off, as a desktop's large-text
    setting), both tables and the memo lie inside the window on a screen large enough for it."""
    global program
    for dpi in os.environ["FONT_DPIS"].split():
        program = start_program({"QT_FONT_DPI": dpi, "QT_ENABLE_HIGHDPI_SCALING": "0"})
        frame = program_window(desktop)
        views = wait_for("two tables and the memo", lambda: (lambda v: v if len(v) == 3 else None)(find(
            frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE or (
                a.getRole() == pyatspi.ROLE_TEXT and a.getState().contains(pyatspi.STATE_MULTI_LINE)))))
        window = extents(frame)
        for view in views:
            print("font dpi %s: %s %r in window %r" % (dpi, view.getRoleName(), extents(view), window), flush=True)
            if not inside(extents(view), window, (int(dpi) + 95) // 96):
                fail("at font dpi %s the %s falls out of the window" % (dpi, view.getRoleName()))
        program.terminate()
        program.wait(10)
        program = None
        wait_for("the program gone from the bus",
                 lambda: not any(a is not None and a.name == "talvorent" for a in desktop))
    print("OK", flush=True)


launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"])
program = None
try:
    # The launcher takes its name on the session bus; the library finds the bus through it.
    wait_for("the accessibility bus",
             lambda: "org.a11y.Bus" in subprocess.run(
                 ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                  "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                 capture_output=True, text=True).stdout)
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    if os.environ.get("FONT_DPIS"):
        check_layout(desktop)
        sys.exit(0)
    program = start_program()
    frame = program_window(desktop)

    # The window starts inside the 1366x768 screen: moved up, its designed size kept.
    window = wait_for("the X window", lambda: xdotool("search", "--onlyvisible", "--name", "^Talvorent$"))
    window = window.split()[0]
    geometry = xdotool("getwindowgeometry", window)
    print(geometry, flush=True)
    if "Position: 157,128" not in geometry or "Geometry: 1064x613" not in geometry:
        fail("the window is not where it fits the screen: " + geometry)

    tables = wait_for("two tables", lambda: (lambda t: t if len(t) == 2 else None)(
        find(frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE)))
    by_name = {t.name: t for t in tables}
    models = by_name.get("Модель")
    items = by_name.get("модель, рег.№, заводской №, история регистраций, состояние")
    if models is None or items is None:
        fail("table names: %r" % list(by_name))
    check("model rows", models.queryTable().nRows, 3)
    check("model columns", models.queryTable().nColumns, 1)
    check("model title", models.queryTable().getColumnHeader(0).name, "Модель")
    titles = ["модель", "рег.№", "заводской №", "история регистраций", "состояние"]
    # While the table has no rows its titles are its column descriptions and header children.
    check("item titles", [items.queryTable().getColumnDescription(c) for c in range(5)], titles)
    check("item header cells", [(items.getChildAtIndex(c).name, items.getChildAtIndex(c).getRole()) for c in range(5)],
          [(t, pyatspi.ROLE_TABLE_COLUMN_HEADER) for t in titles])
    check("item rows while closed", items.queryTable().nRows, 0)
    first = models.queryTable().getAccessibleAt(0, 0)
    check("current model cell", first.name, "Ан-2")
    check("current model cell selected", first.getState().contains(pyatspi.STATE_SELECTED), True)

    # Keyboard only: the model grid has the focus; Down, then Ctrl+Enter lists that model.
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.5)
    xdotool("key", "--delay", "50", "Down", "ctrl+Return")
    wait_for("the item table filled", lambda: items.queryTable().nRows == 2)
    check("item rows", items.queryTable().nRows, 2)
    check("item column headers", [items.queryTable().getColumnHeader(c).name for c in range(5)], titles)
    check("first item's registration", wait_for("a cell's text", lambda: cell_text(items, 0, 1)), "СССР-86512")
    check("second item's registration", cell_text(items, 1, 1), "СССР-86555")
    current = models.queryTable().getAccessibleAt(1, 0)
    check("model cell now current", current.name, "Ил-62")
    check("it is selected", current.getState().contains(pyatspi.STATE_SELECTED), True)
    check("and focused", current.getState().contains(pyatspi.STATE_FOCUSED), True)

    # The memo shows the first item's comment and says it is editable before any key.
    memo = wait_for("the memo", lambda: next(iter(find(
        frame, lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.getState().contains(pyatspi.STATE_MULTI_LINE))), None))
    text = memo.queryText()
    check("memo text", text.getText(0, text.characterCount), "Аэрофлот")
    check("memo editable", memo.getState().contains(pyatspi.STATE_EDITABLE), True)
    print("OK", flush=True)
finally:
    if program is not None:
        program.terminate()
        program.wait(10)
    launcher.terminate()
    launcher.wait(10)
