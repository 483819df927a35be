/*
 * Adapts the 020m map to the calculator boards of firmware versions 5 and 6 and adds Kr, Ki and
 * the transit switch to it. RequestQID first builds the inherited map, then corrects it for the
 * version and appends the extra registers and transactions. WriteParam and TransactionDone handle
 * the transit kind here and leave the rest to TNORK20.
 */
#include "bench/devices/nork22_secondary.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// Parameter kind for the transit mode; the same number goes into WriteParam and comes back through
// OnParamRead.
constexpr int kTransit = 16;

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Транзитный режим", rtHolding, 17, 0x00D8, 1, 0, 1, 0, 1, F::TransitReg, any},
    {"Kr", rtHolding, 17, 0x00D9, 1, 0, 0, 0, 1, F::KrReg, any},
    {"Ki", rtHolding, 17, 0x00DA, 1, 0, 0, 0, 1, F::KiReg, any},
};

constexpr TTransSpec kTransactions[] = {
    {"Переход в сквозной режим", 1, T::TransitTr, false, {{{F::TransitReg, W, First}}}},
    {"Запись Kr", 1, T::WriteKrTr, false, {{{F::KrReg, W, First}}}},
    {"Чтение Kr", 1, T::ReadKrTr, false, {{{F::KrReg, R, First}}}},
    {"Запись Ki", 1, T::WriteKiTr, false, {{{F::KiReg, W, First}}}},
    {"Чтение Ki", 1, T::ReadKiTr, false, {{{F::KiReg, R, First}}}},
};
// clang-format on

} // namespace

void TNORK22Secondary::RequestQID()
{
    BuildAs020mBoard(QStringLiteral("TNORK.RequestQID FMBM = nil"));
    switch (FVersionID) {
    // Action numbers start at 0, so 1 takes out the second read of each copy and leaves the first.
    case 5:
        // The 76.10 firmware measures no resistance and no current of its own.
        RemoveActionOfEachCopy(T::ReadTTr, 1);
        RemoveActionOfEachCopy(T::ReadPTr, 1);
        break;
    // The reads stay in the map and only their addresses move. Points lie two registers apart:
    // resistance 6 is at 0xC084, directly before current 1 at 0xC086.
    case 6:
        for (int p = 1; p <= Reg(F::ResistanceReg).Count; ++p)
            FMBM->Registers().SetAddress(Reg(F::ResistanceReg).Id(p), 0xC07A + 2 * (p - 1));
        for (int p = 1; p <= Reg(F::CurrentReg).Count; ++p)
            FMBM->Registers().SetAddress(Reg(F::CurrentReg).Id(p), 0xC086 + 2 * (p - 1));
        break;
    default:
        LastErr.Raise(QStringLiteral("TNORK22Secondary.RequestQID wrong FVersionID"));
    }
    TMapBuilder builder = Builder(any, QString());
    builder.AddRegisters(kRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

bool TNORK22Secondary::WriteParam(std::uint8_t kind, int index)
{
    // TransitReg is registered with the value 1, which this transaction writes; the index is not
    // needed.
    if (kind == kTransit)
        return Run(T::TransitTr, 1, "WriteParam");
    return TNORK20::WriteParam(kind, index);
}

void TNORK22Secondary::TransactionDone(int id)
{
    TNORK20::TransactionDone(id);
    // Completion of the transit write is reported through the read event, provided a handler is
    // set.
    if (Trans(T::TransitTr).IndexOf(id) != 0 && OnParamRead)
        OnParamRead(kTransit);
}

} // namespace brenmo::zeb
