/*
 * Turns a model's operations into register values and transaction runs on the line the model is
 * bound to. A call names a field and an index; the groups in regs_ and trans_ translate that pair
 * into a manager id, and onBitBus picks the manager that gets it. Getters and setters end in Value
 * and Assign and touch local registers only, while runs go through Run and execute, which clears
 * worstResult_ and starts the transaction. The manager calls back ActionDone with results and
 * TransactionDone at the end, where DispatchDone finds the group owning the id and raises its
 * event. The groups are empty until a derived model builds them, and until then register access
 * and runs raise through LastErr.
 */
#include "bench/devices/nork_base.h"

#include "bench/comm/bitbus_manager.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/debug_out.h"
#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"
#include "bench/devices/device_clock.h"
#include "platform/qt/dialog_service.h"

#include <algorithm>
#include <cmath>

namespace brenmo::zeb {

namespace {

using F = TRegField;
using T = TTransField;

// The message formatting works on std::string; toStdString gives UTF-8, so Cyrillic text survives
// the conversion.
std::string str(const QString& s)
{
    return s.toStdString();
}

// Read and write actions send requests; anything else in a list is skipped by the run.
bool sendsRequests(const TActions& actions)
{
    // One read or write is enough to make the caller wait for an answer; an empty list gives
    // false.
    for (int i = 0; i < actions.Count(); ++i)
        if (actions[i].Action == akRead || actions[i].Action == akWrite)
            return true;
    return false;
}

// Packs a clock count for the register. The upper bound is 2^32 - 1, the largest value ui4 holds,
// and a fraction is cut off: 10.9 becomes 10. A negative count, a larger one or NaN (which fails
// both comparisons) stays a double.
Variant clockValue(double seconds)
{
    if (seconds >= 0 && seconds <= 4294967295.0)
        return Variant::ui4(std::uint32_t(seconds));
    return Variant::r8(seconds); // refused by the write, never wrapped into another date
}

// The read and write transactions of the parameter groups (kinds 1-4 per channel).
struct TParamKind {
    int Kind;
    TTransField Read;
    TTransField Write;
};

// The kind numbers are the ones callers pass to ReadParam and WriteParam and the ones DispatchDone
// reports in OnParamRead and OnParamWritten, so a kind added here needs its row there too. None
// marks a direction the kind does not have; 21, for instance, can be written but not read.
constexpr TParamKind kParamKinds[] = {
    {0, T::ReadParam0Tr, T::WriteParam0Tr},
    {1, T::ReadParam1Tr, T::WriteParam1Tr},
    {2, T::ReadParam2Tr, T::WriteParam2Tr},
    {3, T::ReadParam3Tr, T::WriteParam3Tr},
    {4, T::ReadParam4Tr, T::WriteParam4Tr},
    {5, T::ReadParam5Tr, T::WriteParam5Tr},
    {17, T::ReadMeasureFlagTr, T::None},
    {18, T::ReadMeasureCountTr, T::None},
    {19, T::ReadKrTr, T::WriteKrTr},
    {20, T::ReadKiTr, T::WriteKiTr},
    {21, T::None, T::DefaultInitTr},
    {22, T::None, T::StartMeasureTr},
    {23, T::None, T::StopMeasureTr},
    {24, T::ReadModeTr, T::WriteModeTr},
    {25, T::None, T::WriteVerifyModeTr},
    {27, T::None, T::PICommandTr},
    {28, T::ReadPIErrorsTr, T::None},
};

// The result points into the static table, so it stays valid and is not to be freed. A number
// without a row, such as 26, gives null, which callers must test before use.
const TParamKind* paramKind(int kind)
{
    for (const TParamKind& k : kParamKinds)
        if (k.Kind == kind)
            return &k;
    return nullptr;
}

// Decides whether the caller's index selects the copy of the transaction. WriteParam(3, 2) runs
// copy 2 of WriteParam3Tr, but WriteParam(19, 5) runs copy 1 of WriteKrTr, because kinds outside
// 1-4 have a single copy in use.
bool perChannel(int kind)
{
    return kind >= 1 && kind <= 4;
}

} // namespace

// Both halves of the clock start from the same moment, so a SetDate before any SetTime still
// writes a sensible time of day. The code arrays have seven entries and are indexed by channel
// number 1-6; entry 0 keeps its zero.
TNORKBase::TNORKBase()
{
    FDate = NaiveNow();
    FTime = FDate;
    for (int i = 1; i <= 6; ++i) {
        FSensor[std::size_t(i)] = 2;
        FW100[std::size_t(i)] = 0;
        FMinCurCode[std::size_t(i)] = 1;
        FMaxCurCode[std::size_t(i)] = 1;
        FMaxPressCode[std::size_t(i)] = 7;
    }
}

// Has to run after the base constructor, which puts non-zero codes into four of these arrays. fill
// also covers the unused entry 0.
void TNORKBase::ClearChannelCaches()
{
    FSensor.fill(0);
    FW100.fill(0);
    FMinCurCode.fill(0);
    FMaxCurCode.fill(0);
    FMaxPressCode.fill(0);
}

// ---- helpers ------------------------------------------------------------------------------------

void TNORKBase::NotSupported(const char* operation) const
{
    // The header declares this function noreturn, which holds because RaiseFmt leaves by
    // exception. The stubs below with a return type rely on it and have no return statement.
    LastErr.RaiseFmt("{}.{} not supported", str(ClassName()), operation);
}

// Both ends are inclusive. With a last channel of 0 and a first of 1 the range is empty, so every
// index raises.
void TNORKBase::CheckIndex(int index, int first, int last, const QString& text)
{
    if (index < first || index > last)
        LastErr.Raise(text);
}

// ClassName is virtual, so the message names the concrete model and not this base.
QString TNORKBase::IndexError(const char* operation) const
{
    return ClassName() + QLatin1Char('.') + QString::fromUtf8(operation) + QStringLiteral(" wrong AIndex");
}

// An index outside the channel range, or one without a register in a built group, raises the
// caller's text. A group that was not built at all passes here on purpose: Value or Assign then
// reports it as an empty register, which tells a missing map entry from a bad index.
void TNORKBase::CheckChannel(TRegField field, int index, const QString& text) const
{
    CheckIndex(index, FirstChannel, LastChannel, text);
    const TIdGroup& g = Reg(field);
    // A channel the map has no register for would name the register of another channel.
    if (g.Registered() && !g.Has(index))
        LastErr.Raise(text);
}

// Reads the manager's local copy of one register. Has must be tested before Id, since only an
// index the group really holds has an id of its own.
Variant TNORKBase::Value(TRegField field, int index, const char* operation) const
{
    const TIdGroup& g = Reg(field);
    if (!g.Has(index))
        LastErr.RaiseFmt("Пустой регистр {}.{}", str(ClassName()), operation);
    // onBitBus is true only with a BitBus manager present, so FBBM needs no null test here, unlike
    // FMBM below.
    if (onBitBus())
        return FBBM->Registers().GetValue(g.Id(index));
    if (!FMBM)
        LastErr.RaiseFmt("{}.{} FMBM = nil", str(ClassName()), operation);
    return FMBM->Registers().GetValue(g.Id(index));
}

// Accepts numbers and numeric text. A variant of type Error is refused even when isNumeric accepts
// it, so that an error code cannot pass for a measured value; whatever is neither number nor text
// raises with its content in the message.
double TNORKBase::Number(TRegField field, int index, const char* operation) const
{
    const Variant v = Value(field, index, operation);
    if (v.isNumeric() && v.type() != VarType::Error)
        return v.asDouble();
    if (v.type() == VarType::BStr)
        return StrToFloatAny(QString::fromStdString(v.asString()));
    LastErr.RaiseFmt("{}.{} - значение {} не число", str(ClassName()), operation, v.toText());
}

// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A flag
// held as 0.9999 therefore reads as 1, where a plain cast would give 0.
int TNORKBase::Integer(TRegField field, int index, const char* operation) const
{
    return int(std::llround(Number(field, index, operation)));
}

// Chooses the manager by the same rule as Value, so a value set here is read back from the same
// line. Nothing is sent by this call.
void TNORKBase::Assign(TRegField field, int index, const Variant& value, const char* operation)
{
    const TIdGroup& g = Reg(field);
    if (!g.Has(index))
        LastErr.RaiseFmt("Пустой регистр {}.{}", str(ClassName()), operation);
    if (onBitBus()) {
        FBBM->Registers().SetValue(g.Id(index), -1, value);
        return;
    }
    if (!FMBM)
        LastErr.RaiseFmt("{}.{} FMBM = nil", str(ClassName()), operation);
    FMBM->Registers().SetValue(g.Id(index), -1, value);
}

// FMBM is a QPointer and turns null when the manager is destroyed, so a caller should fetch the
// pointer anew and test it instead of keeping it.
TModBusManager* TNORKBase::MBManager() const
{
    return FMBM.data();
}

// Checks the group and the copy before anything reaches the manager, then passes on the result of
// execute.
bool TNORKBase::Run(TTransField field, int index, const char* operation)
{
    const TIdGroup& g = Trans(field);
    // An unbuilt group would run "first + index - 1" from 0: a transaction of another model.
    if (!g.Registered())
        LastErr.RaiseFmt("{}.{}: Попытка выполнить пустую транзакцию.", str(ClassName()), operation);
    // UsableCopies narrows the range below what was built: with six copies built and UsableCopies
    // at 4, index 5 is refused although the group has it. At 0 only Has decides.
    if (!g.Has(index) || (UsableCopies > 0 && index > UsableCopies))
        LastErr.Raise(IndexError(operation));
    return execute(g.Id(index), operation);
}

bool TNORKBase::onBitBus() const
{
    // The line is the one of the manager the model is bound to, whatever its device type says;
    // only a model bound to both goes by its type (0: the BitBus device).
    return FBBM && (!FMBM || FVersionID == 0);
}

// Starts the transaction and tells the caller whether there is an answer to wait for. A
// transaction without read or write actions is still executed, but gives false.
bool TNORKBase::execute(int id, const char* operation)
{
    // The clearing comes before Execute so that a failure reported for this run is not wiped out
    // and one from the previous run is not carried over.
    worstResult_ = 0;
    const bool bitBus = onBitBus();
    if (FMBM && !bitBus) {
        TTransactions& transactions = FMBM->Transactions();
        // The bounds are tested before Item is called, so an id outside the list is never used to
        // index it; sends is then false.
        const bool sends = id > 0 && id < transactions.Count() && sendsRequests(transactions.Item(id).Actions);
        transactions.Execute(id, -1);
        return sends;
    }
    if (bitBus) {
        TBBTransactions& transactions = FBBM->Transactions();
        const bool sends = id > 0 && id < transactions.Count() && sendsRequests(transactions.Item(id).Actions);
        transactions.Execute(id);
        return sends;
    }
    LastErr.RaiseFmt("{}.{} FMBM = nil", str(ClassName()), operation);
}

// Dereferences FMBM without a test, so BindManager has to succeed first. FVersionID and
// UsableCopies are handed over at this moment and must already be set; changing them later does
// not alter a builder that was already returned.
TMapBuilder TNORKBase::Builder(std::uint32_t modelTypes, const QString& wrongType)
{
    TMapBuilder builder(*FMBM, FVersionID, modelTypes, wrongType);
    builder.SetUsableCopies(UsableCopies);
    return builder;
}

// Puts all groups back to the unbuilt state, after which Value, Assign and Run refuse every field
// until a new map is built.
void TNORKBase::ClearGroups()
{
    regs_ = {};
    trans_ = {};
}

// The address is passed on here only: SetMBAddress just stores it, so a new address reaches the
// manager at the next bind. shared_from_this needs an object already owned by a shared_ptr, which
// rules out calling this from a constructor.
TModBusManager& TNORKBase::BindManager(const QString& message)
{
    if (!FMBM)
        LastErr.Raise(message);
    FMBM->SetDeviceAddress(FMBAddress);
    FMBM->SetAnswer(shared_from_this());
    return *FMBM;
}

// LastPulseChannel of 9 gives 6, 4 gives 4, and 0 falls back to LastChannel, again with at most 6.
int TNORKBase::pulseChannels() const
{
    return std::min(6, LastPulseChannel > 0 ? LastPulseChannel : LastChannel);
}

void TNORKBase::raiseKind(const TKindEvent& event, std::uint8_t kind) const
{
    // Calling an empty std::function throws, so an event nobody assigned has to be skipped.
    if (event)
        event(kind);
}

void TNORKBase::raiseNotify(const TNotifyEvent& event)
{
    if (event)
        event(*this);
}

// ---- version, period, serial number, clock --------------------------------------------------------

std::uint8_t TNORKBase::SetVersionID(std::uint8_t id)
{
    // FVersion keeps its text. The id also takes part in choosing the line when both managers are
    // bound, and groups already built are not rebuilt for the new id.
    FVersionID = id;
    return FVersionID;
}

// Stores the id directly and does not call SetVersionID, so a model that overrides SetVersionID
// must override this as well if its extra work is to happen here.
std::uint8_t TNORKBase::SetVersion(const QString& version)
{
    FVersion = version;
    FVersionID = DeviceTypeFromVersion(version);
    return FVersionID;
}

// Period() returns the cached number, while the register holds what a transaction can send;
// WritePeriod is the call that starts one.
void TNORKBase::SetPeriod(int period)
{
    FPeriod = period;
    Assign(F::PeriodReg, 1, Variant::i4(period), "SetPeriod");
}

QString TNORKBase::GetSerial()
{
    // Going through a rounded integer drops any decimal part or exponent from the text: a register
    // value of 12345.0 becomes "12345".
    return QString::number(std::llround(Number(F::SerialReg, 1, "GetSerial")));
}

void TNORKBase::SetSerial(const QString& text)
{
    Assign(F::SerialReg, 1, Variant::i4(StrToIntTrim(text)), "SetSerial");
}

double TNORKBase::GetClockRaw()
{
    return Number(F::ClockReg, 1, "GetClockRaw");
}

// The register holds date and time as one number, so each write joins the date part of FDate with
// the time part of FTime. After SetDate alone the register has the new date with the old time;
// SetTime then completes it. The other half is taken from whatever was last set or read.
void TNORKBase::writeClock(const char* operation)
{
    Assign(F::ClockReg, 1, clockValue(ClockSeconds(FDate.date(), FTime.time())), operation);
}

void TNORKBase::SetDate(const QDateTime& date)
{
    FDate = date;
    writeClock("SetDate");
}

void TNORKBase::SetTime(const QDateTime& time)
{
    FTime = time;
    writeClock("SetTime");
}

QDateTime TNORKBase::GetDate()
{
    // Replaces FDate with the register's value, so a later SetTime keeps the date read here
    // instead of the one from construction. FTime is left alone; GetTime refreshes that half.
    FDate = ClockDateTime(GetClockRaw());
    return FDate;
}

QDateTime TNORKBase::GetTime()
{
    FTime = ClockDateTime(GetClockRaw());
    return FTime;
}

// ---- temperature ---------------------------------------------------------------------------------

std::uint8_t TNORKBase::GetSensor(int)
{
    // The base has no common way to supply this value, so a model that offers it must override the
    // method. The same holds for the other operations that end in NotSupported.
    NotSupported("GetSensor");
}
void TNORKBase::SetSensor(int, std::uint8_t)
{
    NotSupported("SetSensor");
}
void TNORKBase::SetW100(int, std::uint8_t)
{
    NotSupported("SetW100");
}
std::uint8_t TNORKBase::GetW100(int)
{
    NotSupported("GetW100");
}
bool TNORKBase::GetFailureT(int)
{
    NotSupported("GetFailureT");
}

// Check first, read second: this order gives a wrong channel the index message, not the empty
// register one. The other channel accessors keep the same order.
double TNORKBase::GetTemperature(int index)
{
    CheckChannel(F::TemperatureReg, index, QStringLiteral("TNORK.GetTemperature wrong AIndex"));
    return Number(F::TemperatureReg, index, "GetTemperature");
}

double TNORKBase::GetR(int index)
{
    CheckChannel(F::ResistanceReg, index, QStringLiteral("TNORK.GetR wrong AIndex"));
    return Number(F::ResistanceReg, index, "GetR");
}

double TNORKBase::GetTAdd(int index)
{
    CheckChannel(F::TAddReg, index, QStringLiteral("TNORK.GetTAdd wrong AIndex"));
    return Number(F::TAddReg, index, "GetTAdd");
}

void TNORKBase::SetTAdd(int index, double value)
{
    CheckChannel(F::TAddReg, index, QStringLiteral("TNORK.SetTAdd wrong AIndex"));
    Assign(F::TAddReg, index, Variant::r8(value), "SetTAdd");
}

double TNORKBase::GetTMul(int index)
{
    CheckChannel(F::TMulReg, index, QStringLiteral("TNORK.GetTMul wrong AIndex"));
    return Number(F::TMulReg, index, "GetTMul");
}

void TNORKBase::SetTMul(int index, double value)
{
    CheckChannel(F::TMulReg, index, QStringLiteral("TNORK.SetTMul wrong AIndex"));
    Assign(F::TMulReg, index, Variant::r8(value), "SetTMul");
}

double TNORKBase::GetTQuad(int index)
{
    CheckChannel(F::TQuadReg, index, QStringLiteral("TNORK.GetTQuad wrong AIndex"));
    return Number(F::TQuadReg, index, "GetTQuad");
}

void TNORKBase::SetTQuad(int index, double value)
{
    CheckChannel(F::TQuadReg, index, QStringLiteral("TNORK.SetTQuad wrong AIndex"));
    Assign(F::TQuadReg, index, Variant::r8(value), "SetTQuad");
}

bool TNORKBase::GetTCW(int index)
{
    CheckChannel(F::TEnableReg, index, QStringLiteral("TNORK.GetTCW wrong AIndex"));
    // Only 1 counts as on; a register holding 0, 2 or another number reads as false. SetTCW writes
    // just 1 or 0.
    return Integer(F::TEnableReg, index, "GetTCW") == 1;
}

void TNORKBase::SetTCW(int index, bool value)
{
    CheckChannel(F::TEnableReg, index, IndexError("SetTCW"));
    Assign(F::TEnableReg, index, Variant::i4(value ? 1 : 0), "SetTCW");
}

// There is one such value for the whole device, so copy 1 is fixed and no channel check is needed;
// a model without the register raises in Value.
double TNORKBase::GetColdWaterT()
{
    return Number(F::ColdWaterTReg, 1, "GetColdWaterT");
}

void TNORKBase::SetColdWaterT(double value)
{
    Assign(F::ColdWaterTReg, 1, Variant::r8(value), "SetColdWaterT");
}

// ---- flow -----------------------------------------------------------------------------------------

double TNORKBase::GetVolume(int)
{
    NotSupported("GetVolume");
}
double TNORKBase::GetFreq(int)
{
    NotSupported("GetFreq");
}
bool TNORKBase::GetFailureV(int)
{
    NotSupported("GetFailureV");
}
double TNORKBase::GetFlowRate(int)
{
    NotSupported("GetFlowRate");
}

// Pulse inputs are limited by pulseChannels and not by FirstChannel and LastChannel. The map is
// not consulted at this point, so a channel in range but without a register raises the empty
// register message from Assign.
void TNORKBase::SetKp(int index, double value)
{
    CheckIndex(index, 1, pulseChannels(), QStringLiteral("TNOR.SetKp wrong AIndex"));
    Assign(F::KpReg, index, Variant::r8(value), "SetKp");
}

double TNORKBase::GetKp(int index)
{
    CheckIndex(index, 1, pulseChannels(), QStringLiteral("TNOR.GetKp wrong AIndex"));
    return Number(F::KpReg, index, "GetKp");
}

bool TNORKBase::GetEnabledV(int index)
{
    CheckIndex(index, 1, pulseChannels(), QStringLiteral("TNOR.GetEnabledV wrong AIndex"));
    return Integer(F::VEnableReg, index, "GetEnabledV") == 1;
}

void TNORKBase::SetEnabledV(int index, bool value)
{
    CheckIndex(index, 1, pulseChannels(), QStringLiteral("TNOR.SetEnabledV wrong AIndex"));
    Assign(F::VEnableReg, index, Variant::i4(value ? 1 : 0), "SetEnabledV");
}

// Accepted and ignored in the base, unlike the operations that raise, so callers may set a mode on
// a model that has none. GetPulseMode then reports false.
void TNORKBase::SetPulseMode(std::uint8_t) {}

bool TNORKBase::GetPulseMode()
{
    return false;
}

int TNORKBase::GetImpCounter(int index)
{
    // Every pulse input has its counter, also beyond six (the 024 board's inputs 7-9).
    CheckIndex(index, 1, LastPulseChannel > 0 ? LastPulseChannel : LastChannel, IndexError("GetImpCounter"));
    // With LastPulseChannel at 9, index 8 gets this far, and Value still requires the map to have
    // a register for it.
    return Integer(F::PulseCountReg, index, "GetImpCounter");
}

// ---- pressure ---------------------------------------------------------------------------------------

double TNORKBase::GetPressure(int)
{
    NotSupported("GetPressure");
}
bool TNORKBase::GetFailureP(int)
{
    NotSupported("GetFailureP");
}

double TNORKBase::GetCurrent(int index)
{
    CheckChannel(F::CurrentReg, index, IndexError("GetCurrent"));
    return Number(F::CurrentReg, index, "GetCurrent");
}

bool TNORKBase::GetEnabledP(int)
{
    NotSupported("GetEnabledP");
}
void TNORKBase::SetEnabledP(int, bool)
{
    NotSupported("SetEnabledP");
}
std::uint8_t TNORKBase::GetMaxCur(int)
{
    NotSupported("GetMaxCur");
}
void TNORKBase::SetMaxCur(int, std::uint8_t)
{
    NotSupported("SetMaxCur");
}
std::uint8_t TNORKBase::GetMaxPress(int)
{
    NotSupported("GetMaxPress");
}
void TNORKBase::SetMaxPress(int, std::uint8_t)
{
    NotSupported("SetMaxPress");
}
std::uint8_t TNORKBase::GetMinCur(int)
{
    NotSupported("GetMinCur");
}
void TNORKBase::SetMinCur(int, std::uint8_t)
{
    NotSupported("SetMinCur");
}

double TNORKBase::GetPAdd(int index)
{
    CheckChannel(F::PAddReg, index, QStringLiteral("TNORK.GetPAdd wrong AIndex"));
    return Number(F::PAddReg, index, "GetPAdd");
}

void TNORKBase::SetPAdd(int index, double value)
{
    CheckChannel(F::PAddReg, index, QStringLiteral("TNORK.SetPAdd wrong AIndex"));
    Assign(F::PAddReg, index, Variant::r8(value), "SetPAdd");
}

double TNORKBase::GetPMul(int index)
{
    CheckChannel(F::PMulReg, index, QStringLiteral("TNORK.GetPMul wrong AIndex"));
    return Number(F::PMulReg, index, "GetPMul");
}

void TNORKBase::SetPMul(int index, double value)
{
    CheckChannel(F::PMulReg, index, QStringLiteral("TNORK.SetPMul wrong AIndex"));
    Assign(F::PMulReg, index, Variant::r8(value), "SetPMul");
}

double TNORKBase::GetPQuad(int index)
{
    CheckChannel(F::PQuadReg, index, IndexError("GetPQuad"));
    return Number(F::PQuadReg, index, "GetPQuad");
}

void TNORKBase::SetPQuad(int index, double value)
{
    CheckChannel(F::PQuadReg, index, IndexError("SetPQuad"));
    Assign(F::PQuadReg, index, Variant::r8(value), "SetPQuad");
}

double TNORKBase::GetPDog(int index)
{
    CheckChannel(F::ContractPReg, index, QStringLiteral("TNORKBase.GetPCW wrong AIndex"));
    return Number(F::ContractPReg, index, "GetPDog");
}

void TNORKBase::SetPDog(int index, double value)
{
    CheckChannel(F::ContractPReg, index, QStringLiteral("TNORKBase.SetPDog wrong AIndex"));
    Assign(F::ContractPReg, index, Variant::r8(value), "SetPDog");
}

double TNORKBase::GetColdWaterP()
{
    return Number(F::ColdWaterPReg, 1, "GetColdWaterP");
}

void TNORKBase::SetColdWaterP(double value)
{
    Assign(F::ColdWaterPReg, 1, Variant::r8(value), "SetColdWaterP");
}

// The value is held in two registers that are added: 1234 in WReg and 0.56 in WFracReg give
// 1234.56. Both must exist for the channel, since a missing second one raises in Value.
double TNORKBase::GetW(int index)
{
    CheckChannel(F::WReg, index, QStringLiteral("TNORKBase.GetW wrong AIndex"));
    return Number(F::WReg, index, "GetW") + Number(F::WFracReg, index, "GetW");
}

// ---- answers ------------------------------------------------------------------------------------------

void TNORKBase::AnswerData(int, const Variant&, int) {}

// Called with the result of an answered action, where 0 means success.
void TNORKBase::ActionDone(int qid, int result, const QString& transName)
{
    // The event of the transaction comes whatever its answers were; the first failure is kept
    // for the caller that needs to know whether the values are new.
    if (result != 0 && worstResult_ == 0) {
        // Later failures do not replace the first: results 0, 3, 5 leave 3, and only that one is
        // logged. The value stays until execute clears it for the next run.
        worstResult_ = result;
        DebugOutFmt("{}.ActionDone {} \"{}\": {} {}", str(ClassName()), qid, str(transName), result,
                    str(MBResultText(result)));
    }
}

// The log line has to precede the dispatch, because an event handler may start another run, and
// that resets worstResult_. For the same reason a handler should read LastTransactionResult before
// it starts anything.
void TNORKBase::TransactionDone(int id)
{
    if (worstResult_ != 0)
        DebugOutFmt("{}.TransactionDone {}: result {}", str(ClassName()), id, worstResult_);
    DispatchDone(id);
}

// Finds the group that holds the id and raises the matching event; the first match wins. The
// result is true even when nobody assigned the event, since it tells whether the id belongs to the
// base. A derived model can use false to go on with transactions of its own.
bool TNORKBase::DispatchDone(int id)
{
    // IndexOf gives 0 for an id outside the group, so every copy of a group matches. The event
    // does not say which copy finished: the end of ReadTTr for channel 3 and for channel 1 both
    // raise OnStatusRead with mkTemperature.
    auto in = [&](TTransField f) { return Trans(f).IndexOf(id) != 0; };
    struct Row {
        TTransField Field;
        const TKindEvent* Event;
        std::uint8_t Kind;
    };
    // The events that carry no kind are handled ahead of the table, whose rows can only point to a
    // TKindEvent.
    if (in(T::ResetTr)) {
        raiseNotify(OnResetDone);
        return true;
    }
    if (in(T::SensorsOffTr)) {
        raiseNotify(OnSensorsOff);
        return true;
    }
    if (in(T::FailuresTr)) {
        if (OnFailuresRead)
            OnFailuresRead();
        return true;
    }
    if (in(T::WritePeriodTr)) {
        raiseNotify(OnPeriodWritten);
        return true;
    }
    // Built anew on each call because the rows hold the addresses of this object's own event
    // members, so the table cannot be a shared static one.
    const Row rows[] = {
        {T::ReadSerialTr, &OnStatusRead, mkSerial},
        {T::ReadTTr, &OnStatusRead, mkTemperature},
        {T::ReadVTr, &OnStatusRead, mkFlow},
        {T::ReadPTr, &OnStatusRead, mkPressure},
        {T::ReadWTr, &OnStatusRead, mkHeat},
        {T::StartTTr, &OnVerifyStarted, mkTemperature},
        {T::StartVTr, &OnVerifyStarted, mkFlow},
        {T::StartPTr, &OnVerifyStarted, mkPressure},
        {T::StartWTr, &OnVerifyStarted, mkHeat},
        {T::CalibrateTTr, &OnCalibrated, mkTemperature},
        {T::CalibratePTr, &OnCalibrated, mkPressure},
        {T::ReadParam0Tr, &OnParamRead, 0},
        {T::ReadParam1Tr, &OnParamRead, 1},
        {T::ReadParam2Tr, &OnParamRead, 2},
        {T::ReadParam3Tr, &OnParamRead, 3},
        {T::ReadParam4Tr, &OnParamRead, 4},
        {T::ReadParam5Tr, &OnParamRead, 5},
        {T::ReadKrTr, &OnParamRead, 19},
        {T::ReadKiTr, &OnParamRead, 20},
        {T::ReadModeTr, &OnParamRead, 24},
        {T::ReadPIErrorsTr, &OnParamRead, 28},
        {T::WriteParam0Tr, &OnParamWritten, 0},
        {T::WriteKrTr, &OnParamWritten, 19},
        {T::WriteKiTr, &OnParamWritten, 20},
        {T::DefaultInitTr, &OnParamWritten, 21},
        {T::PICommandTr, &OnParamWritten, 27},
        {T::StartMeasureTr, &OnParamWritten, 22},
        {T::StopMeasureTr, &OnParamWritten, 23},
        {T::WriteModeTr, &OnParamWritten, 24},
        {T::WriteParam5Tr, &OnParamWritten, 5},
        {T::WriteParam1Tr, &OnParamWritten, 1},
        {T::WriteParam2Tr, &OnParamWritten, 2},
        {T::WriteParam3Tr, &OnParamWritten, 3},
        {T::WriteParam4Tr, &OnParamWritten, 4},
        {T::ReadMeasureCountTr, &OnParamRead, 18},
        {T::ReadMeasureFlagTr, &OnParamRead, 17},
        {T::WriteVerifyModeTr, &OnParamWritten, 25},
    };
    for (const Row& row : rows) {
        if (in(row.Field)) {
            raiseKind(*row.Event, row.Kind);
            return true;
        }
    }
    return false;
}

// In a derived model this is the place to bind the manager and build the map, with BindManager
// before Builder; the base has no map and refuses.
void TNORKBase::RequestQID()
{
    NotSupported("RequestQID");
}

void TNORKBase::ReleaseQID()
{
    NotSupported("ReleaseQID");
}

// ---- runs -----------------------------------------------------------------------------------------------

bool TNORKBase::ReadFailures(int index)
{
    return Run(T::FailuresTr, index, "ReadFailures");
}

// Picks the read group by measurement kind. The result is true only if requests went out, so a
// caller must not wait for OnStatusRead after false.
bool TNORKBase::ReadStatus(std::uint8_t kind, int index)
{
    switch (kind) {
    case mkTemperature:
        return Run(T::ReadTTr, index, "ReadStatus");
    case mkFlow:
        return Run(T::ReadVTr, index, "ReadStatus");
    case mkPressure:
        return Run(T::ReadPTr, index, "ReadStatus");
    case mkHeat:
        return Run(T::ReadWTr, index, "ReadStatus");
    case mkSerial:
        // The serial number belongs to the device as a whole, so the caller's index is ignored and
        // copy 1 runs.
        return Run(T::ReadSerialTr, 1, "ReadStatus");
    default:
        dialogs().showMessage(QStringLiteral("TNORKBase.ReadStatus - Acp ???"));
        return false;
    }
}

// A kind that is unknown or cannot be written returns false without raising, which to the caller
// means there is no event to wait for. Raising is left to Run, for a group or copy the map did not
// build.
bool TNORKBase::WriteParam(std::uint8_t kind, int index)
{
    const TParamKind* k = paramKind(kind);
    if (!k || k->Write == T::None)
        return false;
    return Run(k->Write, perChannel(kind) ? index : 1, "WriteParam");
}

bool TNORKBase::ReadParam(std::uint8_t kind, int index)
{
    const TParamKind* k = paramKind(kind);
    if (!k || k->Read == T::None)
        return false;
    return Run(k->Read, perChannel(kind) ? index : 1, "ReadParam");
}

// Stores the value for kind 25 ahead of WriteParam(25), which runs WriteVerifyModeTr. Other kinds
// are ignored here and use their own setters; the channel argument is not used.
void TNORKBase::WriteParamValue(int value, std::uint8_t kind, int)
{
    if (kind == 25)
        Assign(F::VerifyModeReg, 1, Variant::i4(value), "WriteParamValue");
}

// The kinds here are 2 for temperature and 3 for pressure, a numbering apart from TMeasureKind.
// OnCalibrated, however, reports TMeasureKind values, so Calibrate(1, 2) is answered by the event
// with mkTemperature, which is 4.
bool TNORKBase::Calibrate(int index, std::uint8_t kind)
{
    if (kind == 2)
        return Run(T::CalibrateTTr, index, "Calibrate");
    if (kind == 3)
        return Run(T::CalibratePTr, index, "Calibrate");
    dialogs().showMessage(QStringLiteral("TNORKBase.Calibrate - Acp ???"));
    return false;
}

bool TNORKBase::Reset()
{
    return Run(T::ResetTr, 1, "Reset");
}

bool TNORKBase::WritePeriod()
{
    return Run(T::WritePeriodTr, 1, "WritePeriod");
}

bool TNORKBase::SensorsOff()
{
    return Run(T::SensorsOffTr, 1, "SensorsOff");
}

// The four start operations differ only in their group. When such a run ends, DispatchDone raises
// OnVerifyStarted with mkTemperature, mkFlow, mkPressure or mkHeat, so one handler can serve them
// all.
bool TNORKBase::StartTemperature(int index)
{
    return Run(T::StartTTr, index, "StartTemperature");
}

bool TNORKBase::StartConsumption(int index)
{
    return Run(T::StartVTr, index, "StartConsumption");
}

bool TNORKBase::StartPressure(int index)
{
    return Run(T::StartPTr, index, "StartPressure");
}

bool TNORKBase::StartWarm(int index)
{
    return Run(T::StartWTr, index, "StartWarm");
}

// ---- binding and the non-virtual operations ---------------------------------------------------------------

void TNORKBase::SetMBManager(TModBusManager* manager)
{
    FMBM = manager;
}

void TNORKBase::SetBBManager(TBitBusManager* manager)
{
    FBBM = manager;
}

// Works through the Modbus manager only, whatever onBitBus says. The request does not pass through
// execute, so LastTransactionResult is not cleared by it.
void TNORKBase::ReadArchive(int archNum)
{
    const int n = FRecordLength;
    // FRecordLength starts at 0, so a model that never set its record length is stopped here
    // before the division below.
    if (n <= 0)
        LastErr.RaiseFmt("{}.ReadArchive - FRecordLength = {}", str(ClassName()), n);
    if (!FMBM)
        LastErr.RaiseFmt("{}.ReadArchive FMBM = nil", str(ClassName()));
    std::vector<Variant> fields(std::size_t(n) + 1, Variant::i4(17));
    // A record is N + 1 bytes, and the records of one answer must fit its 255 data bytes.
    FMBM->ReadIndexArchive(0, archNum, 255 / (n + 1), 0, Variant::array(std::move(fields)));
}

void TNORKBase::ReadDeviceStatus()
{
    if (!FMBM)
        LastErr.RaiseFmt("{}.ReadDeviceStatus FMBM = nil", str(ClassName()));
    FMBM->ReadDeviceStatus(Reg(F::StatusReg).First);
}

// DispatchDone has no branch for ProgramTr, so the end of this run raises none of the base's
// events, even though true is returned when requests were queued.
bool TNORKBase::StartProgramming()
{
    return Run(T::ProgramTr, 1, "StartProgramming");
}

// Kr and Ki are held once per device, in copy 1. SetKr and SetKi change the local register only;
// the runs that go with them are WriteParam with kind 19 for Kr and 20 for Ki.
int TNORKBase::GetKr()
{
    return Integer(F::KrReg, 1, "GetKr");
}

int TNORKBase::GetKi()
{
    return Integer(F::KiReg, 1, "GetKi");
}

void TNORKBase::SetKr(int value)
{
    Assign(F::KrReg, 1, Variant::i4(value), "SetKr");
}

void TNORKBase::SetKi(int value)
{
    Assign(F::KiReg, 1, Variant::i4(value), "SetKi");
}

int TNORKBase::GetOperatingMode()
{
    return Integer(F::ModeReg, 1, "GetOperatingMode");
}

int TNORKBase::GetMeasureCount()
{
    return Integer(F::MeasureCountReg, 1, "GetMeasureCount");
}

// Any value that does not round to 0 counts as an error, whichever one it is.
bool TNORKBase::HasPIErrors()
{
    return Integer(F::PIErrorsReg, 1, "HasPIErrors") != 0;
}

} // namespace brenmo::zeb
