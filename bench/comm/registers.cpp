/*
 * Keeps the registers and transactions of one Modbus line and turns them into requests to the
 * manager's client. Registers must exist before the actions that name them, because binding skips
 * an unknown identifier. Execute passes a transaction's actions to QueueRun, which sends each one
 * through Read or Write and enters it in the run book; the answers arrive later, in the manager. A
 * write divides the stored value by Koef and checks the result against the data type before the
 * request goes out. The collections are deques that grow only at the end, so references and
 * Transaction pointers to entries stay valid.
 */
#include "bench/comm/registers.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"

#include <cfloat>
#include <cmath>

namespace brenmo::zeb {

namespace {

// Converts to UTF-8, the form in which names are passed to the message formatter.
std::string text(const QString& s)
{
    return s.toStdString();
}

// A message raised directly, not kept as LastErr's text; the debug output gets it first.
[[noreturn]] void raiseDirect(const char* method, const char* detail)
{
    DebugOutFmt("TRegisters.AMethod {}", detail);
    throw EZebError(fmt::format("TRegisters.{} {}", method, detail));
}

// Bool and Error are refused by name, before the numeric test can let them through. Zero, infinity
// and NaN are refused because RawValue divides by the coefficient.
bool usableKoef(const Variant& koef)
{
    if (!koef.isNumeric() || koef.type() == VarType::Bool || koef.type() == VarType::Error)
        return false;
    const double k = koef.asDouble();
    return std::isfinite(k) && k != 0.0;
}

// Text is parsed first, so a value stored as a string can still be written; any other value that
// is not numeric raises an error naming the register.
double numberOf(const Variant& v, const QString& name)
{
    if (v.type() == VarType::BStr)
        return StrToFloatAny(QString::fromStdString(v.asString()));
    if (!v.isNumeric())
        LastErr.RaiseFmt("TRegisters.Write - \"{}\": значение {} не число", text(name), v.toText());
    return v.asDouble();
}

// RAW rounded half to even, refused outside [LO, HI].
double integral(double raw, double lo, double hi, const TRegItem& reg)
{
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is tested after
    // rounding, so for a byte 255.4 passes as 255 while 255.5 becomes 256 and is refused.
    const double rounded = std::nearbyint(raw);
    // The finite test is needed for NaN, which compares false with both limits and would otherwise
    // reach the integer cast.
    if (!std::isfinite(raw) || rounded < lo || rounded > hi)
        LastErr.RaiseFmt("TRegisters.Write - \"{}\": значение {} вне диапазона типа {} ({}..{})", text(reg.Name),
                         raw, reg.DataType, lo, hi);
    return rounded;
}

} // namespace

// Only the first number specifier is replaced: "K%d 5%%" with N = 3 gives "K3 5%". A later
// specifier, an unknown one or a lone "%" at the end is copied as it stands.
QString FormatIndex(const QString& fmt, int n)
{
    QString out;
    bool replaced = false;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == u'%' && i + 1 < fmt.size()) {
            const QChar spec = fmt[i + 1];
            if (spec == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (!replaced && (spec == u'd' || spec == u's' || spec == u'u')) {
                out += QString::number(n);
                replaced = true;
                ++i;
                continue;
            }
        }
        out += fmt[i];
    }
    return out;
}

// ---- actions and transactions -------------------------------------------------------------

TActionItem& TActions::AddAction(int regID, std::uint8_t action, bool shift)
{
    // The action is stored even when its register does not exist; only the binding is skipped
    // then.
    items_.push_back(TActionItem{regID, action, shift});
    if (owner_)
        owner_->BindRegister(regID);
    return items_.back();
}

// Goes through AddAction rather than copying the deque, so each register named is also bound to
// this list's owner.
void TActions::Assign(const TActions& other)
{
    Clear();
    for (const TActionItem& a : other.items_)
        AddAction(a.RegID, a.Action, a.Shift);
}

