#pragma once
// What a report worker told: "started", "written PATH", "failed TEXT", "done", in order, taken
// directly on the worker's thread; and a spreadsheet factory that holds each report at its start until
// the test lets it go, so requests can be made while a report runs.

#include "bench/procedures/poverka_report_worker.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/support/test_waits.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace brenmo::zeb::test {

class ReportOutcomes {
public:
    // EACHREPORT bounds the wait for one report: a report through a real office takes
    // kOfficeWait, one on a recording spreadsheet no more than any event.
    explicit ReportOutcomes(TPoverkaReportWorker& worker,
                            std::chrono::milliseconds eachReport = brenmo::testing::kEventWait)
        : eachReport_(eachReport)
    {
        connections_[0] = QObject::connect(&worker, &TPoverkaReportWorker::ReportStarted, [this] { Add("started"); });
        connections_[1] = QObject::connect(&worker, &TPoverkaReportWorker::ReportWritten,
                                           [this](const QString& path) { Add("written " + path.toStdString()); });
        connections_[2] = QObject::connect(&worker, &TPoverkaReportWorker::ReportFailed,
                                           [this](const QString& text) { Add("failed " + text.toStdString()); });
        connections_[3] = QObject::connect(&worker, &TPoverkaReportWorker::ReportsDone, [this] { Add("done"); });
    }
    // A test that stops early leaves the worker running a little longer than this.
    ~ReportOutcomes()
    {
        for (const QMetaObject::Connection& connection : connections_)
            QObject::disconnect(connection);
    }
    ReportOutcomes(const ReportOutcomes&) = delete;
    ReportOutcomes& operator=(const ReportOutcomes&) = delete;

    // Waits until COUNT reports have ended (written or failed), the worker making them one
    // after the other; false on time-out.
    bool WaitEnded(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        const auto bound = eachReport_ * static_cast<long>(std::max<std::size_t>(count, 1));
        return changed_.wait_for(lock, bound, [&] { return ended_ >= count; });
    }

    // Waits until COUNT done notices have come; false on time-out. A notice follows the reports
    // asked for before it, so it may wait as long as a report.
    bool WaitDone(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, eachReport_, [&] { return done_ >= count; });
    }

    std::vector<std::string> Events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void Add(std::string event)
    {
        {
            std::lock_guard lock(mutex_);
            if (event == "done")
                ++done_;
            else if (!event.starts_with("started"))
                ++ended_;
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    std::chrono::milliseconds eachReport_;
    std::array<QMetaObject::Connection, 4> connections_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::size_t ended_ = 0;
    std::size_t done_ = 0;
};

class GatedSpreadsheets {
public:
    explicit GatedSpreadsheets(std::shared_ptr<sheet::SpreadsheetRecording> recording)
        : recording_(std::move(recording))
    {
    }

    TPoverkaReportWorker::SpreadsheetFactory Factory()
    {
        return [this]() -> std::unique_ptr<sheet::Spreadsheet> {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            if (!changed_.wait_for(lock, brenmo::testing::kEventWait, [this] { return open_; }))
                throw sheet::SpreadsheetError("the test never let the report go on");
            return recording_->open();
        };
    }

    void Close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits until COUNT reports have asked for a spreadsheet; false on time-out.
    bool WaitStarted(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, brenmo::testing::kEventWait, [&] { return started_ >= count; });
    }

private:
    std::shared_ptr<sheet::SpreadsheetRecording> recording_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int started_ = 0;
};

} // namespace brenmo::zeb::test
