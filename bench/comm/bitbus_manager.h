#pragma once
// The bench's client of the devices' BitBus line: the twin of the Modbus manager on the
// server's BBComMaster object. Parameters hold their values as text and are addressed by their
// index, which is also the QID of their requests; every request is a raw exchange of bytes;
// the device's texts travel in DOS 866. No module slots, no wait flags: steps that wait for
// BitBus answers rely on the device model's events.
//
// Main thread only. Nothing here waits for the line; a vanished server ends the running waits
// with a clear error.

#include "bench/comm/bb_com_client.h"
#include "bench/comm/modbus_manager_answer.h"
#include "bench/comm/pending_answers.h"
#include "bench/comm/registers.h"
#include "bench/comm/run_book.h"
#include "common/variant.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace brenmo::zeb {

class TBitBusManager;
class TBBTransactItem;

enum TBBValueType : int { vtReal = 4, vtWord = 18, vtText = 256 };

// The text of a BitBus result code (empty for an unknown code).
QString BBResultText(int code);

struct TBBRegItem {
    int ID = 0;
    QString Name;
    QString Value;     // decimal point '.'
    int ValueType = 0; // TBBValueType
    int Code = -1;     // sub-index byte sent with the address; -1 for none
    int ReadAddr = 0;
    int WriteAddr = 0;
    int BBAddr = 0;
    TBBTransactItem* Transaction = nullptr;
    ModBusAnswerRef Listener;
};

using TBBActions = TActions;

class TBBTransactItem final : public TActionsOwner {
public:
    TBBTransactItem(int id, TBitBusManager* manager, QString name, ModBusAnswerRef listener);
    TBBTransactItem(const TBBTransactItem&) = delete;
    TBBTransactItem& operator=(const TBBTransactItem&) = delete;

    void AssignActions(const TBBActions& actions);
    void BindRegister(int regID) override;

    int ID;
    TBitBusManager* Manager;
    QString Name;
    TBBActions Actions;
    int DoneCount = 0;
    ModBusAnswerRef Listener;
};

class TBBRegisters {
public:
    explicit TBBRegisters(TBitBusManager* manager);

    int FAdd(const QString& name, const Variant& def, int valueType, int index, int readAddr, int writeAddr,
             int bbAddr);
    // AN parameters named FormatIndex(FMT, i + 1) with the indexes 1 to AN; the first one's ID.
    int FAddArray(const QString& fmt, const Variant& def, int valueType, int readAddr, int writeAddr, int n,
                  int bbAddr);

    int AddFloat(const QString& name, int readAddr, int writeAddr, const Variant& def, int bbAddr);
    int AddFloatArray(const QString& fmt, int readAddr, int writeAddr, int n, const Variant& def, int bbAddr);
    int AddWord(const QString& name, int readAddr, int writeAddr, const Variant& def, int bbAddr);
    int AddWordArray(const QString& fmt, int readAddr, int writeAddr, int n, const Variant& def, int bbAddr);
    int AddString(const QString& name, int readAddr, int writeAddr, const Variant& def, int bbAddr);

    void GetValue(int id, int index, Variant& value) const;
    Variant GetValue(int id, int index = -1) const;
    void SetValue(int id, int index, const Variant& value);

    void Read(int id);
    void Write(int id);

    // The request bytes of a read or write of parameter ID.
    std::vector<std::uint8_t> ReadBytes(int id) const;
    std::vector<std::uint8_t> WriteBytes(int id) const;

    // The sub-index of a parameter by its index and address.
    static int CodeFromIndex(int index, int addr);

    int Count() const { return int(items_.size()); }
    bool Valid(int id) const { return id >= 0 && id < Count(); }
    TBBRegItem& Item(int id) { return items_.at(std::size_t(id)); }
    const TBBRegItem& Item(int id) const { return items_.at(std::size_t(id)); }
    TBitBusManager* Manager() const { return manager_; }

private:
    const TBBRegItem& checked(int id, const char* method) const;
    void send(int id, const std::vector<std::uint8_t>& bytes, const char* method);

    TBitBusManager* manager_;
    std::deque<TBBRegItem> items_;
};

class TBBTransactions {
public:
    explicit TBBTransactions(TBitBusManager* manager);

    TBBTransactItem& AddTransaction(const QString& name);
    int AddTransactionArray(const QString& fmt, const TBBActions& actions, int n);
    void Execute(int index);

