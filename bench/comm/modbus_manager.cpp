/*
 * Runs the Modbus side of the bench: sends requests through the client, matches each answer to its
 * asker, and keeps the line state and the waits in step with the server. The query number carries
 * the route: 0 for the manager's own requests, a negated slot number for a module, a register's
 * identifier otherwise. Requests are counted in pending_ when sent and counted off when an answer
 * arrives; closing the line or losing the server clears that count. The client is created by the
 * first Connect and dropped on a loss, so that a later Connect starts with a new one.
 */
#include "bench/comm/modbus_manager.h"

#include "bench/comm/answer_call_out.h"
#include "bench/comm/bus_client_support.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/core/text_routines.h"


#include <cmath>
#include <exception>

namespace brenmo::zeb {

namespace {

template <class Fn>
void callOut(const char* what, Fn&& fn)
{
    AnswerCallOut("TModBusManager.MBCMExchange", what, std::forward<Fn>(fn));
}

// FIXED takes precedence and gives six decimals. Without it integers print as they are and other
// numbers are rounded, 2.6 to "3"; what is not a number uses its own text.
QString numberText(const Variant& v, bool fixed)
{
    if (fixed && v.isNumeric())
        return FloatToStrFixed(v.asDouble(), 6);
    if (v.isInteger())
        return QString::number(v.asInteger());
    if (v.isNumeric())
        return QString::number(std::llround(v.asDouble()));
    return QString::fromStdString(v.toText());
}

// A module answer's value: arrays element by element, each followed by "; ".
QString moduleValueText(const Variant& value)
{
    if (!value.isArray())
        return numberText(value, value.type() == VarType::R4);
    QString out;
    for (const Variant& item : elementsOf(value))
        out += numberText(item, item.type() == VarType::R4) + QStringLiteral("; ");
    return out;
}

// By the Modbus function codes 3, 4 and 7 read, while 6 and 16 write. Any other code gets no
// direction text.
QString directionText(int funNumber)
{
    if (funNumber == 3 || funNumber == 4 || funNumber == 7)
        return QStringLiteral(" (чтение)");
    if (funNumber == 6 || funNumber == 16)
        return QStringLiteral(" (запись)");
    return {};
}

// Bool and Error are excluded even where the variant counts them as integers, so scaled() does not
// take its integer path for them.
bool isIntegerType(const Variant& v)
{
    return v.isInteger() && v.type() != VarType::Bool && v.type() != VarType::Error;
}

// VALUE * KOEF: integers stay integers while the product is one; arrays element by element.
Variant scaled(const Variant& value, const Variant& koef)
{
    // The lower bound is carried over, so the scaled array keeps the indexes of the original.
    if (value.type() == VarType::ArrayOfVariant) {
        std::vector<Variant> items;
        for (const Variant& item : value.asArray().items)
            items.push_back(scaled(item, koef));
        return Variant::array(std::move(items), value.asArray().lowerBound);
    }
    // A scaled byte may no longer fit in a byte, so the result becomes an array of variants.
    if (value.type() == VarType::ArrayOfByte) {
        std::vector<Variant> items;
        for (std::uint8_t b : value.asBytes())
            items.push_back(scaled(Variant::ui1(b), koef));
        return Variant::array(std::move(items));
    }
    if (!value.isNumeric())
        return value;
    if (isIntegerType(value) && isIntegerType(koef)) {
        // Computed wider than 32 bits, so that the range can be tested before narrowing. With a
        // coefficient of 1000, 70000 gives 70000000 as a signed integer, 3000000 gives 3000000000
        // as an unsigned one, and 5000000 gives 5000000000 as a double.
        const long double product = static_cast<long double>(value.asInteger()) * koef.asInteger();
        if (product >= INT32_MIN && product <= INT32_MAX)
            return Variant::i4(std::int32_t(product));
        if (product >= 0 && product <= UINT32_MAX)
            return Variant::ui4(std::uint32_t(product));
        return Variant::r8(double(product));
    }
    return Variant::r8(value.asDouble() * koef.asDouble());
}

// The raw value as the line carried it: the stored value divided by the coefficient.
QString registerValueText(const TRegItem& reg)
{
    const Variant& v = reg.Value;
    if (!v.isNumeric() || v.type() == VarType::Bool)
        return QString::fromStdString(v.toText());
    const double raw = v.asDouble() / reg.Koef.asDouble();
    if (reg.DataType == 4)
        return FloatToStrFixed(raw, 6);
    return QString::number(std::llround(raw));
}

} // namespace

QString MBResultText(int code)
{
    static const char* const texts[] = {
        "Успешно",
        "Прибор не отвечает",
        "Ошибка контрольной суммы",
        "Не удается отправить запрос",
        "Функция не поддерживается прибором",
        "Недопустимые данные",
        "Произошла авария",
        "Начало долговременной операции",
        "Прибор занят",
        "Функция не может быть выполнена",
        "Ошибка четности",
        "Недопустимый адрес данных",
        "Не совпадает адрес ModBus",
        "Не совпадает номер функции",
        "Неизвестная ошибка",
        "Ошибка типа",
        "Длина ответа не соответствует запросу",
        "Ошибка в представлении вещественного числа",
    };
    // The code is the index into the table, so the order of the texts matters. A code outside it
    // gives an empty string.
    if (code < 0 || code >= int(std::size(texts)))
        return {};
    return QString::fromUtf8(texts[code]);
}

// ---- TZEB -----------------------------------------------------------------------------------

TZEB::TZEB(QObject* owner) : QObject(owner) {}

// Gives the slot back, so that an answer still on its way finds no module there.
TZEB::~TZEB()
{
    if (FMBManager)
        FMBManager->RemoveZEB(this);
}

// ---- TModBusManager -------------------------------------------------------------------------

TModBusManager::TModBusManager(QObject* owner, MBComClientFactory clientFactory)
    : QObject(owner), clientFactory_(std::move(clientFactory)), registers_(this), transactions_(this)
{
    if (!clientFactory_)
        clientFactory_ = [] { return NewMBComBusClient(); };
    // The serial number has its own register, whose identifier serves as query number;
    // MBCMExchange recognises the answer by it.
    FZavodNumberID = registers_.AddReg(QStringLiteral("Заводской номер прибора"), Variant::i4(0), Variant::i4(1), 19,
                                       rtHolding, 0x8000, 0, 1, nullptr)
                         .ID;
    // The reserved slots stand at the front: AddZEB does not hand them out and RemoveZEB does not
    // trim them, so module slots begin at kReservedSlots.
    modules_.resize(kReservedSlots, Slot{true, nullptr, {}});
}

TModBusManager::~TModBusManager()
{
    for (Slot& slot : modules_)
        if (slot.alive)
            slot.alive->SetMBManager(nullptr);
    dropClient();
}

void TModBusManager::SetConnected(bool value)
{
    if (value)
        Connect();
    else
        Disconnect();
}

void TModBusManager::Connect()
{
    // An existing client is reused. After a loss client_ is empty, and a new client is made and
    // hooked here.
    if (!client_) {
        client_ = clientFactory_();
        client_->Hook(IMBComClient::Events{
            [this](bool connected) { MBCMOnChangeConnected(connected); },
            [this](int qid, int addr, int fun, const Variant& value, int result) {
                MBCMExchange(qid, addr, fun, value, result);
            },
            [this](const QString& text) { MBCMLost(text); },
        });
    }
    // Sent at every Connect, before the line is opened: a new client knows none of these settings,
    // and they may have changed since the last time.
    client_->SetComPort(comPort_);
    client_->SetComSpeed(comSpeed_);
    client_->SetLinkType(linkType_);
    client_->SetMode(mode_);
    client_->SetParity(parity_);
    client_->SetRetries(retries_);
    client_->SetAnswerDelay(answerDelay_);
    client_->SetInterByte(interByte_);
    // The server opens the line inside the call; its own report of the new state follows
    // later and is then no news.
    const bool wasConnected = connected_;
    const bool connected = client_->SetConnected(true);
    // With the line already open, no change is expected from the server and no echo is noted.
    if (!wasConnected)
        echoes_.push_back(connected);
    // Read before the state is reported, so that the link frame finds it there.
    connectError_ = connected ? QString() : client_->ConnectError();
    reportConnected(connected);
}

void TModBusManager::Disconnect()
{
    if (!client_)
        return;
    transactions_.Runs().Clear(); // the server cancels what is queued, without answers
    const bool wasConnected = connected_;
    const bool connected = client_->SetConnected(false);
    if (wasConnected)
        echoes_.push_back(connected);
    reportConnected(connected);
    // Only a closed line ends the count; if the server left it open, answers may still be owed.
    if (!connected)
        pending_.Forget();
}

void TModBusManager::DisconnectEndingWaits()
{
    // Must be read before Disconnect, which forgets the pending requests when the line closes.
    const bool owed = pending_.Any();
    Disconnect();
    if (owed && !connected_)
        EndWaitsOnClosedLine(comPort_);
}

void TModBusManager::reportConnected(bool connected)
{
    // Stored before the signal, so that a handler asking for the state gets the new one.
    connected_ = connected;
    callOut("OnChangeConnected", [&] { emit OnChangeConnected(connected); });
}

void TModBusManager::MBCMOnChangeConnected(bool connected)
{
    // Connect and Disconnect report the state their call left at once; the server's own
    // report of that change comes later and is no news.
    if (!echoes_.empty()) {
        // One noted echo is used up by each report. After Connect noted true, a report of true is
        // swallowed; a report of false is not that echo and goes on to be compared with the
        // current state.
        const bool echo = echoes_.front();
        echoes_.pop_front();
        if (echo == connected)
            return;
    }
    if (connected == connected_)
        return;
    reportConnected(connected);
    if (!connected) // the server lost the line
        pending_.LineClosed(comPort_);
}

// The client is dropped before the change is reported, so a handler that calls Connect gets a new
// client and not the dead one. The waits are aborted last, when the manager's state is already
// settled.
void TModBusManager::MBCMLost(const QString& text)
{
    DebugOutFmt("TModBusManager.MBCMLost {}", text.toStdString());
    transactions_.Runs().Clear();
    pending_.Forget();
    dropClient();
    reportConnected(false);
    AbortWaits(text.toStdString());
}

// Empty hooks keep late events of the old client away from the manager. Its echoes go too, or they
// would swallow the first reports of the next client. The client itself is freed later because a
// loss arrives from inside its own signal.
void TModBusManager::dropClient()
{
    if (!client_)
        return;
    client_->Hook({});
    echoes_.clear();
    FreeOnNextTurn(client_);
}

// Counts one request as sent before handing out the client, so a caller has to fetch it again for
// each request it makes.
IMBComClient& TModBusManager::Client(const char* method)
{
    (void)method;
    requireOpen();
    pending_.Sent();
    return *client_;
}

// Tells two cases apart for the operator: no client has been made yet, or there is one but its
// line is closed.
void TModBusManager::requireOpen()
{
    if (!client_)
        LastErr.Raise("Установите соединение.");
    if (!connected_)
        LastErr.RaiseFmt("{} - закрыт", comPort_.toStdString());
}

void TModBusManager::GetDeviceName(const QStringList& list)
{
    requireOpen();
    // The whole list is converted before anything is sent, so an entry whose conversion raises
    // leaves no request behind.
    std::vector<int> addresses;
    for (const QString& entry : list)
        addresses.push_back(StrToIntTrim(entry));
    for (int address : addresses) {
        // The address is a setting of the client and not part of the request, so it has to be set
        // before each one.
        client_->SetDeviceAddres(address);
        client_->GetDeviceName(0);
        pending_.Sent();
    }
}

void TModBusManager::SetAddress(int newAddress, int oldAddress)
{
    // The address goes out as one byte: anything else would be cut to another address.
    if (newAddress < 1 || newAddress > 247)
        LastErr.RaiseFmt("TModBusManager.SetAddress - адрес {} вне диапазона 1-247", newAddress);
    requireOpen();
    client_->SetDeviceAddres(oldAddress);
    // Query number 0 brings the answer to handleManagerAnswer, where any function but 17 is
    // reported as OnSetAddress.
    client_->WriteHoldRegs(0, 0, 0, Variant::ui1(std::uint8_t(newAddress)));
    pending_.Sent();
}

// The slot goes out negated, which marks the answer as a module's: slot 5 is sent and answered as
// -5. No device address is set here, so the caller must have chosen it beforehand.
void TModBusManager::WriteZEBRegs(int slot, int period, int regAddress, const Variant& value)
{
    requireOpen();
    client_->WriteHoldRegs(-slot, period, regAddress, value);
    pending_.Sent();
}

void TModBusManager::ReadZEBRegs(int slot, int period, int regAddress, const Variant& dataType, int count)
{
    requireOpen();
    client_->ReadHoldRegs(-slot, period, regAddress, dataType, count);
    pending_.Sent();
}

void TModBusManager::ReadIndexArchive(int slot, int archNum, int archCount, int index, const Variant& dataType)
{
    requireOpen();
    // Word adjustment is off just for the archive request and must be switched off before it is
    // queued; the requests that follow expect it on.
    client_->SetAdjustToWord(false);
    client_->ReadIndexArch(-slot, archNum, archCount, index, dataType);
    client_->SetAdjustToWord(true);
    pending_.Sent();
}

void TModBusManager::ReadDeviceStatus(int regID)
{
    if (!registers_.Valid(regID)) {
        DebugOut("Пустой регистр TModBusManager.ReadDeviceStatus");
        LastErr.Raise("Пустой регистр TModBusManager.ReadDeviceStatus");
    }
    requireOpen();
    client_->SetDeviceAddres(registers_.Item(regID).MBAddress);
    // The register identifier is the query number, so the status arrives as an ordinary register
    // answer.
    client_->ReadStatus(regID, 0);
    pending_.Sent();
}

void TModBusManager::FreeAllTasks()
{
    // The runs and the count are dropped along with the server's queue, as no answers to the
    // cancelled requests are awaited any more.
    transactions_.Runs().Clear();
    pending_.Forget();
    if (client_)
        client_->FreeAllTasks();
}

void TModBusManager::SetDeviceAddress(int address)
{
    deviceAddress_ = address;
    if (client_)
        client_->SetDeviceAddres(address);
}

void TModBusManager::RemoveOwner(const ModBusAnswerRef& listener)
{
    (void)listener; // identifiers are indexes for every model on the line: nothing goes
}

// Returns the slot the module will use as its identifier. A freed slot is reused first, lowest
// index first; occupied slots do not move, because requests under way carry their numbers.
int TModBusManager::AddZEB(TZEB* module)
{
    if (freeSlots_ == 0) {
        modules_.push_back(Slot{false, module, module});
        return int(modules_.size()) - 1;
    }
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        Slot& slot = modules_[i];
        if (!slot.reserved && !slot.module) {
            --freeSlots_;
            slot.module = module;
            slot.alive = module;
            return int(i);
        }
    }
    return -1;
}

