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

And it fails when code does the work of another's layer itself (OWNED_WORK below): a file
write, rename or copy outside platform/os (whose writer flushes a file before it gets its
name and syncs the folder after), an HTTP client outside platform/net (whose requests have
one set of time-outs, fates and Dutch texts), or a transaction statement (BEGIN, COMMIT,
END, ROLLBACK, SAVEPOINT, RELEASE) outside platform/sqlite (whose TSqlTransaction rolls
back unless committed). Only src/ is read: tests and benchmarks make their own fixtures.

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


# ---- Work that has one owner ----

# A file written, renamed, copied or cut short by the code itself. Removing a file is no
# write. Reading opens (ifstream, fopen "r", O_RDONLY) are not matched.
FILE_WRITE = re.compile(
    r"\b(?:std::)?o?fstream\b(?!\s*>)"                                 # ofstream, fstream
    r"|(?<![\w.>])(?:::|std::)?(?:rename|renameat2?|link|linkat|symlink|truncate|ftruncate)\s*\("
    r"|\b(?:fs|filesystem)::(?:rename|copy|copy_file|copy_symlink|resize_file|create_symlink)\b"
    r"|(?<![\w.>])(?:::)?open(?:at)?\s*\([^;]*\bO_(?:WRONLY|RDWR|CREAT|TRUNC|APPEND)\b"
    r"|(?<![\w.>])(?:::)?creat\s*\("
    r"|(?<![\w.>])::p?write\s*\("
    r"|\bfwrite\s*\((?![^;]*\b(?:stderr|stdout)\s*\))"
    r"|\bmk(?:o|s|os)?temps?\s*\("
    r"|\b(?:sendfile|copy_file_range)\s*\("
    r"|\bZqRename\s*\("                                  # syncs no folder: ZqMoveDurable does
    r"|\bQ(?:Save)?File\b[^;]*(?:::rename|::copy|\.open\s*\([^;]*(?:WriteOnly|ReadWrite|Append))")
# fopen with a mode that writes; matched on the line with its texts.
FOPEN_WRITE = re.compile(r'\bfopen\s*\([^;]*,\s*"[^"]*[wa+][^"]*"')

# An HTTP client. A server of the project (cpp-httplib's Server or SSLServer) is no client.
HTTP_CLIENT = re.compile(
    r"\bcurl_(?:easy|multi|url)_\w+\s*\("
    r"|\bhttplib::(?:SSL)?Client\b"
    r"|\bQNetwork(?:AccessManager|Request|Reply)\b")
HTTP_CLIENT_INCLUDE = re.compile(r"^\s*#\s*include\s*<(?:curl/|QNetwork|QtNetwork)")

# A transaction statement written as text: a literal that starts one of these statements
# (SQL keywords are written in capitals here; a trigger's body starts inside its CREATE).
TXN_TEXT = re.compile(r'"\s*(?:BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|END\s+TRANSACTION)\b[A-Z0-9_ ;]*"')
# A line that only logs or shows a text mentions the word, it runs nothing.
LOG_CALL = re.compile(r"^\s*(?:Log|LogFmt|LogException)\s*\(")

# (what, the owner's folder, how it is found: on "code" without texts and comments, or on
# the "text" of the literals too)
OWNED_WORK = [
    ("a file write, rename or copy", "platform/os", "file"),
    ("an HTTP client", "platform/net", "http"),
    ("a transaction statement", "platform/sqlite", "txn"),
]

# Work done outside its owner on purpose: (file relative to src/, kind, what the line
# matches, why). Keep each entry as narrow as one line.
ALLOWED = [
    ("database/DataModule_Start.cpp", "file", re.compile(r"sLock\.c_str\(\)"),
     "the start's lock file: made empty and only locked, it holds nothing"),
]


def strip_code(line):
    """The line without its texts and its comments."""
    code = re.sub(r"/\*.*?\*/", " ", STRING_OR_CHAR.sub('""', line))
    for mark in ("//", "/*"):
        cut = code.find(mark)
        code = code if cut < 0 else code[:cut]
    return code


def without_comments(line):
    """The line with its texts, without a comment (a // inside a text cuts it short too)."""
    code = re.sub(r"/\*.*?\*/", " ", line)
    for mark in ("//", "/*"):
        cut = code.find(mark)
        code = code if cut < 0 else code[:cut]
    return code


def owned_work_on(rel, line, in_comment):
    """The kinds of owned work the line does itself: a list of (kind, what, owner)."""
    if in_comment:
        return []
    code = strip_code(line)
    found = []
    if INCLUDE_ANGLE.match(line) or INCLUDE_LOCAL.match(line):
        if HTTP_CLIENT_INCLUDE.match(line):
            found.append("http")
    else:
        if FILE_WRITE.search(code) or FOPEN_WRITE.search(without_comments(line)):
            found.append("file")
        if HTTP_CLIENT.search(code):
            found.append("http")
        if not LOG_CALL.match(line) and TXN_TEXT.search(without_comments(line)):
            # A trigger's BEGIN ... END belongs to its CREATE TRIGGER and is no transaction.
            found.append("txn")
    out = []
    for kind in found:
        what, owner = next((w, o) for w, o, k in OWNED_WORK if k == kind)
        if rel == owner or rel.startswith(owner + "/"):
            continue
        if any(rel == a_rel and kind == a_kind and a_re.search(line) for a_rel, a_kind, a_re, _ in ALLOWED):
            continue
        out.append((what, owner))
    return out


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
                in_comment = False
                for line_no, line in enumerate(f, 1):
                    starts_in_comment = in_comment
                    if "/*" in line and "*/" not in line.split("/*", 1)[1]:
                        in_comment = True
                    elif in_comment and "*/" in line:
                        in_comment = False
                    for what, owner in owned_work_on(rel, line, starts_in_comment):
                        problems.append(f"src/{rel}:{line_no}: {line.strip()}  ({what} outside {owner})")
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
        print(f"check-layers: {len(problems)} line(s) break the floors ({order}), run a dialog past ZqExecModal "
              f"or do the work of another's layer")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
