#pragma once
// The modules a bench search has found, with a count per module kind.

#include "bench/core/device_types.h"

#include <QString>

#include <vector>

namespace brenmo::zeb {

struct TDeviceItem {
    int ID = 0; // unique within its collection, never reused
    int Address = 0;
    TModuleKind Kind = mkOther;
    QString Version;
};

class TDeviceColl {
public:
    // Adds a module found at the address text AADR (an integer; anything else raises) with
    // its firmware text; returns the item's ID.
    int AddDevice(const QString& adr, const QString& version);
    void ClearDevices();

    int Count() const { return int(items_.size()); }
    const TDeviceItem& Item(int index) const; // raises on a wrong index
    const std::vector<TDeviceItem>& Items() const { return items_; }

    int GIXCount = 0; // frequency modules
    int GKXCount = 0; // current modules
    int GRXCount = 0; // resistance modules

private:
    std::vector<TDeviceItem> items_;
    int nextID_ = 0;
};

} // namespace brenmo::zeb
