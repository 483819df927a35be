#include "bench/comm/bus_client_support.h"

#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "common/dbus/bus_object_proxy.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace brenmo::zeb {

namespace {

// The clients waiting for their turn. A posted call whose turn never comes is destroyed by the
// application object while it holds its event queue's lock, and a client freed from there would
// take that lock again and hang the program at its end; so the queue's calls only drop their
// entry here, and the application's last routine frees whatever is left before that.
std::vector<std::shared_ptr<void>>& Doomed()
{
    static std::vector<std::shared_ptr<void>> doomed;
    return doomed;
}

void FreeTheDoomed()
{
    auto doomed = std::move(Doomed());
    Doomed().clear();
}

} // namespace

void FreeOnNextTurn(std::shared_ptr<void> doomed)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !doomed)
        return; // no loop will turn: freed right here
    // Once in the list of the application that ends: that application runs its routines once.
    qRemovePostRoutine(FreeTheDoomed);
    qAddPostRoutine(FreeTheDoomed);
    const void* key = doomed.get();
    Doomed().push_back(std::move(doomed));
    QTimer::singleShot(0, app, [key] {
        auto& all = Doomed();
        auto it = std::find_if(all.begin(), all.end(), [key](const auto& d) { return d.get() == key; });
        if (it == all.end())
            return;
        auto freed = std::move(*it);
        all.erase(it);
    });
}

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
