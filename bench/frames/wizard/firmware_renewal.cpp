/*
 * Extracts the dotted version from a device name and compares it with a required minimum.
 */
#include "bench/frames/wizard/firmware_renewal.h"

#include "platform/programmer/dotted_version.h"

#include <QRegularExpression>

namespace brenmo::zeb {

QString VersionOfDeviceName(const QString& name)
{
    // At least one dot is needed, so "024" in "НОРК-024 76.30.01" is passed over.
    static const QRegularExpression dotted(QStringLiteral("\\d+(?:\\.\\d+)+"));
    return dotted.match(name).captured();
}

bool FirmwareNeedsRenewal(const QString& deviceName, const QString& required)
{
    const std::string minimum = required.trimmed().toStdString();
    // Tested first, so an unreadable minimum wins over a name without a version.
    if (!brenmo::parseDottedVersion(minimum))
        return false;
    const std::string version = VersionOfDeviceName(deviceName).toStdString();
    return !brenmo::versionAtLeast(version, minimum);
}

} // namespace brenmo::zeb
