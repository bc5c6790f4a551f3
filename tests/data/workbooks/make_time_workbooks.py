#!/usr/bin/python3
# Writes the sources of the Mextra time-cell workbooks (python3-openpyxl). The committed
# .xlsx and .xls are what LibreOffice makes of them (it calculates the formulas):
#   /usr/bin/python3 make_time_workbooks.py <dir>
#   soffice --headless --convert-to xlsx --outdir . <dir>/MextraExport*.xlsx   (and xls)
# "MextraExport ongerekend.xlsx" is kept as openpyxl writes it: formulas without results.
import datetime
import sys

from openpyxl import Workbook

out = sys.argv[1] if len(sys.argv) > 1 else "."
HEAD = ["Startdatum", "Einde", "Duur", "Deelnemer", "Door", "Categorie"]


def line(ws, row, datum, duur, duur_fmt=None, datum_fmt="d-m-yyyy"):
    ws.cell(row, 1, datum).number_format = datum_fmt
    c = ws.cell(row, 3, duur)
    if duur_fmt:
        c.number_format = duur_fmt
    for col, text in ((4, "Jan"), (5, "Piet"), (6, "5001 Begeleiding")):
        ws.cell(row, col, text)


def header(ws):
    for col, text in enumerate(HEAD, 1):
        ws.cell(1, col, text)


def day(n):
    return datetime.date(2024, 1, n)


wb = Workbook()
ws = wb.active
ws.title = "Export"
header(ws)
line(ws, 2, day(10), datetime.timedelta(hours=24), "[h]:mm")
line(ws, 3, day(11), datetime.timedelta(hours=25, minutes=30), "[h]:mm")
line(ws, 4, day(12), datetime.time(0, 45), "h:mm")
line(ws, 5, day(13), datetime.datetime(2024, 1, 13, 1, 30), "d-m-yyyy h:mm")
line(ws, 6, day(14), "=TIME(2,0,0)", "h:mm")
line(ws, 7, "=DATE(2024,2,29)", datetime.time(1, 0), "h:mm")
line(ws, 8, day(15), 1.5)  # General
line(ws, 9, day(16), "1,5")
line(ws, 10, day(17), "02:30")
wb.save(f"{out}/MextraExport tijden.xlsx")

wb = Workbook()
first = wb.active
first.title = "Uitleg"
first.cell(1, 1, "Dit blad is geen export")
ws = wb.create_sheet("Export")
header(ws)
line(ws, 2, day(10), datetime.time(1, 15), "h:mm")
wb.active = 1
wb.save(f"{out}/MextraExport tweede blad.xlsx")

wb = Workbook()
ws = wb.active
ws.title = "Export"
header(ws)
line(ws, 2, day(10), datetime.time(1, 15), "h:mm")
ws.cell(2, 2, "=A2+C2")
line(ws, 3, day(11), "=TIME(2,0,0)", "h:mm")
ws.cell(3, 2, "=A3+C3")
wb.save(f"{out}/MextraExport ongerekend.xlsx")
