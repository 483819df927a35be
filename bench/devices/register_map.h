#pragma once
// A device model's register map and transactions as constant tables, and the builder that
// registers them with the Modbus manager of the devices' line.
//
// Register and transaction identifiers are indexes in the manager's collections, and a model
// reaches channel n of a per-channel group as "first identifier + n - 1". The order of a table
// is therefore the device's contract: one register per channel, consecutive; one transaction per
// copy, consecutive. The builder records, per group, its first identifier and how many entries
// it built, so that the models check channel indexes and match finished transactions against
// what really exists instead of a fixed channel count.

#include "bench/comm/registers.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace brenmo::zeb {

class TModBusManager;

// The register groups a model may fill (the register identifier fields of the base model).
enum class TRegField : std::uint8_t {
    None,
    SerialReg, ClockReg, PeriodReg, VerifyModeReg, ModeReg, MeasureFlagReg, MeasureCountReg,
    PIErrorsReg, ProgramReg, StatusReg,
    EnableReg, FailureReg, SensorTypeReg, TemperatureReg, ResistanceReg, ContractTReg,
    TAddReg, TMulReg, TQuadReg, ColdWaterTReg, TEnableReg, KrReg, KiReg,
    VolumeReg, KpReg, VEnableReg, PulseCountReg, FreqReg,
    PressureReg, PressureTypeReg, PAddReg, PMulReg, PQuadReg, ContractPReg, ColdWaterPReg, CurrentReg,
    WReg, WFracReg,
    // Filled only by the 020 family.
    RTDLinkReg, MassReg, MassFracReg, HeatMassChReg, HeatEnthalpyChReg, HeatEnthalpyCh2Reg, HeatFormulaReg,
    // The service registers of the 03x and the LUM, and the 03x's per-type and heat-use bytes.
    ResetReg, EEPROMInitReg, ArchiveReg, EEPROMTimeoutReg, EEPROMWriteErrorReg, EEPROMReadErrorReg, ErrorFlagsReg,
    QuartzReg, RefResistanceReg, NominalRReg, SummerFlagReg, THeatUseReg, VHeatUseReg, PulseModeReg,
    // The LUM's current ranges, the ZT's channel control and state bytes (the pressure range,
    // failure and volume-fraction fields serve the 024 boards too).
    PMinReg, PMaxReg, PEnableReg, PFailureReg, VolumeFracReg, FlowRateReg, ADCFailureReg, ObjectReg, VolumeResetReg,
    ChannelOffReg, RMeasureReg, ChannelAssignReg, RInputStateReg, TChannelStateReg,
    // The 010m's clock texts, point connections and units.
    TimeTextReg, DateTextReg, DateTimeTextReg, TConnectReg, TCalcUseReg, VolumeUnitReg, VConnectReg, PConnectReg,
    HeatUnitReg,
    // Filled only by the primary (measuring) boards (and RefResistanceReg above).
    SysCommandReg, RFilterReg, IFilterReg, GlobalErrorReg, FlowDirectionReg, AvgPeriodReg,
    // Filled only by the boards on the 020m hardware: the 022 calculator board, the bench control board.
    TransitReg, TestModeReg, PinReg, PE6StateReg, PE6LatchReg,
    // Filled only by the 024 boards (and the pressure fields above).
    TFailureReg, VFailureReg, RMinReg, RMaxReg, IMinReg, IMaxReg,
    PrimarySerialReg, PICommandReg, DefaultsCommandReg, ResetCommandReg, StartCommandReg, StopCommandReg,
    // The PX2 boards: fuse, discrete inputs and outputs, the sensors' presence and W100 codes,
    // the frequency inputs' assignment.
    FuseReg, DiscreteInReg, DiscreteOutReg, SensorPresentReg, TCoefCodeReg, FreqInputAssignReg,
    Count
};

// The transaction groups a model may fill (the transaction index fields of the base model).
enum class TTransField : std::uint8_t {
    None,
    ReadSerialTr, FailuresTr, StartTTr, ReadTTr, CalibrateTTr, StartVTr, ReadVTr, StartPTr, ReadPTr,
    CalibratePTr, StartWTr, ReadWTr, ResetTr, SensorsOffTr, WritePeriodTr, ProgramTr,
    ReadParam0Tr, ReadParam1Tr, ReadParam2Tr, ReadParam3Tr, ReadParam4Tr, ReadParam5Tr,
    WriteParam0Tr, WriteParam1Tr, WriteParam2Tr, WriteParam3Tr, WriteParam4Tr, WriteParam5Tr,
    ReadMeasureFlagTr, ReadMeasureCountTr, ReadKrTr, ReadKiTr, ReadModeTr, ReadPIErrorsTr,
    WriteKrTr, WriteKiTr, DefaultInitTr, StartMeasureTr, StopMeasureTr, WriteModeTr, WriteVerifyModeTr,
    PICommandTr,
    // The service transactions of the 03x and the LUM, raising the models' own events.
    InitEEPROMTr, ClearArchivesTr, ReadArchiveStateTr, CheckEEPROMTr, ReadErrorFlagsTr, WriteRefResistanceTr,
    WriteQuartzTr, ReadOperatingModeTr, ReadADCFailureTr,
    // Filled only by the primary (measuring) boards: parameter kinds 6-11.
    SysCommandTr, PulseInputReadTr, FlowDirectionTr, RFilterWriteTr, IFilterWriteTr, RFilterReadTr, IFilterReadTr,
    GlobalErrorReadTr, RefResWriteTr, RefResReadTr,
    // Filled only by the boards on the 020m hardware: parameter kinds 12-16.
    TransitTr, TestModeWriteTr, PinWriteTr, PinReadTr, PE6StateReadTr, PE6LatchReadTr,
    // Filled only by the PX2 boards: parameter kinds 29-31.
    DiscreteWriteTr, DiscreteReadTr, StateReadTr,
    Count
};

