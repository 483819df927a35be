/*
 * Keeps the parameters and transactions of a BitBus line and turns each read or write into a raw
 * byte exchange. A request goes from Read or Write, directly or out of a transaction's Execute,
 * through send to the client, with the parameter's index as QID. The answer comes back to
 * BBCMExchange, which stores the text, tells the listener and the signals, and counts it towards
 * the running transaction. The manager owns the client and the count of owed answers; after
 * Connect, requests are refused until the server reports the line open.
 */
#include "bench/comm/bitbus_manager.h"

#include "bench/comm/answer_call_out.h"
#include "bench/comm/bus_client_support.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/core/text_routines.h"
#include "platform/text_codec.h"


#include <array>
#include <cmath>
#include <utility>

namespace brenmo::zeb {

namespace {

constexpr std::uint8_t kNameRequest = 79;

template <class Fn>
void callOut(const char* what, Fn&& fn)
{
    AnswerCallOut("TBitBusManager.BBCMExchange", what, std::forward<Fn>(fn));
}

// Values are kept with '.' whatever the locale says.
QString withPoint(QString s)
{
    ReplaceChar(s, u',', u'.');
    return s;
}

double realOf(const Variant& v)
{
    if (v.type() == VarType::BStr)
        return StrToFloatAny(QString::fromStdString(v.asString()));
    return v.asDouble();
}

long long wordOf(const Variant& v)
{
    if (v.type() == VarType::BStr)
        return StrToIntTrim(QString::fromStdString(v.asString()));
    if (v.isInteger())
        return v.asInteger();
    // Rounds to the nearest whole number; in the default rounding mode halves go to the even one,
    // so 2.5 gives 2 and 3.5 gives 4.
    return std::llrint(v.asDouble());
}

// The bytes of an answer (an array of bytes, or of variants holding bytes) as one string, up
// to the zero that closes a text on the line.
std::string answerBytes(const Variant& value)
{
    std::string bytes;
    if (value.type() == VarType::ArrayOfByte)
        bytes.assign(value.asBytes().begin(), value.asBytes().end());
    else if (value.type() == VarType::ArrayOfVariant)
        for (const Variant& item : value.asArray().items)
            bytes.push_back(char(std::uint8_t(item.asInteger())));
    else if (value.type() == VarType::BStr)
        bytes = value.asString();
    const std::size_t end = bytes.find('\0');
    if (end != std::string::npos)
        bytes.resize(end);
    return bytes;
}

// Raises an error naming the parameter when the value does not fit one byte. The bare cast would
// wrap 256 to 0 and send that to the device.
std::uint8_t byteOf(long long value, const TBBRegItem& p)
{
    if (value < 0 || value > 255)
        LastErr.RaiseFmt("TBBRegisters.Write - \"{}\": значение {} вне диапазона 0-255", p.Name.toStdString(), value);
    return std::uint8_t(value);
}

} // namespace

QString BBResultText(int code)
{
    switch (code) {
    case 0: return QStringLiteral("Успешно");
    case 1: return QStringLiteral("Параметр отсутствует");
    case 2: return QStringLiteral("Ошибка связи");
    case 3: return QStringLiteral("Ошибка данных");
    case 4: return QStringLiteral("Не удается отправить данные");
    default: return {};
    }
}

// ---- transactions ---------------------------------------------------------------------------

TBBTransactItem::TBBTransactItem(int id, TBitBusManager* manager, QString name, ModBusAnswerRef listener)
    : ID(id), Manager(manager), Name(std::move(name)), Actions(this), Listener(std::move(listener))
{
}

// Points the parameter back at this transaction. An unknown ID is ignored, and a later transaction
// that binds the same parameter replaces the earlier one.
void TBBTransactItem::BindRegister(int regID)
{
    TBBRegisters& regs = Manager->Registers();
    if (regs.Valid(regID))
        regs.Item(regID).Transaction = this;
}

void TBBTransactItem::AssignActions(const TBBActions& actions)
{
    Actions.Assign(actions);
}

TBBTransactions::TBBTransactions(TBitBusManager* manager) : manager_(manager)
{
    // Takes ID 0, so real transactions start at 1. The manager is still being constructed here and
    // its answer_ does not exist yet, so the listener is null and Answer() must not be called.
    items_.emplace_back(0, manager_, QStringLiteral("empty transact"), nullptr);
}

TBBTransactItem& TBBTransactions::AddTransaction(const QString& name)
{
    // Count() is read before the item is added, so the ID equals its index. The item takes the
    // listener set at this moment; a later SetAnswer does not change it. The deque leaves items in
    // place as it grows, so returned references stay valid.
    items_.emplace_back(Count(), manager_, name, manager_->Answer());
    return items_.back();
}

int TBBTransactions::AddTransactionArray(const QString& fmt, const TBBActions& actions, int n)
{
    return AddTransactionCopies<TBBTransactItem>(fmt, actions, n, Count() - 1,
                                                 [this](const QString& name) -> TBBTransactItem& {
                                                     return AddTransaction(name);
                                                 });
}

void TBBTransactions::Execute(int index)
{
    if (index < 0 || index >= Count())
        LastErr.RaiseFmt("TBBTransactions.Execute {} wrong AIndex", index);
    TBBTransactItem& x = items_[std::size_t(index)];
    // Starts the progress afresh; handleParameterAnswer raises it as the answers of this run
    // arrive.
    x.DoneCount = 0;
    TBBRegisters& regs = manager_->Registers();
    // Each action becomes one request whose QID is its parameter's ID, and the answers are matched
    // to the run by that QID. An action other than akWrite is sent as a read.
    QueueRun(runs_, x.ID, x.Actions, x, [&](const TActionItem& action) {
        if (action.Action == akWrite)
            regs.Write(action.RegID);
        else
            regs.Read(action.RegID);
    });
}

// ---- parameters -----------------------------------------------------------------------------

TBBRegisters::TBBRegisters(TBitBusManager* manager) : manager_(manager)
{
    // Fills index 0, because QID 0 marks the answers to name requests: a parameter with that ID
    // would never get its answer.
    items_.push_back(TBBRegItem{});
}

// Adds one parameter and returns its ID, which is its index in the deque. The default is stored as
// text according to the value type, reals with two decimals; a type that is none of the three
// leaves the value empty. A write address below 1 means that the parameter is written where it is
// read.
int TBBRegisters::FAdd(const QString& name, const Variant& def, int valueType, int index, int readAddr,
                       int writeAddr, int bbAddr)
{
    TBBRegItem p;
    p.ID = Count();
    p.Name = name;
    p.ValueType = valueType;
    if (valueType == vtReal)
        p.Value = withPoint(FloatToStrFixed(realOf(def), 2));
    else if (valueType == vtWord)
        p.Value = QString::number(wordOf(def));
    else if (valueType == vtText)
        p.Value = withPoint(QString::fromStdString(def.toText()));
    // The sub-index follows the write address if there is one: index 1, read at 10 and written at
    // 174, gets code 4 from the row of 174.
    p.Code = CodeFromIndex(index, writeAddr < 1 ? readAddr : writeAddr);
    p.ReadAddr = readAddr;
    p.WriteAddr = writeAddr < 1 ? readAddr : writeAddr;
    p.BBAddr = bbAddr;
    if (manager_)
        p.Listener = manager_->Answer();
    else
        DebugOut("TBBRegisters.FAdd - BBMOwner = nil");
    items_.push_back(std::move(p));
    return items_.back().ID;
}

int TBBRegisters::FAddArray(const QString& fmt, const Variant& def, int valueType, int readAddr, int writeAddr, int n,
                            int bbAddr)
{
    // IDs are consecutive, so the first follows from the last: with 5 parameters present and n = 3
    // the new IDs are 5, 6 and 7, and 7 - 3 + 1 gives 5. With n = 0 nothing is added and the
    // result is the next free ID.
    int last = Count() - 1;
    for (int i = 0; i < n; ++i)
        last = FAdd(FormatIndex(fmt, i + 1), def, valueType, i + 1, readAddr, writeAddr, bbAddr);
    return last - n + 1;
}

int TBBRegisters::AddFloat(const QString& name, int readAddr, int writeAddr, const Variant& def, int bbAddr)
{
    return FAdd(name, def, vtReal, -1, readAddr, writeAddr, bbAddr);
}
int TBBRegisters::AddFloatArray(const QString& fmt, int readAddr, int writeAddr, int n, const Variant& def, int bbAddr)
{
    return FAddArray(fmt, def, vtReal, readAddr, writeAddr, n, bbAddr);
}
int TBBRegisters::AddWord(const QString& name, int readAddr, int writeAddr, const Variant& def, int bbAddr)
{
    return FAdd(name, def, vtWord, -1, readAddr, writeAddr, bbAddr);
}
int TBBRegisters::AddWordArray(const QString& fmt, int readAddr, int writeAddr, int n, const Variant& def, int bbAddr)
{
    return FAddArray(fmt, def, vtWord, readAddr, writeAddr, n, bbAddr);
}
int TBBRegisters::AddString(const QString& name, int readAddr, int writeAddr, const Variant& def, int bbAddr)
{
    return FAdd(name, def, vtText, -1, readAddr, writeAddr, bbAddr);
}

// Raises for an unknown ID, naming the calling method, so callers can index the deque without a
// check of their own.
const TBBRegItem& TBBRegisters::checked(int id, const char* method) const
{
    if (!Valid(id))
        LastErr.RaiseFmt("TRegisters. {} - {}", method, id);
    return items_[std::size_t(id)];
}

// Converts the stored text back by the parameter's type. It reads the last known value and sends
// nothing; a fresh one comes only after Read and its answer.
void TBBRegisters::GetValue(int id, int index, Variant& value) const
{
    (void)index;
    const TBBRegItem& p = checked(id, "GetValue");
    if (p.ValueType == vtReal)
        value = Variant::r8(StrToFloatAny(p.Value));
    else if (p.ValueType == vtWord)
        value = Variant::i4(StrToIntTrim(p.Value));
    else
        value = Variant::str(p.Value.trimmed().toStdString());
}

Variant TBBRegisters::GetValue(int id, int index) const
{
    Variant value;
    GetValue(id, index, value);
    return value;
}

// Changes only the stored text; Write sends it to the device. Reals keep six decimals here,
// against two for the default in FAdd.
void TBBRegisters::SetValue(int id, int index, const Variant& value)
{
    (void)index;
    checked(id, "SetValue");
    TBBRegItem& p = items_[std::size_t(id)];
    if (p.ValueType == vtReal)
        p.Value = withPoint(FloatToStrFixed(realOf(value), 6));
    else if (p.ValueType == vtWord)
        p.Value = QString::number(wordOf(value));
    else
        p.Value = withPoint(QString::fromStdString(value.toText()));
}

int TBBRegisters::CodeFromIndex(int index, int addr)
{
    struct Map {
        std::vector<int> addresses;
        std::array<int, 5> codes;
    };
    // The position in codes is the index less one: at address 174, index 1 gives 4 and index 5
    // gives 0. A -1 in a row means that this index has no sub-index byte.
    static const std::vector<Map> maps = {
        {{246, 247, 250}, {1, 2, 0, 3, 4}},
        {{48, 158, 159, 210, 217, 233, 234, 240, 241, 244, 245}, {1, 0, 2, 4, 3}},
        {{174, 175}, {4, 3, 2, 1, 0}},
        {{7, 18, 19, 20, 22, 34, 37, 39, 45, 61, 91, 130, 216, 218, 231, 235, 238, 239}, {1, 0, -1, 4, 3}},
        {{54, 73, 168, 169}, {1, 0, -1, 2, 3}},
    };
    // These two addresses take code 0 whatever the index, even for a single parameter with index
    // -1.
    if (addr == 100 || addr == 182)
        return 0;
    for (const Map& map : maps) {
        if (std::find(map.addresses.begin(), map.addresses.end(), addr) == map.addresses.end())
            continue;
        // A parameter outside an array has no sub-index. This must come before the range check,
        // which would raise for -1.
        if (index == -1)
            return -1;
        // Rows hold five codes, so an array of more than five parameters at a listed address
        // raises while its sixth is being added.
        if (index < 1 || index > 5)
            LastErr.RaiseFmt("TRegisters. {} - {}", "CodeFromIndex", "AIndex - ?");
        return map.codes[std::size_t(index - 1)];
    }
    return -1;
}

std::vector<std::uint8_t> TBBRegisters::ReadBytes(int id) const
{
    const TBBRegItem& p = checked(id, "Read");
    // A read request has two bytes in either case; without a sub-index the second is 0, so the
    // serial number is asked for with 80, 0.
    return {std::uint8_t(p.ReadAddr), std::uint8_t(p.Code < 0 ? 0 : p.Code)};
}

std::vector<std::uint8_t> TBBRegisters::WriteBytes(int id) const
{
    const TBBRegItem& p = checked(id, "Write");
    // The device shows its texts in DOS 866.
    const std::string text = brenmo::text::utf8ToCp866(p.Value.toStdString());
    // Where the value starts: after the address alone, or after the address and the sub-index.
    const std::size_t h = p.Code < 0 ? 1 : 2;
    const std::size_t n = h + text.size();
    // Two zeros follow the value. "12" written to address 81 without a sub-index gives 81, 49, 50,
    // 0, 0.
    std::vector<std::uint8_t> bytes(n + 2, 0);
    bytes[0] = std::uint8_t(p.WriteAddr);
    if (p.Code >= 0)
        bytes[1] = std::uint8_t(p.Code);
    switch (p.WriteAddr) {
    case 159:
    case 168:
    case 175:
        // These addresses take the value as one binary byte at a fixed place, not as digits: "12"
        // is sent as the byte 12.
        bytes[2] = byteOf(StrToIntTrim(p.Value), p);
        bytes[3] = 0;
        break;
    case 216:
        // The sub-index and the value share one byte, the sub-index in the upper half: code 1 with
        // value 5 gives 1 * 16 + 5 = 21. This overwrites the plain sub-index stored above.
        bytes[1] = byteOf(p.Code * 16LL + StrToIntTrim(p.Value), p);
        bytes[2] = 0;
        break;
    default:
        for (std::size_t i = 0; i < text.size(); ++i)
            bytes[h + i] = std::uint8_t(text[i]);
    }
    return bytes;
}

void TBBRegisters::send(int id, const std::vector<std::uint8_t>& bytes, const char* method)
{
    (void)method;
    // Client() raises when the line is closed, before anything is sent, and counts one owed
    // answer. The address is set before the exchange, which goes to the client's current address.
    // The parameter's ID travels as QID and brings the answer back to it.
    IBBComClient& client = manager_->Client();
    client.SetBBAddress(std::uint8_t(items_[std::size_t(id)].BBAddr));
    client.Exchange(id, 0, Variant::bytes(bytes));
}

void TBBRegisters::Read(int id)
{
    send(id, ReadBytes(id), "Read");
}

void TBBRegisters::Write(int id)
{
    send(id, WriteBytes(id), "Write");
}

// ---- manager --------------------------------------------------------------------------------

TBitBusManager::TBitBusManager(QObject* owner, BBComClientFactory clientFactory)
    : QObject(owner), clientFactory_(std::move(clientFactory)), registers_(this), transactions_(this)
{
    if (!clientFactory_)
        clientFactory_ = [] { return NewBBComBusClient(); };
    // Done in the body, when all members exist, because FAdd reads answer_. After the placeholder
    // at 0 this parameter gets ID 1.
    FZavodNumberID =
        registers_.FAdd(QStringLiteral("Заводской номер прибора"), Variant::i4(0), vtWord, -1, 80, 81, 0);
}

TBitBusManager::~TBitBusManager()
{
    // The client's functions hold this pointer, so they must be unhooked before the manager goes.
    dropClient();
}

void TBitBusManager::SetConnected(bool value)
{
    if (value)
        Connect();
    else
        Disconnect();
}

void TBitBusManager::Connect()
{
    if (!client_) {
        client_ = clientFactory_();
        client_->Hook(IBBComClient::Events{
            [this](bool connected) { BBCMOnChangeConnected(connected); },
            [this](int qid, const Variant& value, int result) { BBCMExchange(qid, value, result); },
            [this](const QString& text) { BBCMLost(text); },
        });
    }
    // The settings are handed over at each connect, so a change made through the manager's setters
    // has no effect on the client until the next Connect.
    client_->SetComPort(comPort_);
    client_->SetComSpeed(comSpeed_);
    client_->SetLinkType(linkType_);
    client_->SetRetries(retries_);
    client_->SetBefore(before_);
    client_->SetBetween(between_);
    client_->SetBetweens(betweens_);
    client_->SetConnected(true);
    connecting_ = !connected_; // an open line gets no report
}

void TBitBusManager::Disconnect()
{
    // Releasing the server object closes its channel; no report of it follows.
    transactions_.Runs().Clear();
    dropClient();
    setState(false);
    pending_.Forget();
}

void TBitBusManager::DisconnectEndingWaits()
{
    // Read first, because Disconnect forgets the owed answers.
    const bool owed = pending_.Any();
    Disconnect();
    if (owed)
        EndWaitsOnClosedLine(comPort_);
}

void TBitBusManager::setState(bool connected)
{
    // Reports real changes only: closing a line that never opened emits nothing.
    if (connected == connected_)
        return;
    connected_ = connected;
    callOut("OnChangeConnected", [&] { emit OnChangeConnected(connected); });
}

void TBitBusManager::dropClient()
{
    // Without a client no report can come, and BBCMOnChangeConnected relies on this: the flag
    // being set implies that client_ can be asked for its error.
    connecting_ = false;
    if (!client_)
        return;
    // Unhooked first, so that nothing the old client still reports reaches the manager. Freeing
    // waits for the next turn because this may run inside one of the client's own events, as in
    // BBCMLost.
    client_->Hook({});
    FreeOnNextTurn(client_);
}

IBBComClient& TBitBusManager::Client()
{
    if (!client_)
        LastErr.Raise("Установите соединение.");
    if (!connected_)
        LastErr.RaiseFmt("{} - закрыт", comPort_.toStdString());
    // Counts one owed answer per call, so call this once for each request and not merely to look
    // at the client.
    pending_.Sent();
    return *client_;
}

void TBitBusManager::GetDeviceName(const QStringList& list)
{
    // Only the number of entries matters; their text is not used. Client() is called inside the
    // loop so that each request is counted.
    for (qsizetype i = 0; i < list.size(); ++i)
        Client().Exchange(0, 0, Variant::bytes({kNameRequest, 0}));
}

void TBitBusManager::GetZavodNumber(const QStringList& list)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        registers_.Read(FZavodNumberID);
}

