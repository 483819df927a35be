#pragma once
// The server's only writer of its log file. Every thread hands small records to the keeper's
// queue and goes on at once; the keeper's own thread formats them and appends them to the file,
// so no worker (transports run at the highest priority) ever waits for the disk.
//
// File and line formats, fixed so that they do not depend on the machine's locale:
//   file   <LogDir>/<dd><mmm><yyyy>.log, the server's start date; <mmm> is the Russian
//          three-letter month abbreviation the server's operators have always seen in these
//          names: янв фев мар апр май июн июл авг сен окт ноя дек (e.g. "05мар2024.log").
//   time   "dd.mm.yyyy hh:nn:ss", local time, the short date and long time of the Russian locale.
//   text   <time> TAB ["Debug: "] <text> CR LF
//   data   <time> TAB <transport ID> TAB "In"|"Out" TAB "Err"|"OK" TAB <"XX " per byte> CR LF
// The file is UTF-8, like every other file the programs write.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/core/server_defs.h"

namespace brenmo::srv {

using TLogClock = std::chrono::system_clock;

enum TLogTaskKind : uint8_t {
    lkText = 0,
    lkTransportData = 1,
};

struct TBaseLogTask {
    explicit TBaseLogTask(TLogTaskKind kind, bool debug = false)
        : Kind(kind), Time(TLogClock::now()), Debug(debug) {}
    virtual ~TBaseLogTask() = default;

    TLogTaskKind Kind;
    TLogClock::time_point Time; // when it was queued
    bool Debug;
};

struct TSimpleLogTask : TBaseLogTask {
    TSimpleLogTask(std::string text, bool debug) : TBaseLogTask(lkText, debug), Text(std::move(text)) {}
    std::string Text;
};

struct TTransportLogTask : TBaseLogTask {
    TTransportLogTask(TLogTaskKind kind, int32_t transportID) : TBaseLogTask(kind), TransportID(transportID) {}
    int32_t TransportID;
};

// Holds a task's whole buffer, so an ASCII frame's checksum and line end beyond the 600-byte
// frame limit are logged too.
struct TTransportDataLogTask : TTransportLogTask {
    explicit TTransportDataLogTask(int32_t transportID) : TTransportLogTask(lkTransportData, transportID) {}
    std::array<uint8_t, kTaskDataSize> Data{};
    int32_t Length = 0;              // bytes of Data that are valid
    int32_t Direction = ldOut;       // TLogDirection
    bool OK = true;

    // Copies at most the record's capacity.
    void SetData(const uint8_t* bytes, int32_t length);
};

class TLogKeeper {
public:
    // Reads [LogKeeper] of the given ini file, fixes the file name from today's date, creates the
    // log folder (one level) and starts the writer.
    explicit TLogKeeper(std::filesystem::path iniPath);
    // Writes every record still queued, then the three settings back to the ini file.
    ~TLogKeeper();
    TLogKeeper(const TLogKeeper&) = delete;
    TLogKeeper& operator=(const TLogKeeper&) = delete;

    void AddMessage(std::string text);
    void AddDebugMessage(std::string text);
    void AddDataTask(std::unique_ptr<TTransportDataLogTask> task);

    const std::filesystem::path& FileName() const { return fileName_; }
    bool NoDebugMessages() const { return noDebugMessages_; }
    bool KeepLog() const { return keepLog_; }
    const std::filesystem::path& LogDir() const { return logDir_; }

    // Waits until every record queued so far has been written or dropped; false on time-out.
    // For tests and for an orderly shut-down.
    bool WaitIdle(std::chrono::milliseconds timeout);

    static constexpr const char* kSection = "LogKeeper";
    static constexpr const char* kStartLine = "*************** Старт сервера ******************";
    static constexpr const char* kStopLine = "*************** Закрытие сервера ***************";

private:
    void Queue(std::unique_ptr<TBaseLogTask> task);
    void Execute();
    void WriteRecord(const TBaseLogTask& task);

    std::filesystem::path iniPath_;
    bool noDebugMessages_ = false;
    std::filesystem::path logDir_;
    bool keepLog_ = false;
    std::filesystem::path fileName_;

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable idle_;
    std::deque<std::unique_ptr<TBaseLogTask>> queue_;
    bool terminated_ = false;
    bool busy_ = false;         // the writer holds a record taken off the queue
    bool failureReported_ = false; // writer thread only
    std::thread thread_;
};

// Texts of the file name and of the time, as described at the top of this file.
std::string LogFileName(TLogClock::time_point date);
std::string FormatLogTime(TLogClock::time_point time);
// One line of the file, without its CR LF.
std::string FormatLogLine(const TBaseLogTask& task);

// The global log keeper of the server: made at start-up (with the start line queued) and
// destroyed last at shut-down (closing line queued first; every queued record is written).
// Records sent while no keeper exists are dropped, which is what tests of other parts want.
void StartLogKeeper(const std::filesystem::path& iniPath);
void StopLogKeeper();

// The calls every server thread uses; they only queue.
void LogMessage(std::string text);
void LogDebugMessage(std::string text);
void LogDataTask(std::unique_ptr<TTransportDataLogTask> task);
// Whether a data record would be written: a keeper without KeepLog drops them all, so a
// transport need not make them (nor wake the keeper) between a request and its answer.
bool DataLogWanted();

// Runs f with the global keeper, under the lock that keeps it alive; false when there is none.
// For tests that need to wait for the file.
bool WithLogKeeper(const std::function<void(TLogKeeper&)>& f);

} // namespace brenmo::srv
