#pragma once
// The registers, actions and transactions that the device models declare with the Modbus
// manager of their line. Entries are never deleted, so an entry's identifier is its index:
// register identifiers double as the QIDs of their requests, and transactions are run by their
// identifier. Entry 0 of each collection is a placeholder.
//
// Main thread only.

#include "bench/comm/modbus_manager_answer.h"
#include "bench/comm/run_book.h"
#include "common/variant.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace brenmo::zeb {

class TModBusManager;
class TTransactionItem;

enum TRegType : std::uint8_t { rtHolding = 0, rtInput = 1 };
enum TActionKind : std::uint8_t { akWrite = 0, akRead = 1 };

// "%d" (also "%s", "%u") of FMT replaced by N, "%%" by "%": the names of per-channel entries.
QString FormatIndex(const QString& fmt, int n);

struct TRegItem {
    int ID = 0;
    QString Name;
    Variant Value;         // in engineering units
    Variant Koef;          // read: value = raw * Koef; write: raw = value / Koef
    int DataType = 0;      // MBDataType code
    std::uint8_t RegType = rtHolding;
    int RegAddress = 0;
    int MBAddress = 0;
    int Count = 1;
    TTransactionItem* Transaction = nullptr; // the transaction that last named it
    ModBusAnswerRef Listener;
};

struct TActionItem {
    int RegID = 0;
    std::uint8_t Action = akWrite;
    bool Shift = false; // AddTransactionArray: copy i names RegID + i
};

// The transaction that owns an action list: the registers its actions name become its own.
class TActionsOwner {
public:
    virtual void BindRegister(int regID) = 0;

protected:
    ~TActionsOwner() = default;
};

class TActions {
public:
    // OWNER null: a free-standing list, a template for AddTransactionArray.
    explicit TActions(TActionsOwner* owner = nullptr) : owner_(owner) {}

    // When the list belongs to a transaction, the register becomes that transaction's.
    TActionItem& AddAction(int regID, std::uint8_t action, bool shift = false);
    // Empties the list and copies every action of OTHER (register, action, shift) in order.
    void Assign(const TActions& other);
    // A free-standing copy for channel I + 1: actions with Shift name RegID + I.
    TActions Shifted(int i) const;
    // Takes action I (0-based) out of the list: a board that lacks a value its family reads.
    void RemoveAction(int i);
    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }
    TActionItem& operator[](int i) { return items_.at(std::size_t(i)); }
    const TActionItem& operator[](int i) const { return items_.at(std::size_t(i)); }
    TActionsOwner* Owner() const { return owner_; }

private:
    TActionsOwner* owner_;
    std::deque<TActionItem> items_;
};

class TTransactionItem final : public TActionsOwner {
public:
    TTransactionItem(int id, TModBusManager* manager, QString name, ModBusAnswerRef listener);
    TTransactionItem(const TTransactionItem&) = delete;
    TTransactionItem& operator=(const TTransactionItem&) = delete;

    // Copies every action of ACTIONS (register, action, shift) and makes this the transaction
    // of every register named.
    void AssignActions(const TActions& actions);
    void BindRegister(int regID) override;

    int ID;
    TModBusManager* Manager;
    QString Name;
    TActions Actions;
    int DoneCount = 0; // answers counted since the last run
    ModBusAnswerRef Listener;
};

// Queues a run of the transaction TRANSACTION (the owner of ACTIONS): each read or write
// action's register becomes the transaction's and is sent by SEND; RUNS learns which request
// belongs to the run. A run that cannot queue everything is given up and the error passes on.
void QueueRun(TRunBook& runs, int transaction, const TActions& actions, TActionsOwner& owner,
              const std::function<void(const TActionItem&)>& send);

// Builds N transactions named FormatIndex(FMT, i + 1) from the template ACTIONS by ADD;
// returns the first one's ID.
template <class Item, class Add>
int AddTransactionCopies(const QString& fmt, const TActions& actions, int n, int lastID, Add&& add)
{
    for (int i = 0; i < n; ++i) {
        Item& item = add(FormatIndex(fmt, i + 1));
        item.AssignActions(actions.Shifted(i));
        lastID = item.ID;
    }
    return lastID - n + 1;
}

