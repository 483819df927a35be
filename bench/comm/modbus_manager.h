#pragma once
// The bench's client of one Modbus line. It owns a client of the server's MBComMaster object,
// the registers and transactions of the device models on the line and the query slots of the
// bench module drivers. Requests go out with a QID and return at once; each answer comes back
// later on the main thread while it pumps, and is routed by its QID:
//   0   a request of the manager itself (device name, address change, archive read),
//   > 0 the register with that identifier (value stored, transaction counted),
//   < 0 minus the slot of a bench module request.
// Every answer also leaves a row for the link frame's log (Log(), TransLog()).
//
// Nothing here waits for the line. When the server goes away, or the line closes while requests
// are still owed their answers, the manager reports the link closed and every running wait ends
// with a clear error instead of hanging. No exception
// leaves an answer handler: what goes wrong there goes to the debug output.
//
// Main thread only.

#include "bench/comm/mb_com_client.h"
#include "bench/comm/modbus_manager_answer.h"
#include "bench/comm/pending_answers.h"
#include "bench/comm/registers.h"
#include "common/variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace brenmo::zeb {

class TModBusManager;

// The text of a Modbus result code (empty for an unknown code).
QString MBResultText(int code);

// Base of the bench module drivers: a driver takes query slots of the bench line's manager
// (RequestQID), sends its requests through them and gets their answers in ProcessAnswer.
class TZEB : public QObject {
    Q_OBJECT
public:
    explicit TZEB(QObject* owner = nullptr);
    // Gives back the slots it still holds, so no answer reaches a freed driver.
    ~TZEB() override;

    // The answer of one of the module's requests; INDEX is its slot.
    virtual void ProcessAnswer(int index, const Variant& value, int result) = 0;
    // Takes the module's slots (AddZEB) when a manager is set and none are held.
    virtual void RequestQID() = 0;
    // Gives the slots back (RemoveZEB) when a manager is set.
    virtual void ReleaseQID() = 0;

    TModBusManager* MBManager() const { return FMBManager; }
    void SetMBManager(TModBusManager* manager) { FMBManager = manager; }
    int MBAddress() const { return FMBAddress; }
    void SetMBAddress(int address) { FMBAddress = address; }

protected:
    QPointer<TModBusManager> FMBManager;
    int FMBAddress = 1;
    bool FQIDRequested = false;
};

class TModBusManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kReservedSlots = 2;

    // Without a factory the manager talks to the server on the session bus.
    explicit TModBusManager(QObject* owner = nullptr, MBComClientFactory clientFactory = {});
    ~TModBusManager() override;

    TRegisters& Registers() { return registers_; }
    TTransactions& Transactions() { return transactions_; }
    int ZavodNumberID() const { return FZavodNumberID; }

    // Line settings; they reach the server at the next Connect.
    QString ComPort() const { return comPort_; }
    void SetComPort(const QString& value) { comPort_ = value; }
    int ComSpeed() const { return comSpeed_; }
    void SetComSpeed(int value) { comSpeed_ = value; }
    int LinkType() const { return linkType_; }
    void SetLinkType(int value) { linkType_ = value; }
    int Mode() const { return mode_; }
    void SetMode(int value) { mode_ = value; }
    int Parity() const { return parity_; }
    void SetParity(int value) { parity_ = value; }
    int Retries() const { return retries_; }
    void SetRetries(int value) { retries_ = value; }
    int AnswerDelay() const { return answerDelay_; }
    void SetAnswerDelay(int value) { answerDelay_ = value; }
    int InterByte() const { return interByte_; }
    void SetInterByte(int value) { interByte_ = value; }

    // The link state as the server last reported it.
    bool Connected() const { return connected_; }
    // Why the last Connect left the line closed, in the server's words (empty after one that
    // opened it, or when the server did not say).
    QString ConnectError() const { return connectError_; }
    // Opens (Connect) or closes (Disconnect) the line. The new state has been reported
    // (OnChangeConnected) when the call returns.
    void SetConnected(bool value);
    void Connect();
    void Disconnect();
    // The operator closes the line: a step waiting for one of its answers would wait for ever,
    // so when any was still owed every running wait ends with the link's name.
    void DisconnectEndingWaits();
    bool HasClient() const { return client_ != nullptr; }

    // Asks each address of LIST (decimal texts) for its name; answers: OnGetDeviceName.
    void GetDeviceName(const QStringList& list);
    // Gives the device at OLDADDRESS the address NEWADDRESS (1-247); answer: OnSetAddress.
    void SetAddress(int newAddress, int oldAddress);
    void WriteZEBRegs(int slot, int period, int regAddress, const Variant& value);
    void ReadZEBRegs(int slot, int period, int regAddress, const Variant& dataType, int count);
    void ReadIndexArchive(int slot, int archNum, int archCount, int index, const Variant& dataType);
    // Modbus status read (function 7) into register REGID.
    void ReadDeviceStatus(int regID);
    void FreeAllTasks();

    int AddZEB(TZEB* module);
    void RemoveZEB(TZEB* module);
    int SlotCount() const { return int(modules_.size()); }
    int FreeSlots() const { return freeSlots_; }
    TZEB* SlotModule(int slot) const;

    void SetAnswer(ModBusAnswerRef listener) { answer_ = std::move(listener); }
    const ModBusAnswerRef& Answer() const { return answer_; }
    int DeviceAddress() const { return deviceAddress_; }
    void SetDeviceAddress(int address);
    // A model gives up its identifiers: its entries stay, since identifiers are indexes.
    void RemoveOwner(const ModBusAnswerRef& listener);

    int LastResult() const { return lastResult_; }
    QString ErrorText() const { return errorText_; }
    void SetErrorText(const QString& text) { errorText_ = text; }
    // The log row of the last answer: address, register (or slot), result text, description.
    const QStringList& Log() const { return log_; }
    // The row announcing the last finished transaction.
    const QStringList& TransLog() const { return transLog_; }

    [[noreturn]] void RaiseError(const QString& method, const QString& text) const;

    // The server's events; public so that a test can play the server.
    void MBCMOnChangeConnected(bool connected);
    void MBCMExchange(int qid, int mbAddr, int funNumber, const Variant& value, int result);
    void MBCMLost(const QString& text);

    // For the register operations: the client for one request, raising the closed-link errors
    // when absent or closed.
    IMBComClient& Client(const char* method);
    IMBComClient* ClientOrNull() { return client_.get(); }

signals:
    void OnChangeConnected(bool connected);
    void OnExchange(int qid, int result, const QString& transName);
    void OnTransact(int id);
    void OnGetDeviceName(const QString& addr, const QString& name);
    void OnGetZavodNumber(const QString& addr, const QString& number);
    void OnSetAddress(int qid, int result, const QString& text);

private:
    // A query slot: reserved (0 and 1), free (no module) or held by a module.
    struct Slot {
        bool reserved = false;
        TZEB* module = nullptr;
        QPointer<TZEB> alive;
    };

    void requireOpen();
    void reportConnected(bool connected);
    void dropClient();
    void handleManagerAnswer(int mbAddr, int funNumber, const Variant& value, int result, const QString& resultText);
    void handleModuleAnswer(int qid, int mbAddr, int funNumber, const Variant& value, int result,
                            const QString& resultText);
    void handleRegisterAnswer(int qid, int funNumber, const Variant& value, int result, const QString& resultText);

    MBComClientFactory clientFactory_;
    std::unique_ptr<IMBComClient> client_;
    TRegisters registers_;
    TTransactions transactions_;
    int FZavodNumberID = 1;
    bool connected_ = false;
    TPendingAnswers pending_;
    std::deque<bool> echoes_; // states the server will still report for our own calls
    QString comPort_;
    QString connectError_;
    int comSpeed_ = 0;
    int linkType_ = 1;
    int mode_ = 0;
    int parity_ = 2;
    int retries_ = 10;
    int answerDelay_ = 2000;
    int interByte_ = 10;
    int deviceAddress_ = 0;
    ModBusAnswerRef answer_;
    std::vector<Slot> modules_;
    int freeSlots_ = 0;
    int lastResult_ = 0;
    QString errorText_;
    QStringList log_;
    QStringList transLog_;
};

} // namespace brenmo::zeb
