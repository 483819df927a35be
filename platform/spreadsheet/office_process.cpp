#include "platform/spreadsheet/office_process.h"

#include "platform/spreadsheet.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brenmo::sheet {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> officeCounter{0};

fs::path makeProfileDir(const fs::path& workDir)
{
    const fs::path base = workDir.empty() ? fs::temp_directory_path() : workDir;
    std::string pattern = (base / "brenmo-office-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw SpreadsheetError(fmt::format("Не удалось создать папку профиля LibreOffice в {}: {}", base.string(), std::strerror(errno)));
    return pattern;
}

} // namespace

std::string fileUrl(const fs::path& path)
{
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            url += static_cast<char>(c);
        else
            url += fmt::format("%{:02X}", c);
    }
    return url;
}

OfficeProcess::OfficeProcess(const fs::path& program, const fs::path& workDir)
    : program_(program), profileDir_(makeProfileDir(workDir))
{
    // Unique among the offices of every process on the machine: tests run many at once.
    pipeName_ = fmt::format("brenmo_office_{}_{}_{}", ::getpid(), officeCounter++, profileDir_.filename().string());
    try {
        spawn();
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(profileDir_, ignored);
        throw;
    }
}

OfficeProcess::~OfficeProcess()
{
    kill();
    std::error_code ignored;
    fs::remove_all(profileDir_, ignored);
    // An office that did not end normally leaves its pipe's socket behind; the name is ours alone.
    for (const char* dir : {"/tmp", "/var/tmp"})
        fs::remove(fs::path(dir) / fmt::format("OSL_PIPE_{}_{}", ::getuid(), pipeName_), ignored);
}

std::string OfficeProcess::connectUrl() const
{
    return fmt::format("uno:pipe,name={};urp;StarOffice.ComponentContext", pipeName_);
}

void OfficeProcess::spawn()
{
    const std::string profileArg = "-env:UserInstallation=" + fileUrl(profileDir_ / "profile");
    const std::string acceptArg = fmt::format("--accept=pipe,name={};urp;StarOffice.ComponentContext", pipeName_);
    const std::string programText = program_.string();
    const char* argv[] = {programText.c_str(), "--headless", "--invisible", "--norestore", "--nologo",
                          "--nodefault", "--nolockcheck", profileArg.c_str(), acceptArg.c_str(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The office must not hold our standard output: a test runner waits for it to close.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawn(&pid_, programText.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw SpreadsheetError(fmt::format("Не удалось запустить {}: {}", programText, std::strerror(rc)));
    }
    exitCode_.reset();
}

std::optional<int> OfficeProcess::exitCode()
{
    if (pid_ > 0 && !exitCode_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_)
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitCode_;
}

void OfficeProcess::restart()
{
    if (!exitCode())
        throw SpreadsheetError("LibreOffice еще работает");
    spawn();
}

bool OfficeProcess::waitExit(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0 || exitCode())
        return true;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(timeout.count()));
        ::close(fd);
    }
    return exitCode().has_value();
}

void OfficeProcess::kill()
{
    if (pid_ <= 0 || exitCode())
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitCode_ = 128 + SIGKILL;
}

} // namespace brenmo::sheet