void TModBusManager::RemoveZEB(TZEB* module)
{
    for (std::size_t i = modules_.size(); i-- > 0;) {
        Slot& slot = modules_[i];
        if (!slot.reserved && slot.module == module) {
            slot.module = nullptr;
            slot.alive = nullptr;
            ++freeSlots_;
        }
    }
    // Empty slots at the end are cut off and no longer count as free. Say two modules hold the
    // last two slots: removing the first leaves a hole and freeSlots_ at 1; removing the second
    // raises it to 2, then both are trimmed and it returns to 0.
    while (!modules_.empty() && !modules_.back().reserved && !modules_.back().module) {
        modules_.pop_back();
        --freeSlots_;
    }
}

// Gives null for an index out of range as well as for a slot without a living module.
TZEB* TModBusManager::SlotModule(int slot) const
{
    if (slot < 0 || slot >= int(modules_.size()))
        return nullptr;
    return modules_[std::size_t(slot)].alive.data();
}

void TModBusManager::RaiseError(const QString& method, const QString& text) const
{
    throw EZebError(fmt::format("TModBusManager.{} {}", method.toStdString(), text.toStdString()));
}

void TModBusManager::MBCMExchange(int qid, int mbAddr, int funNumber, const Variant& value, int result)
{
    // Counted off before anything can throw, so an answer that fails in handling is not awaited
    // further.
    pending_.Answered();
    try {
        lastResult_ = result;
        const QString resultText = MBResultText(result);
        if (funNumber == 65)
            LowerWaitFlag(wfManager);
        if (qid == 0)
            handleManagerAnswer(mbAddr, funNumber, value, result, resultText);
        else if (qid == FZavodNumberID) {
            // Tested ahead of the general register case, since this identifier is also a valid
            // register and would otherwise be handled as one.
            log_ = {QString::number(mbAddr), QString::number(qid), resultText, QString()};
            if (result == 0)
                callOut("OnGetZavodNumber", [&] {
                    emit OnGetZavodNumber(QString::number(mbAddr), QString::fromStdString(value.toText()));
                });
            // Lowered for a failed answer too, so that the wait ends either way.
            LowerWaitFlag(wfManager);
        } else if (qid < 0)
            handleModuleAnswer(qid, mbAddr, funNumber, value, result, resultText);
        else
            handleRegisterAnswer(qid, funNumber, value, result, resultText);
    } catch (...) {
        // An answer the manager cannot place is dropped; the server's event must not fail.
        DebugOutFmt("TModBusManager.MBCMExchange QID = {}: {}", qid,
                    CurrentExceptionText().value_or("unknown error"));
    }
}

