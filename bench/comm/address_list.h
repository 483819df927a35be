#pragma once
// The address lists of a search, as the operator types them into the search dialog: numbers
// separated by commas, where "a-b" stands for every address from a to b ("1, 3-5, 9" gives
// 1, 3, 4, 5, 9), or a range from one address to another. Device addresses are 1 to 247:
// 0 is the broadcast address, which every device obeys and none answers, and 248-255 are
// reserved on Modbus.

#include <QString>
#include <QStringList>

#include <optional>

namespace brenmo::zeb {

inline constexpr int kFirstDeviceAddress = 1;
inline constexpr int kLastDeviceAddress = 247;

bool IsDeviceAddress(int address);

// The entries of a numbers text in the order written. A part that is not a number, or a range
// reaching outside 1-247, is kept as its text so that FirstInvalidAddress can name it; a range
// whose end lies below its start adds nothing.
QStringList AddressesFromNumbers(const QString& text);

// Every address from FROM to TO (none when TO is below FROM).
QStringList AddressesFromRange(int from, int to);

// The first entry that is not a device address, or nothing when all are.
std::optional<QString> FirstInvalidAddress(const QStringList& list);

} // namespace brenmo::zeb
