#pragma once
// A saved .xls report read back with python3-xlrd, a reader independent of the office that
// wrote it.

#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace brenmo::zeb::test {

using Cells = std::map<std::pair<int, int>, std::string>; // (row, column) -> "KIND VALUE"

// Every non-empty cell of the first sheet, as python3-xlrd reads it.
inline Cells ReadXls(const std::filesystem::path& file)
{
    const std::string command = "/usr/bin/python3 " BRENMO_SOURCE_DIR "/tests/platform/spreadsheet/read_xls.py '"
                                + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run python3");
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("xlrd could not read " + file.string() + ": " + output);
    Cells cells;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int row = 0, column = 0;
        std::string rest;
        fields >> row >> column;
        std::getline(fields >> std::ws, rest);
        cells[{row, column}] = rest;
    }
    return cells;
}

// The cell at ROW, COLUMN as "KIND VALUE"; "empty" when the sheet has nothing there.
inline std::string CellAt(const Cells& cells, int row, int column)
{
    const auto found = cells.find({row, column});
    return found == cells.end() ? std::string("empty") : found->second;
}

// The number at ROW, COLUMN; NaN when the cell holds no number.
inline double NumberAt(const Cells& cells, int row, int column)
{
    const std::string cell = CellAt(cells, row, column);
    if (cell.rfind("number ", 0) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    return std::stod(cell.substr(7));
}

} // namespace brenmo::zeb::test