void TModBusManager::handleManagerAnswer(int mbAddr, int funNumber, const Variant& value, int result,
                                         const QString& resultText)
{
    log_ = {QString::number(mbAddr), QStringLiteral("0"), resultText, QString()};
    if (funNumber == 17) {
        // Function 17 is the Modbus request for a device's identification. On failure the error
        // text takes the place of the name, so the listener still learns how that address
        // answered.
        const QString name = result == 0 ? QString::fromStdString(value.toText()) : resultText;
        callOut("OnGetDeviceName", [&] { emit OnGetDeviceName(QString::number(mbAddr), name); });
    } else {
        callOut("OnSetAddress", [&] { emit OnSetAddress(0, result, QString()); });
    }
    LowerWaitFlag(wfManager);
}

void TModBusManager::handleModuleAnswer(int qid, int mbAddr, int funNumber, const Variant& value, int result,
                                        const QString& resultText)
{
    const int slot = -qid;
    // The slot may have been trimmed since the request went out; such an answer is dropped without
    // a log line or signal.
    if (slot >= int(modules_.size()))
        return;
    // An emptied slot skips only the module's own handling; the log and OnExchange still follow.
    // The module receives the positive slot, the signal the negative query number.
    if (TZEB* module = modules_[std::size_t(slot)].alive.data())
        callOut("ProcessAnswer", [&] { module->ProcessAnswer(slot, value, result); });
    log_ = {QString::number(mbAddr), QString::number(slot), resultText,
            directionText(funNumber) + QStringLiteral(" ") + moduleValueText(value)};
    callOut("OnExchange", [&] { emit OnExchange(qid, result, QString()); });
    LowerWaitFlag(wfManager);
}