TActions TActions::Shifted(int i) const
{
    TActions copy;
    // For I = 2 an action on register 12 becomes 14 with Shift and stays 12 without. The copy has
    // no owner, so no register is bound until a transaction assigns it.
    for (const TActionItem& a : items_)
        copy.AddAction(a.RegID + (a.Shift ? i : 0), a.Action, a.Shift);
    return copy;
}

// The register keeps its Transaction pointer; only the list entry goes. Later actions move down by
// one, so removing several by index is simplest from the highest.
void TActions::RemoveAction(int i)
{
    if (i < 0 || i >= Count())
        LastErr.RaiseFmt("TActions.RemoveAction - wrong index {}", i);
    items_.erase(items_.begin() + i);
}

void QueueRun(TRunBook& runs, int transaction, const TActions& actions, TActionsOwner& owner,
              const std::function<void(const TActionItem&)>& send)
{
    // The run book needs the number of requests before the first is sent, so the actions are
    // counted first. Kinds other than read and write are left out, as the loop below sends nothing
    // for them.
    int requests = 0;
    for (int a = 0; a < actions.Count(); ++a)
        requests += actions[a].Action == akWrite || actions[a].Action == akRead;
    // With nothing to send no answer would ever complete the run, so none is begun.
    if (requests == 0)
        return;
    const std::uint64_t run = runs.Begin(transaction, requests);
    try {
        for (int a = 0; a < actions.Count(); ++a) {
            const TActionItem action = actions[a];
            // Several transactions may name the same register, and adding actions leaves it with
            // the last one declared. Binding again here points it to the transaction now being
            // run.
            owner.BindRegister(action.RegID);
            if (action.Action != akWrite && action.Action != akRead) {
                DebugOut("wrong action");
                continue;
            }
            send(action);
            // Recorded only after SEND returns, so a request that threw is not entered as part of
            // the run.
            runs.Queued(action.RegID, transaction, run);
        }
    } catch (...) {
        // Part of the run is queued; its answers must not finish a later run.
        runs.Abandon(transaction, run);
        throw;
    }
}

// The action list gets this object as its owner and keeps the pointer, which is why an item is not
// copyable and is built in place in its deque.
TTransactionItem::TTransactionItem(int id, TModBusManager* manager, QString name, ModBusAnswerRef listener)
    : ID(id), Manager(manager), Name(std::move(name)), Actions(this), Listener(std::move(listener))
{
}

// Identifiers outside the collection, and placeholder 0, are ignored without an error.
void TTransactionItem::BindRegister(int regID)
{
    TRegisters& regs = Manager->Registers();
    if (regs.Valid(regID))
        regs.Item(regID).Transaction = this;
}

void TTransactionItem::AssignActions(const TActions& actions)
{
    Actions.Assign(actions);
}

// ---- registers ------------------------------------------------------------------------------

TRegisters::TRegisters(TModBusManager* manager) : manager_(manager)
{
    // The placeholder takes index 0, so real registers start at 1 and their identifiers never
    // collide with QID 0, which marks the manager's own requests.
    items_.push_back(TRegItem{});
    items_.back().Koef = Variant::i4(1);
}

TRegItem& TRegisters::AddReg(const QString& name, const Variant& def, const Variant& koef, int dataType,
                             std::uint8_t regType, int regAddress, int mbAddress, int count, ModBusAnswerRef listener)
{
    // A coefficient of 0 would make every write a division by zero.
    if (!usableKoef(koef))
        LastErr.RaiseFmt("TRegisters.AddReg - \"{}\": Koef = {}", text(name), koef.toText());
    TRegItem reg;
    // Taken before the push, so it equals the index the entry is about to get.
    reg.ID = Count();
    reg.Name = name;
    // The default describes a single value; a register of two or more starts empty.
    if (count < 2)
        reg.Value = def;
    reg.Koef = koef;
    reg.DataType = dataType;
    reg.RegType = regType;
    reg.RegAddress = regAddress;
    reg.MBAddress = mbAddress;
    reg.Count = count;
    reg.Listener = std::move(listener);
    items_.push_back(std::move(reg));
    return items_.back();
}

