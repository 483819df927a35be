#include "bench/comm/bus_client_support.h"

#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "common/dbus/bus_object_proxy.h"

namespace brenmo::zeb {

TServerLossWatch::TServerLossWatch(BusObjectProxy& proxy, std::function<void(const QString&)>& lost)
    : QObject(&proxy), lost_(lost)
{
    auto* watch = new ServerWatch(proxy.connection(), this);
    connect(watch, &ServerWatch::vanished, this, [this] { report(kServerLostText); });
    connect(&proxy, &BusObjectProxy::callFailed, this,
            [this](const QString& member, const QString& errorName, const QString& errorText) {
                DebugOutFmt("{} failed: {} {}", member.toStdString(), errorName.toStdString(),
                            errorText.toStdString());
                if (ServerWatch::meansServerGone(errorName))
                    report(kServerLostText);
            });
}

void TServerLossWatch::report(const QString& text)
{
    if (reported_)
        return;
    reported_ = true;
    DebugOut(text.toStdString());
    if (lost_)
        lost_(text);
}

void RaiseBusFailure(const char* what, const std::exception& e)
{
    LastErr.RaiseFmt("Сервер связи BrenmoSrv: {} - {}", what, e.what());
}

bool SetLineConnected(ComLineProxy& proxy, bool value)
{
    try {
        return proxy.setConnected(value);
    } catch (const std::exception& e) {
        RaiseBusFailure("Connected", e);
    }
}

QString LineConnectError(const ComLineProxy& proxy)
{
    // Only a hint for the operator: a server that cannot say gives no reason, not an error.
    try {
        return proxy.ConnectError();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace brenmo::zeb
