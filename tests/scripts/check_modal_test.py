#!/usr/bin/env python3
"""The modal-dialog check on small source trees made at test time."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-modal.py")


def run_check(files):
    """Writes {path: text} below a fresh src/ and runs the check; answers (rc, output lines)."""
    with tempfile.TemporaryDirectory(prefix="tvl-modal-") as root:
        src = os.path.join(root, "src")
        for rel, text in files.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        out = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
        return out.returncode, out.stdout.splitlines()


class CheckModalTest(unittest.TestCase):
    def test_the_helper_the_event_loop_and_texts_pass(self):
        rc, lines = run_check({
            "platform/ui/ZqQtServices.cpp": "int ZqExecModal(QDialog& Dlg) { return Dlg.exec(); }\n",
            "app/main.cpp": "return QApplication::exec();\n",
            "shell/Frm.cpp": 'ZqExecModal(Box);  // not Box.exec()\nLog("exec() failed");\nQ.Exec();\n',
        })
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
                rc, lines = run_check({"claims/ui/Frm.cpp": "// a screen\n" + code + "\n"})
                self.assertEqual(rc, 1)
                self.assertEqual(lines[0], "src/claims/ui/Frm.cpp:2: " + code)


if __name__ == "__main__":
    unittest.main()
