#pragma once
// A link frame's log as a file: tab-separated text, the column captions on the first line and
// one line per row; every field is followed by a tab.

#include <QString>
#include <QStringList>

#include <vector>

namespace brenmo::zeb {

QString LinkLogText(const QStringList& captions, const std::vector<QStringList>& rows);

// Writes the log to PATH (UTF-8), replacing the file only once all of it is written. Raises
// through LastErr when the file cannot be written.
void SaveLinkLog(const QString& path, const QStringList& captions, const std::vector<QStringList>& rows);

} // namespace brenmo::zeb
