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

    def test_each_piece_of_owned_work_outside_its_owner_is_reported(self):
        cases = [
            ('std::ofstream Out(sFile, std::ios::binary);', "a file write, rename or copy outside platform/os"),
            ('std::FILE* f = std::fopen(s.c_str(), "wb");', "a file write, rename or copy outside platform/os"),
            ('fs::rename(sNew, sSdb, ec);', "a file write, rename or copy outside platform/os"),
            ('fs::copy_file(sSdb, sOld, fs::copy_options::overwrite_existing, ec);',
             "a file write, rename or copy outside platform/os"),
            ('if (std::rename(a.c_str(), b.c_str()) != 0) return;', "a file write, rename or copy outside platform/os"),
            ('int fd = ::open(s.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);',
             "a file write, rename or copy outside platform/os"),
            ('::write(fd, p, n);', "a file write, rename or copy outside platform/os"),
            ('fs::resize_file(sRcv, nSize - 3);', "a file write, rename or copy outside platform/os"),
            ('ZqRename(sChecked, sBackup);', "a file write, rename or copy outside platform/os"),
            ('CURL* c = curl_easy_init();', "an HTTP client outside platform/net"),
            ('#include <curl/curl.h>', "an HTTP client outside platform/net"),
            ('httplib::Client Cli("localhost", 80);', "an HTTP client outside platform/net"),
            ('dbLocal.ExecRaw("BEGIN");', "a transaction statement outside platform/sqlite"),
            ('TSqlStatement(dbLocal, "BEGIN TRANSACTION").Execute();',
             "a transaction statement outside platform/sqlite"),
            ('Exec("COMMIT");', "a transaction statement outside platform/sqlite"),
            ('DM->DbExecSQL("SAVEPOINT PRODUCT_WRITE");', "a transaction statement outside platform/sqlite"),
            ('C.ExecRaw("ROLLBACK TO S; RELEASE S");', "a transaction statement outside platform/sqlite"),
        ]
        for code in cases:
            with self.subTest(code=code[0]):
                files = dict(BASE)
                files["exchange/sync/Thread.cpp"] = "// the sync\n" + code[0] + "\n"
                rc, lines = run_check(files)
                self.assertEqual(rc, 1)
                self.assertEqual(lines[0], f"src/exchange/sync/Thread.cpp:2: {code[0]}  ({code[1]})")
                self.assertEqual(len(lines), 2, lines)

    def test_owners_readers_servers_texts_and_comments_pass(self):
        files = dict(BASE)
        files["platform/os/Files.cpp"] = "int fd = ::open(s, O_WRONLY | O_CREAT, 0600);\nrename(a, b);\n"
        files["platform/net/Http.cpp"] = "#include <curl/curl.h>\nCURL* c = curl_easy_init();\n"
        files["platform/sqlite/Sql.cpp"] = 'm_Exec("BEGIN IMMEDIATE");\nExecRaw("COMMIT");\n'
        files["exchange/Reader.cpp"] = (
            '#include <fstream>\n'
            'std::ifstream In(sFile, std::ios::binary);\n'
            'std::FILE* f = std::fopen(sFile.c_str(), "rb");\n'
            'int fd = ::open(s.c_str(), O_RDONLY | O_CLOEXEC);\n'
            'fs::remove(sRcv, ec);\n'
            'std::fwrite(s.data(), 1, s.size(), stderr);\n'
            'Log("rename failed; ROLLBACK");\n'
            'Log(llWarning, "ROLLBACK");\n'
            '// fs::rename(a, b) once did this; BEGIN\n'
            '/* std::ofstream Out(s);\n'
            '   "COMMIT" */\n'
            'm_Tx.Rename(sNew);\n')
        # A server of the project answers requests; it is no client.
        files["exchange/Endpoint.cpp"] = '#include <httplib.h>\nhttplib::Server Srv;\nhttplib::SSLServer Tls(c, k);\n'
        files["database/Schema.cpp"] = (
            '"CREATE TRIGGER T AFTER INSERT ON U BEGIN " + Step + "END",\n'
            'if (s.find("-----BEGIN ") == 0) return;\n')
        rc, lines = run_check(files)
        self.assertEqual((rc, lines), (0, []))


if __name__ == "__main__":
    unittest.main()
