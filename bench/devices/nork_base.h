#pragma once
// The common base of the models of the devices under test. A model never talks to a line: it
// registers its registers and named transactions with the manager of the devices' line, reads
// and writes their local values (no traffic), runs transactions (requests queued, the call
// returns at once) and, when the manager reports a transaction answered in full, raises one of
// nine events, on which the procedures wait (wfDevice).
//
// Getters return the value held since the last answer; setters only change what the next
// write transaction sends. Channel indexes are checked against the model's channels and
// against the entries its map really built, so that no index ever reaches another channel's
// register or another model's transaction.
//
// Models are created with std::make_shared: the manager's registers and transactions hold the
// model as their answer listener. Main thread only.

#include "bench/comm/modbus_manager_answer.h"
#include "bench/devices/register_map.h"
#include "common/variant.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brenmo::zeb {

class TModBusManager;
class TBitBusManager;

// Measurement kinds of ReadStatus and of the events OnStatusRead, OnVerifyStarted, OnCalibrated.
enum TMeasureKind : std::uint8_t {
    mkTemperature = 4,
    mkFlow = 5,
    mkPressure = 6,
    mkHeat = 7,
    mkSerial = 8,
};

class TNORKBase : public IModBusManagerAnswer, public std::enable_shared_from_this<TNORKBase> {
public:
    using TKindEvent = std::function<void(std::uint8_t kind)>;
    using TNotifyEvent = std::function<void(TNORKBase& sender)>;

    TNORKBase();
    ~TNORKBase() override = default;
    TNORKBase(const TNORKBase&) = delete;
    TNORKBase& operator=(const TNORKBase&) = delete;

    // The class name the messages carry.
    virtual QString ClassName() const { return QStringLiteral("TNORKBase"); }

    // ---- virtual operations, in slot order ----
    virtual std::uint8_t SetVersionID(std::uint8_t id);
    virtual std::uint8_t SetVersion(const QString& version);
    virtual void SetPeriod(int period);
    virtual QString GetSerial();
    virtual void SetSerial(const QString& text);
    virtual double GetClockRaw();
    virtual void SetDate(const QDateTime& date);
    virtual void SetTime(const QDateTime& time);
    virtual QDateTime GetDate();
    virtual QDateTime GetTime();
    virtual std::uint8_t GetSensor(int index);
    virtual void SetSensor(int index, std::uint8_t sensor);
    virtual void SetW100(int index, std::uint8_t w100);
    virtual std::uint8_t GetW100(int index);
    virtual bool GetFailureT(int index);
    virtual double GetTemperature(int index);
    virtual double GetR(int index);
    virtual double GetTAdd(int index);
    virtual void SetTAdd(int index, double value);
    virtual double GetTMul(int index);
    virtual void SetTMul(int index, double value);
    virtual double GetTQuad(int index);
    virtual void SetTQuad(int index, double value);
    virtual bool GetTCW(int index);
    virtual void SetTCW(int index, bool value);
    virtual double GetColdWaterT();
    virtual void SetColdWaterT(double value);
    virtual double GetVolume(int index);
    virtual double GetFreq(int index);
    virtual bool GetFailureV(int index);
    virtual double GetFlowRate(int index);
    virtual void SetKp(int index, double value);
    virtual double GetKp(int index);
    virtual bool GetEnabledV(int index);
    virtual void SetEnabledV(int index, bool value);
    virtual void SetPulseMode(std::uint8_t value);
    virtual bool GetPulseMode();
    virtual int GetImpCounter(int index);
    virtual double GetPressure(int index);
    virtual bool GetFailureP(int index);
    virtual double GetCurrent(int index);
    virtual bool GetEnabledP(int index);
    virtual void SetEnabledP(int index, bool value);
    virtual std::uint8_t GetMaxCur(int index);
    virtual void SetMaxCur(int index, std::uint8_t value);
    virtual std::uint8_t GetMaxPress(int index);
    virtual void SetMaxPress(int index, std::uint8_t value);
    virtual std::uint8_t GetMinCur(int index);
    virtual void SetMinCur(int index, std::uint8_t value);
    virtual double GetPAdd(int index);
    virtual void SetPAdd(int index, double value);
    virtual double GetPMul(int index);
    virtual void SetPMul(int index, double value);
    virtual double GetPQuad(int index);
    virtual void SetPQuad(int index, double value);
    virtual double GetPDog(int index);
    virtual void SetPDog(int index, double value);
    virtual double GetColdWaterP();
    virtual void SetColdWaterP(double value);
    virtual double GetW(int index);
    void AnswerData(int qid, const Variant& value, int result) override;
    void ActionDone(int qid, int result, const QString& transName) override;
    void TransactionDone(int id) override;
    virtual void RequestQID();
    virtual void ReleaseQID();
    // The operations that run a transaction return true when requests were queued and false
    // when nothing was sent (nothing to wait for).
    virtual bool ReadFailures(int index);
    virtual bool ReadStatus(std::uint8_t kind, int index);
    virtual bool WriteParam(std::uint8_t kind, int index);
    virtual bool ReadParam(std::uint8_t kind, int index);
    virtual void WriteParamValue(int value, std::uint8_t kind, int index);
    virtual bool Calibrate(int index, std::uint8_t kind);
    virtual bool Reset();
    virtual bool WritePeriod();
    virtual bool SensorsOff();
    virtual bool StartTemperature(int index);
    virtual bool StartConsumption(int index);
    virtual bool StartPressure(int index);
    virtual bool StartWarm(int index);