// The elements are separate registers of Count 1 with consecutive identifiers. With BASE 100, STEP
// 2 and N 3 the addresses are 100, 102 and 104, and the names are numbered from 1.
int TRegisters::AddRegArray(const QString& fmt, const Variant& def, const Variant& koef, int dataType,
                            std::uint8_t regType, int base, int mbAddress, int n, int step, ModBusAnswerRef listener)
{
    int last = Count() - 1;
    for (int i = 0; i < n; ++i)
        last = AddReg(FormatIndex(fmt, i + 1), def, koef, dataType, regType, base + step * i, mbAddress, 1, listener).ID;
    // If 10 entries exist and N is 3, the new identifiers are 10 to 12 and 12 - 3 + 1 gives 10.
    // With N = 0 nothing is added and the result is the next free identifier.
    return last - n + 1;
}

// The device address and listener are read from the manager at the moment of the call, so a model
// must set both before it adds its registers.
int TRegisters::addSingle(const QString& name, const Variant& def, const Variant& koef, int dataType,
                          std::uint8_t regType, int address, int count)
{
    return AddReg(name, def, koef, dataType, regType, address, manager_->DeviceAddress(), count, manager_->Answer()).ID;
}

int TRegisters::addArray(const QString& fmt, const Variant& def, const Variant& koef, int dataType,
                         std::uint8_t regType, int base, int n, int step)
{
    return AddRegArray(fmt, def, koef, dataType, regType, base, manager_->DeviceAddress(), n, step, manager_->Answer());
}

// This adder and those after it differ in the register type and the data type code they pass. The
// codes must agree with the switch in RawValue: 4 is a float, 16 a signed byte, 17 an unsigned
// byte, 18 a 16-bit and 19 a 32-bit unsigned integer.
int TRegisters::AddHoldByte(const QString& name, int address, const Variant& def, const Variant& koef, int count)
{
    return addSingle(name, def, koef, 17, rtHolding, address, count);
}
int TRegisters::AddHoldByteArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step)
{
    return addArray(fmt, def, koef, 17, rtHolding, base, n, step);
}
int TRegisters::AddHoldShortIntArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n,
                                     int step)
{
    return addArray(fmt, def, koef, 16, rtHolding, base, n, step);
}
int TRegisters::AddHoldWord(const QString& name, int address, const Variant& def, const Variant& koef, int count)
{
    return addSingle(name, def, koef, 18, rtHolding, address, count);
}
int TRegisters::AddHoldWordArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n, int step)
{
    return addArray(fmt, def, koef, 18, rtHolding, base, n, step);
}
int TRegisters::AddHoldLongWord(const QString& name, int address, const Variant& def, const Variant& koef, int count)
{
    return addSingle(name, def, koef, 19, rtHolding, address, count);
}
int TRegisters::AddHoldSingle(const QString& name, int address, const Variant& def, const Variant& koef, int count)
{
    return addSingle(name, def, koef, 4, rtHolding, address, count);
}
int TRegisters::AddHoldSingleArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n,
                                   int step)
{
    return addArray(fmt, def, koef, 4, rtHolding, base, n, step);
}
int TRegisters::AddInputByte(const QString& name, int address, const Variant& def, const Variant& koef, int count)
{
    return addSingle(name, def, koef, 17, rtInput, address, count);
}
int TRegisters::AddInputByteArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n,
                                  int step)
{
    return addArray(fmt, def, koef, 17, rtInput, base, n, step);
}
// Unlike the other single adders it takes no count and always declares one value.
int TRegisters::AddInputWord(const QString& name, int address, const Variant& def, const Variant& koef)
{
    return addSingle(name, def, koef, 18, rtInput, address, 1);
}
int TRegisters::AddInputLongWord(const QString& name, int address, const Variant& def, const Variant& koef, int count)
{
    return addSingle(name, def, koef, 19, rtInput, address, count);
}
int TRegisters::AddInputLongWordArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n,
                                      int step)
{
    return addArray(fmt, def, koef, 19, rtInput, base, n, step);
}
int TRegisters::AddInputSingle(const QString& name, int address, const Variant& def, const Variant& koef, int count)
{
    return addSingle(name, def, koef, 4, rtInput, address, count);
}
int TRegisters::AddInputSingleArray(const QString& fmt, int base, const Variant& def, const Variant& koef, int n,
                                    int step)
{
    return addArray(fmt, def, koef, 4, rtInput, base, n, step);
}

