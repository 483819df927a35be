#pragma once
// The statistics database of the check procedures: an SQLite file in the program folder that
// the bench fills but never creates (scripts/make-statistics-db makes an empty one). A missing,
// unreadable, read-only or foreign file fails the opening, so a procedure that needs the
// statistics refuses to start instead of losing its rows later.
//
// An SQLite connection must not be used by two threads at once: every thread that uses the
// database gets a connection of its own (the procedure's thread opens one when it is made,
// the report thread its own when it writes the rows). Statements are always prepared with
// bound parameters.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

struct sqlite3;

namespace brenmo {

class StatisticsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class StatisticsKind {
    Boards, // "statistics.sqlite": the boards of the calculators
    Lum,    // "statisticsLUM.sqlite": the LUM modules and devices
};

// The file of KIND in the program folder.
std::filesystem::path statisticsFilePath(StatisticsKind kind);

// One read-write connection to an existing database file.
class StatisticsConnection {
public:
    explicit StatisticsConnection(const std::filesystem::path& file); // throws StatisticsError
    StatisticsConnection(const StatisticsConnection&) = delete;
    StatisticsConnection& operator=(const StatisticsConnection&) = delete;
    ~StatisticsConnection();

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class StatisticsDatabase {
public:
    // Opens the calling thread's connection at once, so a database that cannot be used is
    // noticed when the procedure is made. Throws StatisticsError.
    explicit StatisticsDatabase(std::filesystem::path file);
    StatisticsDatabase(const StatisticsDatabase&) = delete;
    StatisticsDatabase& operator=(const StatisticsDatabase&) = delete;
    ~StatisticsDatabase();

    const std::filesystem::path& file() const { return file_; }
    // The calling thread's connection, opened on its first call. Throws StatisticsError.
    StatisticsConnection& connection();

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    // A thread that has ended leaves its connection here; a later thread that gets the same
    // id may take it over, which is safe, as the two never run at the same time.
    std::map<std::thread::id, std::unique_ptr<StatisticsConnection>> connections_;
};

} // namespace brenmo