void TBitBusManager::RemoveOwner(const ModBusAnswerRef& listener)
{
    (void)listener; // identifiers are indexes for every model on the line: nothing goes
}

void TBitBusManager::BBCMOnChangeConnected(bool connected)
{
    // Answers of a closed line will not come, so the running transactions are dropped before
    // anyone hears of the change.
    if (!connected)
        transactions_.Runs().Clear();
    // Only the report that settles an open request sets the error; a line lost later leaves it as
    // it was. It is stored before the signal so that slots can read it.
    if (std::exchange(connecting_, false))
        connectError_ = connected ? QString() : client_->ConnectError();
    // Set directly and not through setState, which would swallow the report of a failed opening,
    // where the state goes from false to false.
    connected_ = connected;
    callOut("OnChangeConnected", [&] { emit OnChangeConnected(connected); });
    if (!connected) // the server could not open the line, or lost it
        pending_.LineClosed(comPort_);
}

void TBitBusManager::BBCMLost(const QString& text)
{
    DebugOutFmt("TBitBusManager.BBCMLost {}", text.toStdString());
    // The manager is brought to its closed state first and the waits are aborted last, so code
    // resumed by the abort finds no client, no runs and no owed answers.
    transactions_.Runs().Clear();
    pending_.Forget();
    dropClient();
    setState(false);
    AbortWaits(text.toStdString());
}