// Guards access by identifier: placeholder 0, negative and too large identifiers all raise an
// error naming the calling method.
const TRegItem& TRegisters::checked(int id, const char* method) const
{
    if (!Valid(id)) {
        DebugOutFmt("Пустой регистр {}", method);
        LastErr.RaiseFmt("Пустой регистр {}", method);
    }
    return items_[std::size_t(id)];
}

// Only later requests use the new address; one already queued was sent with the old one.
void TRegisters::SetAddress(int id, int address)
{
    checked(id, "TRegisters.SetAddress");
    items_[std::size_t(id)].RegAddress = address;
}

QString TRegisters::GetStringID(int id) const
{
    return checked(id, "TRegisters.GetStringID").Name;
}

void TRegisters::GetValue(int id, int index, Variant& value) const
{
    const TRegItem& reg = checked(id, "TRegisters.GetValue");
    // An element is picked only from a register of two or more values that holds an array.
    // Otherwise INDEX is ignored and the whole value is returned.
    if (reg.Count >= 2 && index >= 0 && reg.Value.isArray()) {
        const std::vector<Variant> items = elementsOf(reg.Value);
        // An index past the end yields an empty value, not an error.
        value = std::size_t(index) < items.size() ? items[std::size_t(index)] : Variant();
        return;
    }
    value = reg.Value;
}

Variant TRegisters::GetValue(int id, int index) const
{
    Variant value;
    GetValue(id, index, value);
    return value;
}

// Changes only the stored value; nothing is sent until Write. An empty value is refused, since
// Write takes one to mean "send what is stored".
void TRegisters::SetValue(int id, int index, const Variant& value)
{
    (void)index; // every register of the system holds one value
    checked(id, "TRegisters.SetValue");
    if (value.isEmpty())
        raiseDirect("SetValue", "AValue = Unassigned");
    items_[std::size_t(id)].Value = value;
}

void TRegisters::requireClient(const char* method) const
{
    if (!manager_->HasClient())
        raiseDirect(method, "MBManager = nil");
}

// Only queues the request. The register's identifier goes along as the QID, by which the manager
// later finds where the answer belongs.
void TRegisters::Read(int id)
{
    const TRegItem& reg = checked(id, "TRegisters.Read");
    requireClient("Read");
    IMBComClient& client = manager_->Client("TRegisters.Read");
    // One client serves every device on the line, so the address is set before each request.
    client.SetDeviceAddres(reg.MBAddress);
    const Variant dataType = Variant::i4(reg.DataType);
    if (reg.RegType == rtInput)
        client.ReadInputRegs(id, 0, reg.RegAddress, dataType, reg.Count);
    else
        client.ReadHoldRegs(id, 0, reg.RegAddress, dataType, reg.Count);
}

void TRegisters::Write(int id, const Variant& value, int index)
{
    checked(id, "TRegisters.Write");
    requireClient("Write");
    // Modbus input registers are read-only, so the request is refused before the stored value is
    // touched.
    if (items_[std::size_t(id)].RegType == rtInput)
        raiseDirect("WriteRegister", "RegType = rtInput");
    // An empty VALUE keeps the stored one, which is how Execute sends writes. A new value is
    // stored first and stays stored even if the steps below raise an error.
    if (!value.isEmpty())
        SetValue(id, index, value);
    const TRegItem& reg = items_[std::size_t(id)];
    // Converted before the client is asked for, so a value that does not fit raises its error with
    // no request sent.
    const Variant raw = RawValue(reg);
    IMBComClient& client = manager_->Client("TRegisters.Write");
    client.SetDeviceAddres(reg.MBAddress);
    client.WriteHoldRegs(id, 0, reg.RegAddress, raw);
}

