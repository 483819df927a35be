#include "platform/statistics/statistics_database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/app_paths.h"

namespace brenmo {
namespace {

// Another connection (the bench's other thread, an analysis tool) may hold the file's lock
// for a moment; waiting a little is better than losing a board's rows.
constexpr int kBusyTimeoutMs = 5000;

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason)
{
    throw StatisticsError(fmt::format("Не удалось открыть базу статистики {}: {}", file.string(), reason));
}

} // namespace

std::filesystem::path statisticsFilePath(StatisticsKind kind)
{
    return paths::programDir() / (kind == StatisticsKind::Lum ? "statisticsLUM.sqlite" : "statistics.sqlite");
}

StatisticsConnection::StatisticsConnection(const std::filesystem::path& file)
{
    // No SQLITE_OPEN_CREATE: the file must exist. No URI flag: the name is taken literally.
    // NOMUTEX: this connection belongs to one thread at a time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        fail(file, reason);
    }
    // SQLite falls back to reading only when the file cannot be written; rows could not be
    // added then.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        sqlite3_close(db_);
        db_ = nullptr;
        fail(file, "файл только для чтения");
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Opening reads nothing yet: a file that is no database shows only on its first read.
    char* error = nullptr;
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        sqlite3_close(db_);
        db_ = nullptr;
        fail(file, reason);
    }
}

StatisticsConnection::~StatisticsConnection()
{
    sqlite3_close_v2(db_);
}

StatisticsDatabase::StatisticsDatabase(std::filesystem::path file) : file_(std::move(file))
{
    connection();
}

StatisticsDatabase::~StatisticsDatabase() = default;

StatisticsConnection& StatisticsDatabase::connection()
{
    const std::lock_guard lock(mutex_);
    auto& slot = connections_[std::this_thread::get_id()];
    if (!slot) {
        try {
            slot = std::make_unique<StatisticsConnection>(file_);
        } catch (...) {
            connections_.erase(std::this_thread::get_id());
            throw;
        }
    }
    return *slot;
}

} // namespace brenmo
