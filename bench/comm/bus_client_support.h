#pragma once
// Shared by the two bus clients of the managers: the texts and the watch that turns a vanished
// server into one "lost" report.

#include "common/dbus/server_watch.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

namespace brenmo {
class BusObjectProxy;
}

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

// Takes CLIENT away and frees it on the next turn of the event loop: a loss is reported from
// inside the client's own signal, where it must not be destroyed.
template <class Client>
void FreeOnNextTurn(std::unique_ptr<Client>& client)
{
    std::shared_ptr<Client> doomed(std::move(client));
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [doomed] {});
}

// Raises the text of a failed creation or blocking call of the server object through LastErr.
[[noreturn]] void RaiseBusFailure(const char* what, const std::exception& e);

} // namespace brenmo::zeb
