/*
 * Collects found modules and keeps a running count for three of the kinds. AddDevice derives the
 * kind from the version text and updates the counters along with the list, while ClearDevices
 * resets both and lets the IDs run on.
 */
#include "bench/core/device_coll.h"

#include "bench/core/last_err.h"

#include "bench/core/text_routines.h"

namespace brenmo::zeb {

namespace {

int addressFromText(const QString& adr)
{
    int value = 0;
    if (!TryStrToInt(adr, value))
        throw EZebError(fmt::format("'{}' is not a valid integer value", adr.toStdString()));
    return value;
}

} // namespace

int TDeviceColl::AddDevice(const QString& adr, const QString& version)
{
    TDeviceItem item;
    // This comes before the ID is taken and the counters move, so an address that raises leaves
    // the collection unchanged.
    item.Address = addressFromText(adr);
    item.Version = version;
    item.Kind = ModuleKindFromVersion(version);
    item.ID = nextID_++;
    switch (item.Kind) {
    case mkResistance: ++GRXCount; break;
    case mkCurrent: ++GKXCount; break;
    case mkFrequency: ++GIXCount; break;
    case mkOther: break;
    }
    items_.push_back(item);
    return item.ID;
}

void TDeviceColl::ClearDevices()
{
    GIXCount = 0;
    GKXCount = 0;
    GRXCount = 0;
    items_.clear();
}

const TDeviceItem& TDeviceColl::Item(int index) const
{
    if (index < 0 || index >= Count())
        LastErr.RaiseFmt("TDeviceColl.Item {} wrong AIndex", index);
    return items_[std::size_t(index)];
}

} // namespace brenmo::zeb
