#include "server/objects/bus_object.h"

#include <QDBusMessage>

#include "common/bus_names.h"
#include "common/dbus/bus_variant.h"
#include "server/core/request_timeline.h"

namespace brenmo::srv {

Variant TBusCall::VariantArg(int i) const
{
    return fromBus(message_.arguments().at(i));
}

TBusObject::TBusObject(TObjectIdentity identity, QDBusConnection connection)
    : identity_(std::move(identity)), connection_(std::move(connection))
{
}

TBusObject::~TBusObject() = default;

QString TBusObject::DualInterface() const
{
    return QString::fromStdString(bus::interfaceName(identity_.Coclass->defaultInterface.name));
}

QString TBusObject::EventsInterface() const
{
    return QString::fromStdString(bus::interfaceName(identity_.Coclass->defaultSource.name));
}

bool TBusObject::Advise(const QString& sink)
{
    std::lock_guard lock(eventsMutex_);
    if (!sink_.isEmpty())
        return false;
    sink_ = sink;
    return true;
}

void TBusObject::Unadvise()
{
    std::lock_guard lock(eventsMutex_);
    sink_.clear();
}

bool TBusObject::HasSink()
{
    std::lock_guard lock(eventsMutex_);
    return !sink_.isEmpty();
}

bool TBusObject::RaiseEvent(const QString& member, const QVariantList& args)
{
    std::lock_guard lock(eventsMutex_);
    if (sink_.isEmpty())
        return false;
    QDBusMessage signal = QDBusMessage::createTargetedSignal(sink_, identity_.Path, EventsInterface(), member);
    signal.setArguments(args);
    StampTimeline(TTimelinePoint::SignalBuilt);
    const bool sent = connection_.send(signal);
    StampTimeline(TTimelinePoint::SignalSent);
    return sent;
}

} // namespace brenmo::srv
