#pragma once
// The rows a checked board leaves in the statistics database: one per table, the date as text
// "dd.MM.yyyy", the board's serial as an integer and six measured errors. A board's rows go in
// as one transaction: a row that fails (a missing table, a locked file) leaves none of them.

#include <QDate>
#include <QString>

#include <array>
#include <vector>

namespace brenmo {
class StatisticsConnection;
}

namespace brenmo::zeb {

struct TStatisticsRow {
    QString table;
    std::array<double, 6> values{};
};

// Inserts ROWS dated DATE for board SERIAL (an integer text) through CONNECTION, all or none,
// with bound parameters only. Each row also goes to the debug output, prefixed by its table's
// kind ("сопротивление: ", "Ток: ", "Частота: ", "Импульсы: "). Throws StatisticsError.
void InsertStatisticsRows(StatisticsConnection& connection, const QDate& date, const QString& serial,
                          const std::vector<TStatisticsRow>& rows);

} // namespace brenmo::zeb
