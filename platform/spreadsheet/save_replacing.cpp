#include "platform/spreadsheet/save_replacing.h"

#include "platform/spreadsheet.h"

#include <cerrno>
#include <cstring>
#include <stdlib.h>
#include <unistd.h>

namespace brenmo::sheet {

namespace fs = std::filesystem;

namespace {

// Reserves a fresh name beside the final one; the extension stays, since some writers look at it.
fs::path reserveTemporary(const fs::path& path)
{
    const std::string ext = path.extension().string();
    std::string pattern = (path.parent_path() / ("." + path.stem().string() + ".saving-XXXXXX" + ext)).string();
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(ext.size()));
    if (fd < 0)
        throw SpreadsheetError("Не удалось сохранить " + path.string() + ": " + std::strerror(errno));
    ::close(fd);
    return pattern;
}

} // namespace

void saveReplacing(const fs::path& path, const std::function<void(const fs::path&)>& write)
{
    const fs::path target = path.parent_path().empty() ? fs::current_path() / path : path;
    const fs::path temporary = reserveTemporary(target);
    try {
        write(temporary);
        // mkstemps made it private; a report is an ordinary file of the user's.
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                       | fs::perms::others_read);
        std::error_code ec;
        fs::rename(temporary, target, ec);
        if (ec)
            throw SpreadsheetError("Не удалось сохранить " + target.string() + ": " + ec.message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

} // namespace brenmo::sheet
