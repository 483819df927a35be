#include "server/core/log_keeper.h"

#include <cstdio>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "platform/app_paths.h"
#include "platform/ini_file.h"

namespace brenmo::srv {
namespace {

constexpr const char* kMonthNames[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                         "июл", "авг", "сен", "окт", "ноя", "дек"};

constexpr const char* kWriteFailedText = "LogKeeper: неожиданная ошибка";

std::tm LocalTime(TLogClock::time_point t)
{
    const std::time_t tt = TLogClock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

// Appends one line; opened and closed for every record so the file can be read, copied or
// removed while the server runs.
void AppendLine(const std::filesystem::path& file, const std::string& line)
{
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f)
        throw std::system_error(errno, std::generic_category(), "open " + file.string());
    const std::string text = line + "\r\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        throw std::runtime_error("write " + file.string());
}

std::mutex gKeeperMutex;
std::unique_ptr<TLogKeeper> gKeeper;

} // namespace

void TTransportDataLogTask::SetData(const uint8_t* bytes, int32_t length)
{
    Length = std::clamp<int32_t>(length, 0, static_cast<int32_t>(Data.size()));
    std::copy(bytes, bytes + Length, Data.begin());
}

std::string LogFileName(TLogClock::time_point date)
{
    const std::tm tm = LocalTime(date);
    return fmt::format("{:02}{}{:04}.log", tm.tm_mday, kMonthNames[tm.tm_mon], tm.tm_year + 1900);
}

std::string FormatLogTime(TLogClock::time_point time)
{
    const std::tm tm = LocalTime(time);
    return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}:{:02}", tm.tm_mday, tm.tm_mon + 1,
                       tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string FormatLogLine(const TBaseLogTask& task)
{
    std::string line = FormatLogTime(task.Time) + "\t";
    if (task.Kind == lkTransportData) {
        const auto& data = static_cast<const TTransportDataLogTask&>(task);
        line += fmt::format("{}\t{}\t{}\t", data.TransportID, data.Direction == ldOut ? "Out" : "In",
                            data.OK ? "OK" : "Err");
        for (int32_t i = 0; i < data.Length; ++i)
            line += fmt::format("{:02X} ", data.Data[static_cast<size_t>(i)]);
    } else {
        const auto& text = static_cast<const TSimpleLogTask&>(task);
        if (task.Debug)
            line += "Debug: ";
        line += text.Text;
    }
    return line;
}

TLogKeeper::TLogKeeper(std::filesystem::path iniPath) : iniPath_(std::move(iniPath))
{
    const IniFile ini(iniPath_);
    noDebugMessages_ = ini.readBool(kSection, "NoDebugMessages", false);
    logDir_ = ini.readString(kSection, "LogDir", (paths::programDir() / "Logs").string());
    keepLog_ = ini.readBool(kSection, "KeepLog", false);
    fileName_ = logDir_ / LogFileName(TLogClock::now());
    std::error_code ec;
    std::filesystem::create_directory(logDir_, ec); // one level; a failure shows when writing
    thread_ = std::thread([this] { Execute(); });
}

TLogKeeper::~TLogKeeper()
{
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    queued_.notify_all();
    thread_.join();
    try {
        IniFile ini(iniPath_);
        ini.writeBool(kSection, "NoDebugMessages", noDebugMessages_);
        ini.writeString(kSection, "LogDir", logDir_.string());
        ini.writeBool(kSection, "KeepLog", keepLog_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "LogKeeper: settings not saved: %s\n", e.what());
    }
}

void TLogKeeper::AddMessage(std::string text)
{
    Queue(std::make_unique<TSimpleLogTask>(std::move(text), false));
}

void TLogKeeper::AddDebugMessage(std::string text)
{
    Queue(std::make_unique<TSimpleLogTask>(std::move(text), true));
}

void TLogKeeper::AddDataTask(std::unique_ptr<TTransportDataLogTask> task)
{
    task->Debug = false;
    Queue(std::move(task));
}

void TLogKeeper::Queue(std::unique_ptr<TBaseLogTask> task)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    queued_.notify_one();
}

bool TLogKeeper::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void TLogKeeper::Execute()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            busy_ = false;
            idle_.notify_all();
            if (terminated_)
                return;
            queued_.wait(lock, [this] { return terminated_ || !queue_.empty(); });
            continue;
        }
        std::unique_ptr<TBaseLogTask> task = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        WriteRecord(*task);
        task.reset();
        lock.lock();
    }
}

void TLogKeeper::WriteRecord(const TBaseLogTask& task)
{
    if (!keepLog_ || (task.Debug && noDebugMessages_))
        return;
    try {
        AppendLine(fileName_, FormatLogLine(task));
        failureReported_ = false;
    } catch (const std::exception& e) {
        // Reported once per run of failures: the report itself would fail the same way and
        // must not start an endless chain of error records.
        if (!failureReported_) {
            failureReported_ = true;
            std::fprintf(stderr, "LogKeeper: %s\n", e.what());
            AddMessage(kWriteFailedText);
        }
    }
}

void StartLogKeeper(const std::filesystem::path& iniPath)
{
    auto keeper = std::make_unique<TLogKeeper>(iniPath);
    keeper->AddMessage(TLogKeeper::kStartLine);
    std::lock_guard lock(gKeeperMutex);
    gKeeper = std::move(keeper);
}

void StopLogKeeper()
{
    std::unique_ptr<TLogKeeper> keeper;
    {
        std::lock_guard lock(gKeeperMutex);
        if (!gKeeper)
            return;
        gKeeper->AddMessage(TLogKeeper::kStopLine);
        keeper = std::move(gKeeper);
    }
    keeper.reset(); // writes what is queued, outside the lock: callers meanwhile drop theirs
}

void LogMessage(std::string text)
{
    std::lock_guard lock(gKeeperMutex);
    if (gKeeper)
        gKeeper->AddMessage(std::move(text));
}

void LogDebugMessage(std::string text)
{
    std::lock_guard lock(gKeeperMutex);
    if (gKeeper)
        gKeeper->AddDebugMessage(std::move(text));
}

void LogDataTask(std::unique_ptr<TTransportDataLogTask> task)
{
    std::lock_guard lock(gKeeperMutex);
    if (gKeeper)
        gKeeper->AddDataTask(std::move(task));
}

bool DataLogWanted()
{
    std::lock_guard lock(gKeeperMutex);
    return gKeeper && gKeeper->KeepLog();
}

bool WithLogKeeper(const std::function<void(TLogKeeper&)>& f)
{
    std::lock_guard lock(gKeeperMutex);
    if (!gKeeper)
        return false;
    f(*gKeeper);
    return true;
}

} // namespace brenmo::srv
