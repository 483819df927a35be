#pragma once
// The headless offices a test starts for its reports: one per report, each with its profile in
// the test's folder. Every pid is noted, so the test can check that each office ended and its
// profile is gone, and so that whatever happened, every office still running is stopped by its
// pid when the test ends.

#include "bench/procedures/poverka_report_worker.h"
#include "platform/spreadsheet/libreoffice_calc.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <signal.h>
#include <vector>

namespace brenmo::zeb::test {

inline bool ProcessExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

class TestOffices {
public:
    explicit TestOffices(std::filesystem::path profiles) : profiles_(std::move(profiles))
    {
        std::filesystem::create_directories(profiles_);
    }
    ~TestOffices()
    {
        std::lock_guard lock(mutex_);
        for (pid_t pid : pids_)
            if (ProcessExists(pid))
                ::kill(pid, SIGKILL);
    }
    TestOffices(const TestOffices&) = delete;
    TestOffices& operator=(const TestOffices&) = delete;

    const std::filesystem::path& Profiles() const { return profiles_; }

    // An office the test starts by itself (to make a template, say).
    void Note(pid_t pid)
    {
        std::lock_guard lock(mutex_);
        pids_.push_back(pid);
    }

    TPoverkaReportWorker::SpreadsheetFactory Factory()
    {
        return [this]() -> std::unique_ptr<sheet::Spreadsheet> {
            sheet::LibreOfficeOptions options;
            options.workDir = profiles_;
            options.startTimeout = brenmo::testing::kOfficeWait;
            auto office = std::make_unique<sheet::LibreOfficeCalc>(options);
            Note(office->officePid());
            return office;
        };
    }

    void ExpectGone()
    {
        std::lock_guard lock(mutex_);
        EXPECT_FALSE(pids_.empty());
        for (pid_t pid : pids_)
            EXPECT_FALSE(ProcessExists(pid)) << "office " << pid;
        EXPECT_TRUE(std::filesystem::is_empty(profiles_));
    }

private:
    std::filesystem::path profiles_;
    std::mutex mutex_;
    std::vector<pid_t> pids_;
};

} // namespace brenmo::zeb::test
