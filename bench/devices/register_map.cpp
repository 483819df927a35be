/*
 * Walks a model's constant tables and adds their registers and transactions to the Modbus manager,
 * noting each group's first identifier and count. AddRegisters has to run before AddTransactions,
 * because addActions resolves the fields of a transaction row through the register groups filled
 * there. Register rows and single actions pass through built(), which filters them by device type.
 * A transaction row has no filter of its own, so it takes its identifiers even when some of its
 * actions are dropped.
 */
#include "bench/devices/register_map.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brenmo::zeb {

namespace {

// Whole numbers stay integers, so that registers read back as the integers they hold.
Variant number(double v)
{
    // The range is tested before the cast, since converting a double outside int32 is undefined:
    // 3.0 becomes the integer 3, while 0.5, 3e9 and NaN stay real.
    if (v == std::floor(v) && v >= INT32_MIN && v <= INT32_MAX)
        return Variant::i4(std::int32_t(v));
    return Variant::r8(v);
}

} // namespace

TMapBuilder::TMapBuilder(TModBusManager& manager, std::uint8_t version, std::uint32_t modelTypes, QString wrongType)
    : manager_(manager), version_(version), modelTypes_(modelTypes), wrongType_(std::move(wrongType))
{
}

bool TMapBuilder::built(std::uint32_t types) const
{
    if ((types & modelTypes_) == modelTypes_)
        return true;
    // Shifting a 32-bit one by 32 or more is undefined, so such a version gets an empty mask and
    // fails the next test as an unknown type.
    const std::uint32_t mine = version_ < 32 ? ForType(version_) : 0u;
    if ((modelTypes_ & mine) == 0)
        LastErr.Raise(wrongType_);
    return (types & mine) != 0;
}

void TMapBuilder::AddRegisters(std::span<const TRegSpec> rows, TRegGroups& groups)
{
    TRegisters& regs = manager_.Registers();
    TRegField last = TRegField::None;
    for (const TRegSpec& row : rows) {
        if (!built(row.Types))
            continue;
        const QString name = QString::fromUtf8(row.Name);
        int first = 0;
        for (int i = 0; i < row.Count; ++i) {
            // Count 3, Address 0xC07C and Stride 2 give registers at 0xC07C, 0xC07E and 0xC080,
            // named with channels 1 to 3.
            const int id = regs.AddReg(FormatIndex(name, i + 1), number(row.Default + row.DefaultStep * i),
                                       number(row.Koef), row.DataType, row.Space, row.Address + row.Stride * i,
                                       manager_.DeviceAddress(), 1, manager_.Answer())
                               .ID;
            if (i == 0)
                first = id;
        }
        TIdGroup& group = groups[std::size_t(row.Field)];
        // A row skipped by its type leaves `last` alone: it registers nothing, so the identifiers
        // around it still run on. A field that comes back after a different one starts its group
        // anew.
        if (row.Field == last && group.Registered())
            group.Count += row.Count;
        else
            group = TIdGroup{first, row.Count};
        last = row.Field;
    }
}

void TMapBuilder::addActions(TActions& actions, const TTransSpec& row, const TRegGroups& regs, int copy,
                             bool shifted) const
{
    const QString name = QString::fromUtf8(row.Name);
    // A register that is not there would silently stand for another one (identifiers are indexes).
    auto require = [&](const TIdGroup& g, int index) {
        if (!g.Has(index))
            LastErr.RaiseFmt("{} - пустой регистр", name.toStdString());
    };
    for (const TActSpec& a : row.Actions) {
        if (a.Field == TRegField::None)
            break;
        if (!built(a.Types))
            continue;
        const TIdGroup& g = regs[std::size_t(a.Field)];
        switch (a.Scope) {
        case TActScope::Own:
            // An array is built from copy 1, so the check looks at the last copy that needs a
            // register: with Copies 6 and usable_ 4, entry 4 must exist.
            require(g, shifted ? (usable_ > 0 ? std::min(row.Copies, usable_) : row.Copies) : copy);
            actions.AddAction(g.Id(copy), a.Action, shifted);
            break;
        case TActScope::First:
            require(g, 1);
            actions.AddAction(g.Id(1), a.Action);
            break;
        case TActScope::All:
            require(g, 1);
            for (int i = 1; i <= g.Count; ++i)
                actions.AddAction(g.Id(i), a.Action);
            break;
        case TActScope::Custom: {
            // In array form this sees copy 1 only and the action is not marked as shifted, so a
            // row whose Offset varies with the copy needs Singles.
            const int index = a.Offset(copy) + 1;
            require(g, index);
            actions.AddAction(g.Id(index), a.Action);
            break;
        }
        }
    }
}

void TMapBuilder::AddTransactions(std::span<const TTransSpec> rows, const TRegGroups& regs, TTransGroups& groups)
{
    TTransactions& transactions = manager_.Transactions();
    TActions scratch;
    for (const TTransSpec& row : rows) {
        const QString name = QString::fromUtf8(row.Name);
        int first = 0;
        if (row.Singles || row.Copies == 1) {
            for (int k = 1; k <= row.Copies; ++k) {
                scratch.Clear();
                addActions(scratch, row, regs, k, false);
                TTransactionItem& x = transactions.AddTransaction(FormatIndex(name, k));
                x.AssignActions(scratch);
                if (k == 1)
                    first = x.ID;
            }
        } else {
            scratch.Clear();
            addActions(scratch, row, regs, 1, true);
            first = transactions.AddTransactionArray(name, scratch, row.Copies);
        }
        // Unlike register groups, a second row with the same field replaces the first here instead
        // of extending it.
        groups[std::size_t(row.Field)] = TIdGroup{first, row.Copies};
    }
}

} // namespace brenmo::zeb
