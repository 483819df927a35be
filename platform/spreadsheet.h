#pragma once
// The spreadsheet automation the reports use: a workbook made from a template, its sheets and
// cells, the template's macros run by name, the workbook saved under a new name. Reports talk
// only to these interfaces; the LibreOffice Calc backend (platform/spreadsheet/libreoffice_calc.h)
// does the work, a recording backend (platform/spreadsheet/recording_spreadsheet.h) stands in for
// it in unit tests.
//
// Rows, columns and sheets count from 1, as the report code has always numbered them.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brenmo::sheet {

// A date as spreadsheets keep it: days since 1899-12-30, the fraction is the time of day.
struct Date {
    double serial = 0;

    static Date fromCivil(int year, unsigned month, unsigned day);
    static Date today();
    bool operator==(const Date&) const = default;
};

// What a cell holds or a macro receives or returns. Empty: a blank cell or a missing result.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, bool, Date>;

// "int 3", "double 1.5", "text \"годен\"", "bool true", "date 45000", "empty": for logs and tests.
std::string describe(const Value& value);

class SpreadsheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A macro that failed (raised an error, or does not exist): names the macro, so the report error
// tells which step went wrong.
class MacroError : public SpreadsheetError {
public:
    MacroError(std::string macro, int number, std::string text, int line = 0);

    const std::string& macro() const { return macro_; }
    int number() const { return number_; }
    const std::string& text() const { return text_; }
    int line() const { return line_; }

private:
    std::string macro_;
    int number_;
    std::string text_;
    int line_;
};

class Workbook;

// One sheet of an open workbook; a light handle, valid while the workbook is open.
class Sheet {
public:
    Sheet(Workbook& workbook, int index) : workbook_(&workbook), index_(index) {}

    int index() const { return index_; }
    // A number (int, double, date) becomes a value, a text stays text, a bool becomes a logical
    // value, empty clears the cell.
    void setCell(int row, int column, const Value& value);
    // A number, a text or empty (formulas give their result).
    Value cell(int row, int column) const;

private:
    Workbook* workbook_;
    int index_;
};

// A workbook made from a template. Owned by its Spreadsheet; valid until close() or quit().
class Workbook {
public:
    virtual ~Workbook() = default;

    // Sheet n (1 = the first); throws SpreadsheetError when there is no such sheet.
    Sheet sheet(int n);
    virtual int sheetCount() = 0;

    // Runs a macro of the template by name with the arguments converted to the types they carry;
    // returns its result (empty for a Sub; every number as a double). Throws MacroError naming the macro when it raises
    // an error or does not exist.
    virtual Value run(const std::string& macro, const std::vector<Value>& args = {}) = 0;

    // Saves under path in the format its extension names (".xls": Excel 97). The file is written
    // beside the final name and renamed over it: a failed save leaves an earlier file as it was.
    // Throws SpreadsheetError for an unknown extension or a failed save.
    virtual void saveAs(const std::filesystem::path& path) = 0;

    // Closes without asking to save; the workbook object is gone afterwards.
    virtual void close() = 0;

protected:
    friend class Sheet;
    virtual void writeCell(int sheet, int row, int column, const Value& value) = 0;
    virtual Value readCell(int sheet, int row, int column) = 0;
    void checkSheet(int n);
};

// The spreadsheet program: one workbook open at a time.
class Spreadsheet {
public:
    virtual ~Spreadsheet() = default;

    // A new workbook from the template file (the template itself stays untouched). Throws
    // SpreadsheetError when the template cannot be opened or a workbook is still open.
    virtual Workbook& addWorkbook(const std::filesystem::path& templatePath) = 0;

    // Closes an open workbook without saving and ends the program; nothing works afterwards.
    virtual void quit() = 0;
};

// The filter a file extension names (".xls" -> "MS Excel 97", case-insensitive); throws
// SpreadsheetError for an extension no report format has.
std::string saveFilterFor(const std::filesystem::path& path);

// Where a procedure's template lies: the templates root / procedure kind / file name. Each kind
// has its own folder, so kinds that use the same file name keep their own templates.
std::filesystem::path templatePath(std::string_view kind, std::string_view fileName);

} // namespace brenmo::sheet
