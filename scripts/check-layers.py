#!/usr/bin/env python3
"""Fails when a file under src/ includes a folder on a floor above its own.

Each folder leans only on its own floor and the floors below it. The order of
the floors lives here and nowhere else; the README shows it. The few headers at
the top of src/ (embedded data, version) only use the standard library and may
be included anywhere.
Also fails when code below the screens includes Qt, except the generic Qt
services in platform/ui and the PDF renderer (files named *Pdf* in
platform/workbook, QtGui only).

And it fails when code runs a modal dialog other than through ZqExecModal, which gives
the standard buttons their Dutch texts and lets the tests answer every dialog: a direct
exec() on a dialog or message box, or one of Qt's static dialog functions
(QMessageBox::question, QFileDialog::getOpenFileName, ...). The event loop's own
QApplication::exec() is no dialog.

Usage: scripts/check-layers.py [source root, default: src next to this script]
"""
import os
import re
import sys

# Lowest first. A folder belongs to the floor of its longest matching prefix.
FLOORS = [
    ("platform", ["platform"]),
    ("components", ["components"]),
    ("messages", ["messages"]),
    ("database", ["database"]),
    ("exchange", ["exchange", "exchange/sync", "syncendpoint"]),
    ("logic", ["care", "claims", "templates", "reports"]),
    ("screens", ["shell", "care/ui", "claims/ui", "reports/ui"]),
    ("app", ["app"]),
]

SCREENS = [i for i, (name, _) in enumerate(FLOORS) if name == "screens"][0]

INCLUDE_LOCAL = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
INCLUDE_ANGLE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
QT_HEADER = re.compile(r'^Qt|^Q[A-Z]')
WIDGETS = ("QtWidgets", "QWidget", "QApplication")

# The one helper that may run a dialog itself.
MODAL_HELPER = "platform/ui/ZqQtServices.cpp"
EXEC_CALL = re.compile(r"(?<![\w:])exec\s*\(\s*\)")
APP_EXEC = re.compile(r"\b(QApplication|QCoreApplication|QGuiApplication)::exec\s*\(\s*\)")
STATIC_DIALOG = re.compile(
    r"\bQMessageBox::(question|warning|information|critical|about|aboutQt)\s*\("
    r"|\bQ(File|Input|Color|Font)Dialog::get\w+\s*\(")
STRING_OR_CHAR = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')


def runs_a_dialog(line):
    """True when the line, without its texts and // comment, runs a dialog itself."""
    code = STRING_OR_CHAR.sub('""', line)
    cut = code.find("//")
    code = APP_EXEC.sub("", code if cut < 0 else code[:cut])
    return bool(EXEC_CALL.search(code) or STATIC_DIALOG.search(code))


def floor_of(rel_path):
    """Floor index of a path relative to src/, or None when no folder matches."""
    best, best_len = None, -1
    for index, (_, prefixes) in enumerate(FLOORS):
        for prefix in prefixes:
            if (rel_path == prefix or rel_path.startswith(prefix + "/")) and len(prefix) > best_len:
                best, best_len = index, len(prefix)
    return best


def qt_allowed(rel_path, header):
    if rel_path.startswith("platform/ui/"):
        return True
    if rel_path.startswith("platform/workbook/") and "Pdf" in os.path.basename(rel_path):
        return not header.startswith(WIDGETS)
    return False


def check(src_root):
    problems = []
    for dirpath, _, files in os.walk(src_root):
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src_root).replace(os.sep, "/")
            if "/" not in rel:
                continue  # build-wide declarations (embedded data, version): below every floor
            own = floor_of(rel)
            if own is None:
                problems.append(f"src/{rel}: folder has no floor in scripts/check-layers.py")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for line_no, line in enumerate(f, 1):
                    if rel != MODAL_HELPER and runs_a_dialog(line):
                        problems.append(f"src/{rel}:{line_no}: {line.strip()}  (a dialog past ZqExecModal)")
                        continue
                    m = INCLUDE_LOCAL.match(line)
                    if m:
                        target = m.group(1)
                        # Paths are rooted at src/; a bare name may sit beside the file.
                        if os.path.exists(os.path.join(src_root, target)):
                            target_rel = os.path.normpath(target).replace(os.sep, "/")
                        elif os.path.exists(os.path.join(dirpath, target)):
                            target_rel = os.path.relpath(
                                os.path.join(dirpath, target), src_root).replace(os.sep, "/")
                        else:
                            continue  # generated or outside header
                        theirs = floor_of(target_rel)
                        if theirs is not None and theirs > own:
                            problems.append(
                                f"src/{rel}:{line_no}: {line.strip()}  "
                                f"({FLOORS[own][0]} includes {FLOORS[theirs][0]})")
                        continue
                    m = INCLUDE_ANGLE.match(line)
                    if m and own < SCREENS and QT_HEADER.match(m.group(1)) \
                            and not qt_allowed(rel, m.group(1)):
                        problems.append(
                            f"src/{rel}:{line_no}: {line.strip()}  ({FLOORS[own][0]} includes Qt)")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src_root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    problems = check(os.path.normpath(src_root))
    for p in problems:
        print(p)
    if problems:
        order = ", ".join(name for name, _ in FLOORS)
        print(f"check-layers: {len(problems)} line(s) break the floors ({order}) or run a dialog past ZqExecModal")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
