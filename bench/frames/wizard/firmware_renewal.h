#pragma once
// Whether a device that answered a search runs firmware older than the bench requires. The
// device's name carries its version after the type ("НОРК-024 76.30.01"); versions are compared
// field by field as numbers, a missing field counting as 0, so "76.30.1" is not below
// "76.30.00.00" and "76.30.10" lies above "76.30.9".

#include <QString>

namespace brenmo::zeb {

// The first dotted number of NAME ("76.30.01"); empty when it has none.
QString VersionOfDeviceName(const QString& name);

// True when the version in DEVICENAME lies below REQUIRED. A name without a version cannot
// show that its firmware is current, so it is renewed; an empty or unreadable REQUIRED asks for
// nothing.
bool FirmwareNeedsRenewal(const QString& deviceName, const QString& required);

} // namespace brenmo::zeb
