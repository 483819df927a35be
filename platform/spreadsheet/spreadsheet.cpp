#include "platform/spreadsheet.h"

#include "platform/app_paths.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fmt/format.h>

namespace brenmo::sheet {

namespace {

// The spreadsheet epoch: day 0 is 1899-12-30.
constexpr std::chrono::sys_days kEpoch = std::chrono::year{1899} / 12 / 30;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

} // namespace

Date Date::fromCivil(int year, unsigned month, unsigned day)
{
    const std::chrono::sys_days d = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
    return Date{static_cast<double>((d - kEpoch).count())};
}

Date Date::today()
{
    // The report's date is the bench's local calendar day, as printed on the protocol.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return fromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

std::string describe(const Value& value)
{
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string("empty"); },
                          [](std::int64_t v) { return fmt::format("int {}", v); },
                          [](double v) { return fmt::format("double {}", v); },
                          [](const std::string& v) { return fmt::format("text \"{}\"", v); },
                          [](bool v) { return std::string(v ? "bool true" : "bool false"); },
                          [](Date v) { return fmt::format("date {}", v.serial); },
                      },
                      value);
}

MacroError::MacroError(std::string macro, int number, std::string text, int line)
    : SpreadsheetError(fmt::format("Макрос \"{}\" завершился с ошибкой {}: {}", macro, number, text)),
      macro_(std::move(macro)), number_(number), text_(std::move(text)), line_(line)
{
}

void Sheet::setCell(int row, int column, const Value& value)
{
    if (row < 1 || column < 1)
        throw SpreadsheetError(fmt::format("Нет ячейки ({}, {})", row, column));
    workbook_->writeCell(index_, row, column, value);
}

Value Sheet::cell(int row, int column) const
{
    if (row < 1 || column < 1)
        throw SpreadsheetError(fmt::format("Нет ячейки ({}, {})", row, column));
    return workbook_->readCell(index_, row, column);
}

Sheet Workbook::sheet(int n)
{
    checkSheet(n);
    return Sheet(*this, n);
}

void Workbook::checkSheet(int n)
{
    const int count = sheetCount();
    if (n < 1 || n > count)
        throw SpreadsheetError(fmt::format("Нет листа {} (листов в книге: {})", n, count));
}

std::string saveFilterFor(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".xls")
        return "MS Excel 97";
    if (ext == ".xlt")
        return "MS Excel 97 Vorlage/Template";
    if (ext == ".xlsx")
        return "Calc MS Excel 2007 XML";
    if (ext == ".ods")
        return "calc8";
    if (ext == ".ots")
        return "calc8_template";
    throw SpreadsheetError("Не удалось определить формат таблицы по имени файла " + path.string());
}

std::filesystem::path templatePath(std::string_view kind, std::string_view fileName)
{
    return paths::templatesDir() / std::filesystem::path(kind) / std::filesystem::path(fileName);
}

} // namespace brenmo::sheet
