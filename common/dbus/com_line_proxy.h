#pragma once
// What the clients of the two serial-line classes (MBComMaster, BBComMaster) share: the line's
// port, speed, link type and the connection. Setting Connected waits (the server opens the line
// inside that call) and gives the connection state afterwards; the other setters are queued.

#include "common/dbus/bus_object_proxy.h"

namespace brenmo {

class ComLineProxy : public BusObjectProxy {
    Q_OBJECT
public:
    QString ComPort() const;
    void setComPort(const QString& value);
    int ComSpeed() const;
    void setComSpeed(int value);
    bool Connected() const;
    bool setConnected(bool value); // waits; returns Connected as it is afterwards
    // Why the last connect failed, in the server's words; empty after one that succeeded.
    QString ConnectError() const;
    int LinkType() const;
    void setLinkType(int value);

protected:
    using BusObjectProxy::BusObjectProxy;
};

} // namespace brenmo
