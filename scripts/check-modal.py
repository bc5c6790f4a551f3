#!/usr/bin/env python3
"""Fails when code under src/ runs a modal dialog other than through ZqExecModal.

ZqExecModal gives the standard buttons their Dutch texts and lets the tests answer
every dialog. A direct exec() on a dialog or message box, or one of Qt's static
dialog functions (QMessageBox::question, QFileDialog::getOpenFileName, ...), skips
both. The event loop's own QApplication::exec() is no dialog.

Usage: scripts/check-modal.py [source root, default: src next to this script]
"""
import os
import re
import sys

# The one helper that may run a dialog itself.
HELPER = "platform/ui/ZqQtServices.cpp"

EXEC_CALL = re.compile(r"(?<![\w:])exec\s*\(\s*\)")
APP_EXEC = re.compile(r"\b(QApplication|QCoreApplication|QGuiApplication)::exec\s*\(\s*\)")
STATIC_DIALOG = re.compile(
    r"\bQMessageBox::(question|warning|information|critical|about|aboutQt)\s*\("
    r"|\bQ(File|Input|Color|Font)Dialog::get\w+\s*\(")
STRING_OR_CHAR = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')


def code_of(line):
    """The line without its string literals and // comment."""
    line = STRING_OR_CHAR.sub('""', line)
    cut = line.find("//")
    return line if cut < 0 else line[:cut]


def check(src_root):
    problems = []
    for dirpath, _, files in sorted(os.walk(src_root)):
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src_root).replace(os.sep, "/")
            if rel == HELPER:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for line_no, line in enumerate(f, 1):
                    code = APP_EXEC.sub("", code_of(line))
                    if EXEC_CALL.search(code) or STATIC_DIALOG.search(code):
                        problems.append(f"src/{rel}:{line_no}: {line.strip()}")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src_root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    problems = check(os.path.normpath(src_root))
    for p in problems:
        print(p)
    if problems:
        print(f"check-modal: {len(problems)} dialog(s) not run through ZqExecModal")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
