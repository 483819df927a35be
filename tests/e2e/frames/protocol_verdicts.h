#pragma once
// A check protocol read back (with a reader independent of the office that wrote it): the cells
// that call an item fit.

#include "tests/bench/reports/read_xls.h"

#include <filesystem>
#include <set>
#include <utility>

namespace brenmo::test {

// (row, column), both from 1, of every cell of REPORT that reads "годен".
inline std::set<std::pair<int, int>> FitCells(const std::filesystem::path& report)
{
    std::set<std::pair<int, int>> fit;
    for (const auto& [at, value] : zeb::test::ReadXls(report)) {
        if (value == "text годен")
            fit.insert(at);
    }
    return fit;
}

} // namespace brenmo::test
