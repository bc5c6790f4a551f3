#!/usr/bin/env python3
"""The floor check on small source trees made at test time."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")


def run_check(files):
    """Writes {path: text} below a fresh src/ and runs the check; answers (rc, output lines)."""
    with tempfile.TemporaryDirectory(prefix="tvl-layers-") as root:
        src = os.path.join(root, "src")
        for rel, text in files.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        out = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
        return out.returncode, out.stdout.splitlines()


# Headers every case may include.
BASE = {
    "Generated.h": "#include <string_view>\n",
    "platform/base/ZqError.h": "#include <string>\n",
    "components/ZQUtils.h": '#include "platform/base/ZqError.h"\n',
    "messages/Msg.h": "",
    "database/DataModule.h": '#include "components/ZQUtils.h"\n',
    "exchange/Inbox.h": "",
    "exchange/sync/ZQSyncModule.h": '#include "database/DataModule.h"\n',
    "care/Care.h": "",
    "claims/Hours.h": '#include "care/Care.h"\n',
    "shell/MainFrm.h": '#include "care/ui/CareFrm.h"\n#include <QWidget>\n',
    "care/ui/CareFrm.h": '#include "shell/MainFrm.h"\n',
    "app/main.cpp": '#include "shell/MainFrm.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_includes_downwards_and_sideways_pass(self):
        files = dict(BASE)
        files["platform/ui/ZqQtServices.cpp"] = "#include <QApplication>\n#include \"platform/base/ZqError.h\"\n"
        files["platform/workbook/ZqPdfSheet.cpp"] = "#include <QPdfWriter>\n#include <QtGui/QPainter>\n"
        files["components/Near.cpp"] = '#include "ZQUtils.h"\n#include "Generated.h"\n#include "Missing.h"\n'
        rc, lines = run_check(files)
        self.assertEqual((rc, lines), (0, []))

    def test_each_upward_include_is_reported_with_file_and_line(self):
        cases = [
            ("platform/xml/Dom.cpp", '#include "components/ZQUtils.h"', "platform includes components"),
            ("components/Xml.cpp", '#include "exchange/Inbox.h"', "components includes exchange"),
            ("components/Sync.cpp", '#include "exchange/sync/ZQSyncModule.h"', "components includes exchange"),
            ("messages/W302.cpp", '#include "database/DataModule.h"', "messages includes database"),
            ("database/Dm.cpp", '#include "exchange/Inbox.h"', "database includes exchange"),
            ("exchange/sync/Thread.cpp", '#include "claims/Hours.h"', "exchange includes logic"),
            ("claims/Import.cpp", '#include "shell/MainFrm.h"', "logic includes screens"),
            ("shell/Frm.cpp", '#include "app/main.cpp"', "screens includes app"),
        ]
        for rel, include, why in cases:
            with self.subTest(rel=rel):
                files = dict(BASE)
                files[rel] = "// first line\n" + include + "\n"
                rc, lines = run_check(files)
                self.assertEqual(rc, 1)
                self.assertIn(f"src/{rel}:2: {include}  ({why})", lines)
                self.assertEqual(len(lines), 2, lines)  # the one offence and the summary

    def test_qt_below_the_screens_is_reported(self):
        cases = [
            ("components/Grid.cpp", "#include <QString>"),
            ("platform/xml/Dom.cpp", "#include <QtCore/QString>"),
            ("platform/workbook/ZqXlsReader.cpp", "#include <QPainter>"),
            ("platform/workbook/ZqPdfSheet.cpp", "#include <QWidget>"),
            ("claims/Hours.cpp", "#include <QDate>"),
        ]
        for rel, include in cases:
            with self.subTest(rel=rel):
                files = dict(BASE)
                files[rel] = include + "\n"
                rc, lines = run_check(files)
                self.assertEqual(rc, 1)
                self.assertEqual(lines[0].split("  (")[0], f"src/{rel}:1: {include}")

    def test_the_dialog_helper_the_event_loop_and_texts_pass(self):
        files = dict(BASE)
        files["platform/ui/ZqQtServices.cpp"] = "int ZqExecModal(QDialog& Dlg) { return Dlg.exec(); }\n"
        files["app/main.cpp"] = '#include "shell/MainFrm.h"\nreturn QApplication::exec();\n'
        files["shell/Frm.cpp"] = 'ZqExecModal(Box);  // not Box.exec()\nLog("exec() failed");\nQ.Exec();\n'
        rc, lines = run_check(files)
        self.assertEqual((rc, lines), (0, []))

    def test_each_dialog_run_past_the_helper_is_reported(self):
        cases = [
            "return Box.exec() == QMessageBox::Ok;",
            "pDlg->exec();",
            "exec();",
            'QMessageBox::question(this, "t", "s");',
            "QMessageBox::warning(nullptr, t, s);",
            "QFileDialog::getExistingDirectory(this, t, d);",
            "QInputDialog::getText(this, t, l);",
        ]
        for code in cases:
            with self.subTest(code=code):
                files = dict(BASE)
                files["claims/ui/Frm.cpp"] = "// a screen\n" + code + "\n"
                rc, lines = run_check(files)
                self.assertEqual(rc, 1)
                self.assertEqual(lines[0], f"src/claims/ui/Frm.cpp:2: {code}  (a dialog past ZqExecModal)")

    def test_a_folder_without_floor_fails(self):
        files = dict(BASE)
        files["scratch/Report.cpp"] = ""
        rc, lines = run_check(files)
        self.assertEqual(rc, 1)
        self.assertIn("src/scratch/Report.cpp: folder has no floor in scripts/check-layers.py", lines)


if __name__ == "__main__":
    unittest.main()
