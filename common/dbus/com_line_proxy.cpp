#include "common/dbus/com_line_proxy.h"

namespace brenmo {

QString ComLineProxy::ComPort() const { return property(QStringLiteral("ComPort")).toString(); }
void ComLineProxy::setComPort(const QString& value) { setPropertyQueued(QStringLiteral("ComPort"), value); }
int ComLineProxy::ComSpeed() const { return property(QStringLiteral("ComSpeed")).toInt(); }
void ComLineProxy::setComSpeed(int value) { setPropertyQueued(QStringLiteral("ComSpeed"), value); }
bool ComLineProxy::Connected() const { return property(QStringLiteral("Connected")).toBool(); }

bool ComLineProxy::setConnected(bool value)
{
    setPropertyBlocking(QStringLiteral("Connected"), value);
    return Connected();
}

QString ComLineProxy::ConnectError() const { return property(QStringLiteral("ConnectError")).toString(); }

int ComLineProxy::LinkType() const { return property(QStringLiteral("LinkType")).toInt(); }
void ComLineProxy::setLinkType(int value) { setPropertyQueued(QStringLiteral("LinkType"), value); }

} // namespace brenmo