    // ---- non-virtual operations ----
    void SetMBAddress(int address) { FMBAddress = address; }
    void SetMBManager(TModBusManager* manager);
    // The manager the model is bound to (null when none).
    TModBusManager* MBManager() const;
    void SetBBManager(TBitBusManager* manager);
    // Index-archive read through the Modbus manager; the answer comes as a manager request.
    void ReadArchive(int archNum);
    void ReadDeviceStatus();
    bool StartProgramming();
    int GetKr();
    int GetKi();
    void SetKr(int value);
    void SetKi(int value);
    int GetOperatingMode();
    int GetMeasureCount();
    bool HasPIErrors();

    // The worst result of the answered actions since the last run began (0 when all
    // succeeded): a finished transaction raises its event whatever its answers were.
    int LastTransactionResult() const { return worstResult_; }

    std::uint8_t VersionID() const { return FVersionID; }
    QString Version() const { return FVersion; }
    int MBAddress() const { return FMBAddress; }
    int Period() const { return FPeriod; }
    const TIdGroup& Reg(TRegField field) const { return regs_[std::size_t(field)]; }
    const TIdGroup& Trans(TTransField field) const { return trans_[std::size_t(field)]; }

    // The events; raised only when assigned.
    TKindEvent OnVerifyStarted;
    TKindEvent OnCalibrated;
    TKindEvent OnStatusRead;
    std::function<void()> OnFailuresRead;
    TNotifyEvent OnResetDone;
    TKindEvent OnParamWritten;
    TKindEvent OnParamRead;
    TNotifyEvent OnSensorsOff;
    TNotifyEvent OnPeriodWritten;

protected:
    // The base's dispatch of a finished transaction; false when ID is none of the base's.
    bool DispatchDone(int id);

    // "<class>.<operation> not supported" for an operation the model does not provide.
    [[noreturn]] void NotSupported(const char* operation) const;
    // Raises TEXT through LastErr unless FIRST <= INDEX <= LAST.
    static void CheckIndex(int index, int first, int last, const QString& text);
    // "<class>.<operation> wrong AIndex".
    QString IndexError(const char* operation) const;
    // INDEX within FirstChannel..LastChannel and within the group's registers, else TEXT.
    void CheckChannel(TRegField field, int index, const QString& text) const;

    // Local register values (no traffic), on the line of the bound manager (BitBus parameters
    // of a BitBus model). A group the map did not build raises
    // "Пустой регистр <class>.<operation>".
    Variant Value(TRegField field, int index, const char* operation) const;
    double Number(TRegField field, int index, const char* operation) const;
    int Integer(TRegField field, int index, const char* operation) const;
    void Assign(TRegField field, int index, const Variant& value, const char* operation);

    // Runs copy INDEX of a transaction group on the line of the bound manager. A group the map
    // did not build, or a copy it did not build, is refused through LastErr and nothing is sent.
    bool Run(TTransField field, int index, const char* operation);

    // Builds a map from tables into the groups (RequestQID of the models).
    TMapBuilder Builder(std::uint32_t modelTypes, const QString& wrongType);
    void ClearGroups();
    TRegGroups& RegGroups() { return regs_; }
    TTransGroups& TransGroups() { return trans_; }
    // Binds the manager to this model (address and answer listener); raises MESSAGE when none.
    TModBusManager& BindManager(const QString& message);
    // For the models whose device keeps no such defaults: every channel's sensor, W100, current
    // range and upper-pressure code starts at 0, so the first setters encode what they are given.
    void ClearChannelCaches();

    QString FVersion;
    int FMBAddress = 0;
    QPointer<TModBusManager> FMBM;
    QPointer<TBitBusManager> FBBM;
    std::uint8_t FVersionID = 255;
    int FRecordLength = 0;
    int FPeriod = 0;
    int FirstChannel = 1;
    int LastChannel = 6;
    int LastTChannel = 0;
    int LastPChannel = 0;
    int LastPulseChannel = 0;
    // Copies of a per-channel transaction group a run may use (0: every copy built); a model
    // whose groups have more copies than channels keeps the others as identifiers only.
    int UsableCopies = 0;
    QDateTime FTime;
    QDateTime FDate;
    std::array<std::uint8_t, 7> FSensor{};
    std::array<std::uint8_t, 7> FW100{};
    std::array<std::uint8_t, 7> FMinCurCode{};
    std::array<std::uint8_t, 7> FMaxCurCode{};
    std::array<std::uint8_t, 7> FMaxPressCode{};

private:
    bool execute(int id, const char* operation);
    // Values and runs go to the BitBus line rather than the Modbus one.
    bool onBitBus() const;
    void raiseKind(const TKindEvent& event, std::uint8_t kind) const;
    void raiseNotify(const TNotifyEvent& event);
    // The pulse channels of the model: LastPulseChannel when set, else LastChannel (at most 6).
    int pulseChannels() const;
    void writeClock(const char* operation);

    TRegGroups regs_{};
    TTransGroups trans_{};
    int worstResult_ = 0;
};

} // namespace brenmo::zeb
