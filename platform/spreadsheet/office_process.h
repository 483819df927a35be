#pragma once
// One headless LibreOffice process of our own: a private profile folder (never the user's, and
// never shared with another worker) and a pipe of a unique name to reach it over UNO. Stopped by
// its pid; the profile folder goes with it, since a crashed office leaves files behind.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace brenmo::sheet {

// The file:// URL the office wants for a local path (every byte outside the unreserved set
// percent-encoded, so spaces and Cyrillic names survive).
std::string fileUrl(const std::filesystem::path& path);

class OfficeProcess {
public:
    // The office starts at once; workDir holds the profile folder (the temporary folder when empty).
    OfficeProcess(const std::filesystem::path& program, const std::filesystem::path& workDir);
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;
    // Kills a process still running and removes the profile.
    ~OfficeProcess();

    pid_t pid() const { return pid_; }
    const std::string& pipeName() const { return pipeName_; }
    const std::filesystem::path& profileDir() const { return profileDir_; }
    // The UNO address of the office's component context.
    std::string connectUrl() const;

    // The exit code once the process has ended (nothing while it runs); reaps it.
    std::optional<int> exitCode();
    // Starts the program again with the same profile and pipe, after it has ended (on a fresh
    // profile the office ends once with code 81 after setting it up).
    void restart();
    // Waits for the end; true when it ended in time.
    bool waitExit(std::chrono::milliseconds timeout);
    // SIGKILL and reap.
    void kill();

private:
    void spawn();

    std::filesystem::path program_;
    std::filesystem::path profileDir_;
    std::string pipeName_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

} // namespace brenmo::sheet
