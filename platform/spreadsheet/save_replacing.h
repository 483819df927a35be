#pragma once
// Writes a file under a temporary name in the final file's folder and renames it over the final
// name only when writing succeeded, so a failed save never destroys an earlier file of that name.

#include <filesystem>
#include <functional>

namespace brenmo::sheet {

// write receives the temporary path (same folder, same extension) and must fill it or throw.
// Throws SpreadsheetError when the folder is missing or the rename fails; the temporary file is
// gone in every case.
void saveReplacing(const std::filesystem::path& path,
                   const std::function<void(const std::filesystem::path& temporary)>& write);

} // namespace brenmo::sheet
