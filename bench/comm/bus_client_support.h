#pragma once
// Shared by the two bus clients of the managers: the texts, the watch that turns a vanished
// server into one "lost" report, and what both do alike with their serial-line object.

#include "common/dbus/com_line_proxy.h"
#include "common/dbus/server_watch.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace brenmo::zeb {

// What every wait on the bus reports when the server is gone.
inline const QString kServerLostText = QStringLiteral("Сервер связи BrenmoSrv не отвечает: соединение потеряно.");

// Reports the loss of the server behind PROXY once: when its bus name loses its owner or a
// queued call fails in a way that means the server is gone. Other failed calls go to the
// debug output.
class TServerLossWatch : public QObject {
public:
    TServerLossWatch(BusObjectProxy& proxy, std::function<void(const QString&)>& lost);

private:
    void report(const QString& text);

    std::function<void(const QString&)>& lost_;
    bool reported_ = false;
};

// Keeps DOOMED alive until the next turn of the event loop, or until the application object
// goes when no turn comes any more.
void FreeOnNextTurn(std::shared_ptr<void> doomed);

// Takes CLIENT away and frees it on the next turn of the event loop: a loss is reported from
// inside the client's own signal, where it must not be destroyed.
template <class Client>
void FreeOnNextTurn(std::unique_ptr<Client>& client)
{
    FreeOnNextTurn(std::shared_ptr<void>(std::move(client)));
}

// Raises the text of a failed creation or blocking call of the server object through LastErr.
[[noreturn]] void RaiseBusFailure(const char* what, const std::exception& e);

// Creates the server object of class COCLASS behind a new proxy and makes the caller its event
// sink; a failure raises through LastErr.
template <class Proxy>
std::unique_ptr<Proxy> AdviseServerObject(const QDBusConnection& bus, const char* coclass)
{
    try {
        auto proxy = std::make_unique<Proxy>(bus);
        proxy->Advise();
        return proxy;
    } catch (const std::exception& e) {
        RaiseBusFailure(coclass, e);
    }
}

// Passes the line's state changes and the loss of the server behind PROXY to EVENTS, a client's
// own hooks (changeConnected, lost), read at each report so that they may be hooked later.
template <class Proxy, class Events>
void WatchLine(Proxy& proxy, Events& events)
{
    new TServerLossWatch(proxy, events.lost);
    QObject::connect(&proxy, &Proxy::OnChangeConnected, &proxy, [&events](bool connected) {
        if (events.changeConnected)
            events.changeConnected(connected);
    });
}

// Opens or closes the line inside the call; the state afterwards. A failed call raises
// through LastErr.
bool SetLineConnected(ComLineProxy& proxy, bool value);

// Why the server could not open the line at the last connect; empty when it does not say.
QString LineConnectError(const ComLineProxy& proxy);

} // namespace brenmo::zeb