void TModBusManager::handleRegisterAnswer(int qid, int funNumber, const Variant& value, int result,
                                          const QString& resultText)
{
    if (!registers_.Valid(qid)) {
        DebugOutFmt("TModBusManager.MBCMExchange QID = {} cnt = {}", qid, registers_.Count());
        return;
    }
    TRegItem& reg = registers_.Item(qid);
    // Only a successful read changes the stored value. After a write or a failure the log line
    // below shows the value held before.
    if (result == 0 && (funNumber == 3 || funNumber == 4 || funNumber == 7))
        reg.Value = scaled(value, reg.Koef);
    log_ = {QString::number(reg.MBAddress), QString::number(reg.RegAddress), resultText,
            reg.Name + directionText(funNumber) + QStringLiteral(": ") + registerValueText(reg)};

    // The answer belongs to the run that sent it; a read or write outside any run is named by
    // the transaction the register last belonged to.
    const TRunBook::Outcome outcome = transactions_.Runs().Answered(qid);
    // A transaction index of 0 or past the end yields none; the register's last transaction then
    // serves for the name only and its progress is not touched.
    TTransactionItem* x = outcome.transaction > 0 && outcome.transaction < transactions_.Count()
                              ? &transactions_.Item(outcome.transaction)
                              : nullptr;
    const TTransactionItem* named = x ? x : reg.Transaction;
    const QString transName = named ? named->Name : QString();
    const ModBusAnswerRef listener = reg.Listener;
    if (listener)
        callOut("ActionDone", [&] { listener->ActionDone(qid, result, transName); });
    callOut("OnExchange", [&] { emit OnExchange(qid, result, transName); });
    // Function 7 is the status read, the one register request here that ends a wait on the
    // manager's flag.
    if (funNumber == 7)
        LowerWaitFlag(wfManager);
    // Everything below concerns the run: an answer that it does not count has been fully reported
    // by now.
    if (!x || !outcome.counted)
        return;
    x->DoneCount = outcome.done;
    if (!outcome.finished)
        return;
    transLog_ = {QString(), QString(), QString(), x->Name + QStringLiteral(" - завершено")};
    // Copied so that OnTransact needs nothing from the transaction after its listener has run.
    const int id = x->ID;
    // The transaction's own listener takes precedence; without one, the listener of the register
    // answered last is told.
    const ModBusAnswerRef transListener = x->Listener ? x->Listener : listener;
    if (transListener)
        callOut("TransactionDone", [&] { transListener->TransactionDone(id); });
    callOut("OnTransact", [&] { emit OnTransact(id); });
}

} // namespace brenmo::zeb
