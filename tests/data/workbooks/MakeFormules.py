import openpyxl, datetime, sys
from openpyxl.workbook.properties import CalcProperties
def make(path, epoch1904):
    wb = openpyxl.Workbook()
    ws1 = wb.active; ws1.title = "Eerste"
    ws1["A1"] = "niet dit blad"
    ws = wb.create_sheet("Uren")
    if epoch1904:
        wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    rows = [
        ("=TIME(2,0,0)", "h:mm"),
        (1.5, "[h]:mm"),
        ('=A1*24', "General"),
        ('="tekst"&"x"', "General"),
        ("=1=1", "General"),
        ("=1/0", "General"),
        (datetime.datetime(2024, 5, 31, 8, 30), "d-m-yyyy h:mm"),
        ('=IF(1,"","x")', "General"),
        (42, "General"),
        (1.25, "0.00"),
        (12345678.9, "#,##0.00"),
        (datetime.datetime(2024, 1, 10), "dd-mm-yyyy"),
        ("=DATE(2024,1,11)", "dd-mm-yyyy"),
    ]
    for i, (v, f) in enumerate(rows, 1):
        c = ws.cell(row=i, column=1, value=v)
        c.number_format = f
    ws["B1"] = "Één ½ €"
    for i in range(2, 400):
        ws.cell(row=i, column=2, value="Cliënt %d met een langere naam om de tabel te vullen" % i)
    ws.cell(row=400, column=2, value="lang " * 2000)
    wb.active = 1
    wb.calculation = CalcProperties(fullCalcOnLoad=True)
    wb.save(path)
make(sys.argv[1], False)
make(sys.argv[2], True)