void TBitBusManager::BBCMExchange(int qid, const Variant& value, int result)
{
    // Counted off before anything that can throw, whatever the result, to match the count made in
    // Client().
    pending_.Answered();
    try {
        const QString resultText = BBResultText(result);
        // The device's texts come in DOS 866.
        QString text = result == 0 ? QString::fromStdString(brenmo::text::cp866ToUtf8(answerBytes(value))) : QString();
        if (qid == 0) {
            // A failed name request is still reported, with the result text in place of the name;
            // a failed serial number request emits nothing.
            if (result != 0)
                text = resultText;
            callOut("OnGetDeviceName", [&] { emit OnGetDeviceName(QStringLiteral("0"), text); });
        } else if (qid == FZavodNumberID) {
            if (result == 0)
                callOut("OnGetZavodNumber", [&] { emit OnGetZavodNumber(QString::number(qid), text); });
        } else {
            handleParameterAnswer(qid, text, result, resultText);
        }
    } catch (...) {
        DebugOutFmt("TBitBusManager.BBCMExchange QID = {}: {}", qid, CurrentExceptionText().value_or("unknown error"));
    }
}

void TBitBusManager::handleParameterAnswer(int qid, const QString& text, int result, const QString& resultText)
{
    if (qid < 0 || !registers_.Valid(qid)) {
        DebugOutFmt("TModBusManager.BBCMExchange QID = {}  cnt = {}", qid, registers_.Count());
        return;
    }
    TBBRegItem& p = registers_.Item(qid);
    // A failed exchange leaves the last known value in place.
    if (result == 0)
        p.Value = text.trimmed();
    // Addresses are shown in hexadecimal: 246 for both with code 1 reads "$F6 / $F6 (1)".
    log_ = {QString::fromStdString(fmt::format("${:X} / ${:X} ({})", p.ReadAddr, p.WriteAddr, p.Code)), resultText,
            p.Name + QStringLiteral(": ") + p.Value};
    // A copy, which the transaction part below still uses after the call-outs have run.
    const ModBusAnswerRef listener = p.Listener;
    if (listener)
        callOut("ActionDone", [&] { listener->ActionDone(qid, result, QString()); });
    callOut("OnExchange", [&] { emit OnExchange(qid, result, QString()); });

    // Comes after the parameter's own call-outs, so a listener hears of the last parameter before
    // it hears that the transaction is done.
    const TRunBook::Outcome outcome = transactions_.Runs().Answered(qid);
    if (!outcome.counted || outcome.transaction < 0 || outcome.transaction >= transactions_.Count())
        return;
    TBBTransactItem& x = transactions_.Item(outcome.transaction);
    x.DoneCount = outcome.done;
    if (!outcome.finished)
        return;
    transLog_ = {QString(), QString(), QString(), x.Name + QStringLiteral(" - завершено")};
    const int id = x.ID;
    // A transaction without a listener of its own reports to that of the parameter whose answer
    // finished it.
    const ModBusAnswerRef transListener = x.Listener ? x.Listener : listener;
    if (transListener)
        callOut("TransactionDone", [&] { transListener->TransactionDone(id); });
    callOut("OnTransact", [&] { emit OnTransact(id); });
}

} // namespace brenmo::zeb
