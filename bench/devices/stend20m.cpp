/*
 * Extends the 020m model with five one-register parameters of its own and routes parameter kinds
 * 12-16 to them. A setter puts the value into the register, WriteParam runs the transaction that
 * sends it, and TransactionDone turns the finished identifier back into the kind and raises the
 * matching event. Kinds not handled here go to TNORK20.
 */
#include "bench/devices/stend20m.h"

#include "bench/comm/modbus_manager.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// Only kPin works in both directions. kTestMode and kTransit are handled by WriteParam alone,
// kPE6State and kPE6Latch by ReadParam alone; the opposite direction falls through to the base
// class.
enum : std::uint8_t { kTestMode = 12, kPin = 13, kPE6State = 14, kPE6Latch = 15, kTransit = 16 };

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Запуск режима тестирования первичника", rtHolding, 17, 0x0000, 1, 0, 2, 0, 1, F::TestModeReg, any},
    {"Поднятие ножки на первичнике", rtHolding, 17, 0x0001, 1, 0, 0, 0, 1, F::PinReg, any},
    {"Состояние ножки PE6", rtHolding, 17, 0x0002, 1, 0, 0, 0, 1, F::PE6StateReg, any},
    {"Защелка ножки PE6", rtHolding, 17, 0x0003, 1, 0, 0, 0, 1, F::PE6LatchReg, any},
    {"Транзитный режим", rtHolding, 17, 0x0004, 1, 0, 1, 0, 1, F::TransitReg, any},
};

// A write sends what its register holds. The transit register has no setter in this class and is
// registered with the default 1.
constexpr TTransSpec kTransactions[] = {
    {"Запуск режима тестирования первичника", 1, T::TestModeWriteTr, false, {{{F::TestModeReg, W, First}}}},
    {"Поднятие ножки на первичник (запись)", 1, T::PinWriteTr, false, {{{F::PinReg, W, First}}}},
    {"Поднятие ножки на первичник (чтение)", 1, T::PinReadTr, false, {{{F::PinReg, R, First}}}},
    {"Состояние ножки PE6 (чтение)", 1, T::PE6StateReadTr, false, {{{F::PE6StateReg, R, First}}}},
    {"Защелка ножки PE6 (чтение)", 1, T::PE6LatchReadTr, false, {{{F::PE6LatchReg, R, First}}}},
    {"Переход в сквозной режим", 1, T::TransitTr, false, {{{F::TransitReg, W, First}}}},
};
// clang-format on

} // namespace

void TStend20m::RequestQID()
{
    // The 020m map has to exist first: the next call edits its ReadTTr group, and the board's own
    // registers and transactions are then added behind it.
    BuildAs020mBoard(QStringLiteral("TNORK.RequestQID FMBM = nil"));
    // The board measures no resistance: the temperature reads read the temperature only.
    RemoveActionOfEachCopy(T::ReadTTr, 1);
    // The rows of both tables are open to any type, so they are built whatever device type is set.
    TMapBuilder builder = Builder(any, QString());
    builder.AddRegisters(kRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

bool TStend20m::ReadParam(std::uint8_t kind, int index)
{
    switch (kind) {
    case kPin:
        return Run(T::PinReadTr, 1, "ReadParam");
    case kPE6State:
        return Run(T::PE6StateReadTr, 1, "ReadParam");
    case kPE6Latch:
        return Run(T::PE6LatchReadTr, 1, "ReadParam");
    default:
        return TNORK20::ReadParam(kind, index);
    }
}

bool TStend20m::WriteParam(std::uint8_t kind, int index)
{
    switch (kind) {
    case kTestMode:
        return Run(T::TestModeWriteTr, 1, "WriteParam");
    case kPin:
        return Run(T::PinWriteTr, 1, "WriteParam");
    case kTransit:
        return Run(T::TransitTr, 1, "WriteParam");
    default:
        return TNORK20::WriteParam(kind, index);
    }
}

void TStend20m::TransactionDone(int id)
{
    // The base class sees every identifier first, including those of this board's own
    // transactions.
    TNORK20::TransactionDone(id);
    auto in = [&](TTransField f) { return Trans(f).IndexOf(id) != 0; };
    struct Row {
        TTransField Field;
        bool Read;
        std::uint8_t Kind;
    };
    // The transit write reports as a read, as the procedures expect it.
    constexpr Row rows[] = {
        {T::TestModeWriteTr, false, kTestMode}, {T::PinWriteTr, false, kPin},     {T::PinReadTr, true, kPin},
        {T::TransitTr, true, kTransit},         {T::PE6StateReadTr, true, kPE6State}, {T::PE6LatchReadTr, true, kPE6Latch},
    };
    for (const Row& row : rows) {
        if (!in(row.Field))
            continue;
        // A finished PinWriteTr raises OnParamWritten(13), a finished PinReadTr OnParamRead(13).
        // The event may be unset, hence the test before the call.
        const TKindEvent& event = row.Read ? OnParamRead : OnParamWritten;
        if (event)
            event(row.Kind);
        // An identifier belongs to one group, so the search ends with the first match, whether or
        // not an event was attached.
        return;
    }
}

void TStend20m::SetTestMode(int mode)
{
    Assign(F::TestModeReg, 1, Variant::i4(mode), "SetTestMode");
}

void TStend20m::SetPinRaised(bool raised)
{
    Assign(F::PinReg, 1, Variant::i4(raised ? 1 : 0), "SetPinRaised");
}

bool TStend20m::IsPE6Latched()
{
    // Judges the value held in the register and starts no read; a value other than 1 counts as not
    // latched.
    return Integer(F::PE6LatchReg, 1, "IsPE6Latched") == 1;
}

} // namespace brenmo::zeb