// Consecutive identifiers of one group; First 0 = not registered.
struct TIdGroup {
    int First = 0;
    int Count = 0;

    bool Registered() const { return First > 0; }
    // Entry INDEX (1-based) exists.
    bool Has(int index) const { return First > 0 && index >= 1 && index <= Count; }
    // The identifier of entry INDEX (1-based).
    int Id(int index) const { return First + index - 1; }
    // ID lies in the group: the entry's 1-based index, else 0.
    int IndexOf(int id) const { return First > 0 && id >= First && id < First + Count ? id - First + 1 : 0; }
};

using TRegGroups = std::array<TIdGroup, std::size_t(TRegField::Count)>;
using TTransGroups = std::array<TIdGroup, std::size_t(TTransField::Count)>;

// Device-type filter of a table row: bit t set = built for device type t.
constexpr std::uint32_t ForType(int t)
{
    return 1u << t;
}

struct TRegSpec {
    const char* Name;  // UTF-8; "%d" is the channel number of a per-channel group
    TRegType Space;
    int DataType;      // MBDataType code
    int Address;
    int Count;         // registers in the group
    int Stride;        // address step between them
    double Default;
    double DefaultStep; // added to the default per channel
    double Koef;
    TRegField Field;   // a row with the field of the row before extends that group
    std::uint32_t Types;
};

enum class TActScope : std::uint8_t {
    Own,    // the register of the copy's channel
    First,  // the group's first register, whatever the copy
    All,    // every register of the group, in order
    Custom, // the register Offset(copy) of the group (0-based)
};

struct TActSpec {
    TRegField Field = TRegField::None; // None ends the list
    TActionKind Action = akRead;
    TActScope Scope = TActScope::Own;
    std::uint32_t Types = ~0u;
    int (*Offset)(int copy) = nullptr; // Custom: 0-based register of copy (1-based)
};

struct TTransSpec {
    const char* Name; // UTF-8; "%d" is the copy number
    int Copies;
    TTransField Field;
    // Copies built one by one from the name's format rather than as an array of one template:
    // for actions whose register is no fixed shift of the copy's number.
    bool Singles;
    std::array<TActSpec, 8> Actions;
};

// The short words the models' tables are written in, so that a row fits one line. A model's
// source opens them in its own unnamed namespace; nothing else should.
namespace map_terms {
using F = TRegField;
using T = TTransField;
inline constexpr std::uint32_t any = ~0u; // a row built for every device type
inline constexpr TActionKind R = akRead;
inline constexpr TActionKind W = akWrite;
inline constexpr TActScope Own = TActScope::Own;
inline constexpr TActScope First = TActScope::First;
inline constexpr TActScope All = TActScope::All;
} // namespace map_terms

class TMapBuilder {
public:
    // VERSION: the model's device type; MODELTYPES: the types the model knows. A row whose
    // filter is narrower than MODELTYPES depends on the type: reached with a version outside
    // MODELTYPES it raises WRONGTYPE through LastErr (the rows before it stay registered).
    TMapBuilder(TModBusManager& manager, std::uint8_t version, std::uint32_t modelTypes, QString wrongType);

    // Per-channel transaction groups keep all their copies as identifiers, but only the first
    // N copies have registers of their own (0: all of them); the model refuses the others.
    void SetUsableCopies(int n) { usable_ = n; }

    void AddRegisters(std::span<const TRegSpec> rows, TRegGroups& groups);
    void AddTransactions(std::span<const TTransSpec> rows, const TRegGroups& regs, TTransGroups& groups);

private:
    bool built(std::uint32_t types) const;
    void addActions(TActions& actions, const TTransSpec& row, const TRegGroups& regs, int copy, bool shifted) const;

    TModBusManager& manager_;
    std::uint8_t version_;
    std::uint32_t modelTypes_;
    QString wrongType_;
    int usable_ = 0;
};

} // namespace brenmo::zeb