class TRegisters {
public:
    explicit TRegisters(TModBusManager* manager);

    TRegItem& AddReg(const QString& name, const Variant& def, const Variant& koef, int dataType,
                     std::uint8_t regType, int regAddress, int mbAddress, int count, ModBusAnswerRef listener);
    // AN registers at BASE + STEP * i named FormatIndex(FMT, i + 1); the first one's ID.
    int AddRegArray(const QString& fmt, const Variant& def, const Variant& koef, int dataType,
                    std::uint8_t regType, int base, int mbAddress, int n, int step, ModBusAnswerRef listener);

    // The typed adders the models call; they stamp the manager's DeviceAddress and listener.
    int AddHoldByte(const QString& name, int address, const Variant& def, const Variant& koef, int count = 1);
    int AddHoldByteArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step);
    int AddHoldShortIntArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step);
    int AddHoldWord(const QString& name, int address, const Variant& def, const Variant& koef, int count = 1);
    int AddHoldWordArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step);
    int AddHoldLongWord(const QString& name, int address, const Variant& def, const Variant& koef, int count = 1);
    int AddHoldSingle(const QString& name, int address, const Variant& def, const Variant& koef, int count = 1);
    int AddHoldSingleArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step);
    int AddInputByte(const QString& name, int address, const Variant& def, const Variant& koef, int count = 1);
    int AddInputByteArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step);
    int AddInputWord(const QString& name, int address, const Variant& def, const Variant& koef);
    int AddInputLongWord(const QString& name, int address, const Variant& def, const Variant& koef, int count = 1);
    int AddInputLongWordArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step);
    int AddInputSingle(const QString& name, int address, const Variant& def, const Variant& koef, int count = 1);
    int AddInputSingleArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step);

    QString GetStringID(int id) const;
    void GetValue(int id, int index, Variant& value) const;
    Variant GetValue(int id, int index = -1) const;
    void SetValue(int id, int index, const Variant& value);
    // Moves register ID to ADDRESS, keeping its identifier: a board that keeps a value of its
    // family's map elsewhere.
    void SetAddress(int id, int address);

    // Queue a read, or a write of the register's value (set first when VALUE is not empty).
    void Read(int id);
    void Write(int id, const Variant& value = {}, int index = -1);

    int Count() const { return int(items_.size()); }
    TRegItem& Item(int id) { return items_.at(std::size_t(id)); }
    const TRegItem& Item(int id) const { return items_.at(std::size_t(id)); }
    bool Valid(int id) const { return id >= 1 && id < Count(); }
    TModBusManager* Manager() const { return manager_; }

    // The raw value a write of REG sends: Value / Koef rounded half to even into the data
    // type; a value outside the type's range is refused.
    static Variant RawValue(const TRegItem& reg);

private:
    int addSingle(const QString& name, const Variant& def, const Variant& koef, int dataType, std::uint8_t regType,
                  int address, int count);
    int addArray(const QString& fmt, const Variant& def, const Variant& koef, int dataType, std::uint8_t regType,
                 int base, int n, int step);
    const TRegItem& checked(int id, const char* method) const;
    void requireClient(const char* method) const;

    TModBusManager* manager_;
    std::deque<TRegItem> items_;
};

class TTransactions {
public:
    explicit TTransactions(TModBusManager* manager);

    TTransactionItem& AddTransaction(const QString& name);
    // AN transactions named FormatIndex(FMT, i + 1) built from the template ACTIONS, the
    // actions with Shift naming RegID + i in copy i; the first one's ID.
    int AddTransactionArray(const QString& fmt, const TActions& actions, int n);
    // Queues every action of transaction INDEX; the answers are counted by the manager.
    void Execute(int index, int valueIndex = -1);

    int Count() const { return int(items_.size()); }
    TTransactionItem& Item(int id) { return items_.at(std::size_t(id)); }
    const TTransactionItem& Item(int id) const { return items_.at(std::size_t(id)); }
    TModBusManager* Manager() const { return manager_; }

    // Bookkeeping of the runs, for the manager's answer handler.
    TRunBook& Runs() { return runs_; }

private:
    TModBusManager* manager_;
    std::deque<TTransactionItem> items_;
    TRunBook runs_;
};

} // namespace brenmo::zeb
