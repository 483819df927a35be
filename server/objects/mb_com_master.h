#pragma once
// The server class of MBComMaster: the Modbus client object. It keeps the line and protocol
// settings, connects by obtaining a shared serial transport and its own Modbus master from the
// engine, turns each request into a task array for its master, and sends the master's answers to
// its sink as OnExchange.
//
// Locks: the properties lock serialises the members; the events lock (of TBusObject) serialises
// the events. Answers arrive through a relay that the destructor switches off first, so the
// master's thread never calls into a destroyed object, also for a master already handed back
// for freeing.

#include <memory>
#include <mutex>
#include <string>

#include "server/objects/bus_object.h"
#include "server/objects/modbus_engine.h"

namespace brenmo::srv {

// The settings that make up the props arrays.
struct TMBComSettings {
    std::string ComPort = "COM1";
    int32_t ComSpeed = 19200;
    int32_t LinkType = 0;     // MBLinkType
    int32_t Mode = 0;         // MBMode
    int32_t Parity = 2;       // MBParity
    uint32_t InterByte = 0;   // ms
    int32_t DeviceAddres = 1;
    int32_t Retries = 10;
    int32_t AnswerDelay = 500; // ms
    bool OptimalUseFunction = true;
    bool AdjustToWord = true;
};

// Conversions into the props arrays of the transport and the master.
// Speed code of a baud rate, or -1 for a rate the serial lines do not offer.
int32_t MBSpeedCode(int32_t baud);
int32_t MBTransportKind(int32_t linkType);
int32_t MBModeCode(int32_t mode);
int32_t MBLineParityCode(int32_t parity);
// The 7-element arrays; the transport's needs a valid speed code.
Variant MBTransportProps(const TMBComSettings& s, int32_t speedCode);
Variant MBMasterProps(const TMBComSettings& s);

class TMBComMaster : public TBusObject {
public:
    TMBComMaster(TObjectIdentity identity, QDBusConnection connection, TModbusEngine& engine);
    ~TMBComMaster() override;

    QVariantList Invoke(TBusCall& call) override;
    QVariant GetProperty(const QString& name) override;
    void SetProperty(const QString& name, const QVariant& value, TBusCall& call) override;

    bool IsConnected();
    TMBComSettings Settings();

private:
    class TRelay;

    // Both return the state to report in OnChangeConnected.
    bool Connect();
    bool Disconnect();
    void QueueTask(const Variant& task);
    void OnAnswer(const Variant& answer);
    void SendMasterProps();
    void SendTransportProps();

    TModbusEngine& engine_;
    std::mutex propsMutex_;
    TMBComSettings settings_;
    int32_t speedCode_ = -1; // of the line held
    int32_t masterID_ = -1;
    int32_t transportID_ = -1;
    std::string connectError_; // why the last connect failed; "" after one that succeeded
    std::shared_ptr<TRelay> relay_;
};

} // namespace brenmo::srv
