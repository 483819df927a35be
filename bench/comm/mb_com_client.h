#pragma once
// What the Modbus manager needs of the server's MBComMaster object, as a small interface, so
// that the manager can be tested on a recording fake and runs on the bus proxy otherwise.
// Every request returns once queued; its answer comes back through Events::exchange on the
// main thread while it pumps.

#include "common/variant.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>

namespace brenmo::zeb {

class IMBComClient {
public:
    struct Events {
        std::function<void(bool connected)> changeConnected;
        std::function<void(int qid, int mbAddr, int funNumber, const Variant& value, int result)> exchange;
        // The server is gone (ended, crashed, lost its objects): no queued request will be
        // answered. TEXT says what happened.
        std::function<void(const QString& text)> lost;
    };

    virtual ~IMBComClient() = default;

    // Hooks the events; answers arrive only after this.
    virtual void Hook(Events events) = 0;

    virtual void SetComPort(const QString& value) = 0;
    virtual void SetComSpeed(int value) = 0;
    virtual void SetLinkType(int value) = 0;
    virtual void SetMode(int value) = 0;
    virtual void SetParity(int value) = 0;
    virtual void SetRetries(int value) = 0;
    virtual void SetAnswerDelay(int value) = 0;
    virtual void SetInterByte(int value) = 0;
    virtual void SetDeviceAddres(int value) = 0;
    virtual void SetAdjustToWord(bool value) = 0;
    // The server opens or closes the line inside this call; returns the state afterwards.
    virtual bool SetConnected(bool value) = 0;
    // Why the server could not open the line at the last connect (empty when it could, or
    // when it does not say).
    virtual QString ConnectError() = 0;

    virtual void ReadHoldRegs(int qid, int period, int regAddress, const Variant& dataType, int count) = 0;
    virtual void ReadInputRegs(int qid, int period, int regAddress, const Variant& dataType, int count) = 0;
    virtual void WriteHoldRegs(int qid, int period, int regAddress, const Variant& value) = 0;
    virtual void GetDeviceName(int qid) = 0;
    virtual void ReadIndexArch(int qid, int archNum, int archCount, int index, const Variant& dataType) = 0;
    virtual void ReadStatus(int qid, int period) = 0;
    virtual void FreeAllTasks() = 0;
};

using MBComClientFactory = std::function<std::unique_ptr<IMBComClient>()>;

// The client on the server's MBComMaster object over the session bus. Creating it creates the
// server object (starting the server when needed); failures raise through LastErr.
std::unique_ptr<IMBComClient> NewMBComBusClient(const QDBusConnection& bus = QDBusConnection::sessionBus());

} // namespace brenmo::zeb
