#!/usr/bin/python3
# Prints every non-empty cell of the first sheet of an .xls file as "ROW COLUMN TYPE VALUE"
# (rows and columns from 1; TYPE: text, number, bool), so a C++ test can read a saved report
# with a reader independent of the office that wrote it.
import sys
import xlrd

book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
kinds = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_BOOLEAN: "bool",
         xlrd.XL_CELL_DATE: "date"}
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype in kinds:
            value = cell.value
            if isinstance(value, float) and value.is_integer():
                value = int(value)
            print(r + 1, c + 1, kinds[cell.ctype], str(value).replace("\n", "\\n"))
