/*
 * Builds the whole log as one string, encodes it as UTF-8 and writes it through QSaveFile in a
 * single call.
 */
#include "bench/comm/link_log.h"

#include "bench/core/last_err.h"

#include <QSaveFile>

namespace brenmo::zeb {

namespace {

void appendLine(QString& text, const QStringList& fields)
{
    for (const QString& field : fields)
        text += field + QLatin1Char('\t');
    text += QLatin1Char('\n');
}

} // namespace

QString LinkLogText(const QStringList& captions, const std::vector<QStringList>& rows)
{
    QString text;
    appendLine(text, captions);
    for (const QStringList& row : rows)
        appendLine(text, row);
    return text;
}

void SaveLinkLog(const QString& path, const QStringList& captions, const std::vector<QStringList>& rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LastErr.RaiseFmt("Не удалось создать файл \"{}\". {}", path.toStdString(), file.errorString().toStdString());
    }
    const QByteArray bytes = LinkLogText(captions, rows).toUtf8();
    // The bytes go to a temporary file, and commit() then puts it in the place of PATH. After a
    // short write commit() is not reached, so a file already there keeps its contents.
    if (file.write(bytes) != bytes.size() || !file.commit())
        LastErr.RaiseFmt("Не удалось записать файл \"{}\". {}", path.toStdString(), file.errorString().toStdString());
}

} // namespace brenmo::zeb
