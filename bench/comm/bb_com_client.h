#pragma once
// What the BitBus manager needs of the server's BBComMaster object (see mb_com_client.h for
// the idea). The server connects asynchronously: SetConnected only asks, and the outcome
// comes back through Events::changeConnected.

#include "common/variant.h"

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace brenmo::zeb {

class IBBComClient {
public:
    struct Events {
        std::function<void(bool connected)> changeConnected;
        std::function<void(int qid, const Variant& value, int result)> exchange;
        std::function<void(const QString& text)> lost;
    };

    virtual ~IBBComClient() = default;

    virtual void Hook(Events events) = 0;

    virtual void SetComPort(const QString& value) = 0;
    virtual void SetComSpeed(int value) = 0;
    virtual void SetLinkType(int value) = 0;
    virtual void SetRetries(int value) = 0;
    virtual void SetBefore(int value) = 0;
    virtual void SetBetween(int value) = 0;
    virtual void SetBetweens(int value) = 0;
    virtual void SetBBAddress(std::uint8_t value) = 0;
    virtual void SetConnected(bool value) = 0;
    // Why the server could not open the line at the last connect (see IMBComClient).
    virtual QString ConnectError() = 0;

    // A raw exchange of BYTES (an array of bytes) with the current BBAddress.
    virtual void Exchange(int qid, int period, const Variant& bytes) = 0;
};

using BBComClientFactory = std::function<std::unique_ptr<IBBComClient>()>;

std::unique_ptr<IBBComClient> NewBBComBusClient(const QDBusConnection& bus = QDBusConnection::sessionBus());

} // namespace brenmo::zeb