    int Count() const { return int(items_.size()); }
    TBBTransactItem& Item(int id) { return items_.at(std::size_t(id)); }
    const TBBTransactItem& Item(int id) const { return items_.at(std::size_t(id)); }
    TRunBook& Runs() { return runs_; }

private:
    TBitBusManager* manager_;
    std::deque<TBBTransactItem> items_;
    TRunBook runs_;
};

class TBitBusManager : public QObject {
    Q_OBJECT
public:
    // Without a factory the manager talks to the server on the session bus.
    explicit TBitBusManager(QObject* owner = nullptr, BBComClientFactory clientFactory = {});
    ~TBitBusManager() override;

    TBBRegisters& Registers() { return registers_; }
    TBBTransactions& Transactions() { return transactions_; }
    int ZavodNumberID() const { return FZavodNumberID; }

    QString ComPort() const { return comPort_; }
    void SetComPort(const QString& value) { comPort_ = value; }
    int ComSpeed() const { return comSpeed_; }
    void SetComSpeed(int value) { comSpeed_ = value; }
    int LinkType() const { return linkType_; }
    void SetLinkType(int value) { linkType_ = value; }
    int Before() const { return before_; }
    void SetBefore(int value) { before_ = value; }
    int Retries() const { return retries_; }
    void SetRetries(int value) { retries_ = value; }
    int Between() const { return between_; }
    void SetBetween(int value) { between_ = value; }
    int Betweens() const { return betweens_; }
    void SetBetweens(int value) { betweens_ = value; }

    bool Connected() const { return connected_; }
    // Why the last open request left the line closed, in the server's words (empty after one
    // that opened it, or when the server did not say); set before OnChangeConnected(false).
    QString ConnectError() const { return connectError_; }
    // Opening asks the server, which reports the outcome later (OnChangeConnected); closing
    // frees the server object at once.
    void SetConnected(bool value);
    void Connect();
    void Disconnect();
    // The operator closes the line; see TModBusManager::DisconnectEndingWaits.
    void DisconnectEndingWaits();
    bool HasClient() const { return client_ != nullptr; }

    // Once per entry of LIST: the name request (bytes 79, 0) to the client's current address;
    // answers: OnGetDeviceName("0", name).
    void GetDeviceName(const QStringList& list);
    // Once per entry of LIST: a read of the serial-number parameter; answers: OnGetZavodNumber.
    void GetZavodNumber(const QStringList& list);

    void SetAnswer(ModBusAnswerRef listener) { answer_ = std::move(listener); }
    const ModBusAnswerRef& Answer() const { return answer_; }
    int DeviceAddress() const { return deviceAddress_; }
    void SetDeviceAddress(int address) { deviceAddress_ = address; }
    void RemoveOwner(const ModBusAnswerRef& listener);

    // Last answer row: request, result text, description; and the finished-transaction row.
    const QStringList& Log() const { return log_; }
    const QStringList& TransLog() const { return transLog_; }

    void BBCMOnChangeConnected(bool connected);
    void BBCMExchange(int qid, const Variant& value, int result);
    void BBCMLost(const QString& text);

    // The client for one request, raising the closed-link errors when absent or closed.
    IBBComClient& Client();

signals:
    void OnChangeConnected(bool connected);
    void OnExchange(int qid, int result, const QString& text);
    void OnTransact(int id);
    void OnGetDeviceName(const QString& addr, const QString& name);
    void OnGetZavodNumber(const QString& addr, const QString& number);

private:
    void dropClient();
    void setState(bool connected);
    void handleParameterAnswer(int qid, const QString& text, int result, const QString& resultText);

    BBComClientFactory clientFactory_;
    std::unique_ptr<IBBComClient> client_;
    TBBRegisters registers_;
    TBBTransactions transactions_;
    int FZavodNumberID = 1;
    bool connected_ = false;
    TPendingAnswers pending_;
    bool connecting_ = false; // an open request awaits the server's report
    QString connectError_;
    QString comPort_;
    int comSpeed_ = 0;
    int linkType_ = 0;
    int before_ = 0;
    int retries_ = 0;
    int between_ = 0;
    int betweens_ = 0;
    int deviceAddress_ = 0;
    ModBusAnswerRef answer_;
    QStringList log_;
    QStringList transLog_;
};

} // namespace brenmo::zeb