Variant TRegisters::RawValue(const TRegItem& reg)
{
    // With Koef 0.5 a stored 10 gives raw 20. The division relies on AddReg having refused a zero
    // coefficient.
    const double raw = numberOf(reg.Value, reg.Name) / reg.Koef.asDouble();
    switch (reg.DataType) {
    case 4:
        // Checked before the cast, because converting a double beyond the float range is undefined
        // in C++.
        if (!std::isfinite(raw) || std::fabs(raw) > FLT_MAX)
            LastErr.RaiseFmt("TRegisters.Write - \"{}\": значение {} вне диапазона типа {}", text(reg.Name), raw,
                             reg.DataType);
        return Variant::r4(float(raw));
    case 16:
        return Variant::i1(std::int8_t(integral(raw, -128, 127, reg)));
    case 17:
        return Variant::ui1(std::uint8_t(integral(raw, 0, 255, reg)));
    case 18:
        return Variant::ui2(std::uint16_t(integral(raw, 0, 65535, reg)));
    case 19:
        return Variant::ui4(std::uint32_t(integral(raw, 0, 4294967295.0, reg)));
    default:
        DebugOutFmt("({}) {} {}", reg.ID, reg.RegAddress, text(reg.Name));
        LastErr.Raise("TRegisters.Write - uknown DataType");
    }
}

// ---- transactions ---------------------------------------------------------------------------

TTransactions::TTransactions(TModBusManager* manager) : manager_(manager)
{
    // Placeholder with identifier 0 and no listener; Execute refuses to run it.
    items_.emplace_back(0, manager_, QString(), nullptr);
}

// The listener is the one set in the manager at this moment, so it must be set before the model
// declares its transactions.
TTransactionItem& TTransactions::AddTransaction(const QString& name)
{
    items_.emplace_back(Count(), manager_, name, manager_->Answer());
    return items_.back();
}

int TTransactions::AddTransactionArray(const QString& fmt, const TActions& actions, int n)
{
    // The template is checked before anything is added, so a register left at 0 cannot leave part
    // of the array behind.
    for (int i = 0; i < actions.Count(); ++i) {
        if (actions[i].RegID == 0) {
            DebugOutFmt("{} - пустой регистр", text(fmt));
            LastErr.RaiseFmt("{} - пустой регистр", text(fmt));
        }
    }
    // Passing the last existing identifier makes the result right for N = 0 too. With 5 entries
    // and N = 3 the copies get 5 to 7 and the result is 5.
    return AddTransactionCopies<TTransactionItem>(fmt, actions, n, Count() - 1,
                                                  [this](const QString& name) -> TTransactionItem& {
                                                      return AddTransaction(name);
                                                  });
}

// Returns once the requests are queued. If one of them raises an error, QueueRun gives the run up
// and the error reaches the caller.
void TTransactions::Execute(int index, int valueIndex)
{
    if (index == 0)
        LastErr.Raise("Попытка выполнить пустую транзакцию.");
    if (index < 0 || index >= Count())
        LastErr.RaiseFmt("TTransactions.Execute {} wrong AIndex", index);
    TTransactionItem& x = items_[std::size_t(index)];
    // Reset before the first request, so the count covers this run alone.
    x.DoneCount = 0;
    TRegisters& regs = manager_->Registers();
    QueueRun(runs_, x.ID, x.Actions, x, [&](const TActionItem& action) {
        if (action.Action == akWrite)
            regs.Write(action.RegID, Variant(), valueIndex);
        else
            regs.Read(action.RegID);
    });
}

} // namespace brenmo::zeb
