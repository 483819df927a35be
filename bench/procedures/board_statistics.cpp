/*
 * Stores one board's rows through SQLite as a single transaction. The serial is parsed first, then
 * the transaction opens, each row is prepared, bound, logged and stepped in turn, and the commit
 * closes it. SQLite failures on this path become StatisticsError, and one raised after the
 * transaction has opened rolls it back.
 */
#include "bench/procedures/board_statistics.h"

#include "bench/core/debug_out.h"
#include "platform/statistics/statistics_database.h"

#include <sqlite3.h>

#include <memory>
#include <string>

namespace brenmo::zeb {

namespace {

std::string ErrorOf(sqlite3* db, const char* what)
{
    return std::string("Статистика: ") + what + ": " + sqlite3_errmsg(db);
}

void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before it is freed; SQLite may leave it null, and then the
        // connection's own error text is used.
        const std::string reason = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw StatisticsError(std::string("Статистика: ") + sql + ": " + reason);
    }
}

// The debug prefix of a table's rows.
QString DebugPrefix(const QString& table)
{
    // A prefix match, so several tables whose names start with this word share one debug prefix.
    if (table.startsWith(QStringLiteral("Ток")))
        return QStringLiteral("Ток: ");
    if (table == QStringLiteral("Сопротивление"))
        return QStringLiteral("сопротивление: ");
    return table + QStringLiteral(": ");
}

// The identifier as SQL quotes it (the table names are the program's own, quoted anyway).
std::string QuotedName(const QString& name)
{
    return "\"" + name.toStdString() + "\"";
}

void InsertRow(sqlite3* db, const QString& date, sqlite3_int64 serial, const TStatisticsRow& row)
{
    // SQL cannot bind a table name as a parameter, so it is spliced in quoted; the values are all
    // bound.
    const std::string sql = "INSERT INTO " + QuotedName(row.table)
                            + " (\"Дата\", \"Плата\", V1, V2, V3, V4, V5, V6) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw StatisticsError(ErrorOf(db, row.table.toStdString().c_str()));
    // Finalizes the statement on the throwing path below as well.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    const QByteArray dateText = date.toUtf8();
    sqlite3_bind_text(raw, 1, dateText.constData(), int(dateText.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(raw, 2, serial);
    QString debug = QStringLiteral("%1 %2").arg(date).arg(serial);
    for (int i = 0; i < 6; ++i) {
        // SQLite numbers parameters from 1: the date is 1, the serial 2, so the six values take 3
        // to 8.
        sqlite3_bind_double(raw, 3 + i, row.values[std::size_t(i)]);
        debug += QStringLiteral(" %1").arg(row.values[std::size_t(i)], 0, 'g', 6);
    }
    // Logged before the insert runs, so a row that fails still shows in the debug output.
    DebugOut((DebugPrefix(row.table) + row.table + QStringLiteral(" ") + debug).toStdString());
    if (sqlite3_step(raw) != SQLITE_DONE)
        throw StatisticsError(ErrorOf(db, row.table.toStdString().c_str()));
}

} // namespace

void InsertStatisticsRows(StatisticsConnection& connection, const QDate& date, const QString& serial,
                          const std::vector<TStatisticsRow>& rows)
{
    bool ok = false;
    // Parsed before the transaction opens, so an empty or non-numeric serial leaves nothing to
    // roll back.
    const sqlite3_int64 number = serial.trimmed().toLongLong(&ok);
    if (!ok)
        throw StatisticsError("Статистика: заводской номер не число: " + serial.toStdString());
    sqlite3* db = connection.handle();
    const QString dateText = date.toString(QStringLiteral("dd.MM.yyyy"));
    // IMMEDIATE asks for the write lock at once, so a locked database fails here, before any row
    // and outside the try.
    Exec(db, "BEGIN IMMEDIATE");
    try {
        for (const TStatisticsRow& row : rows)
            InsertRow(db, dateText, number, row);
        Exec(db, "COMMIT");
    } catch (...) {
        // Called directly and its result ignored, so a failing rollback cannot hide the original
        // exception.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace brenmo::zeb
