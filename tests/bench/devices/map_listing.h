#pragma once
// The register map and transactions a model built, as text lines, and the same lines made from
// a documented table: the map tests compare the two in order (identifiers are indexes).

#include "bench/comm/modbus_manager.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// One documented row: N registers named after NAME (%d = 1..N), addresses STRIDE apart.
struct MapRow {
    const char* name;
    int space; // 0 holding, 1 input
    int type;
    int address;
    int n;
    int stride;
    double def;
    double koef;
    int only = 0; // 0: every device type of the model; else the only type that has the row
};

// A documented transaction: N copies named after NAME (%d = copy); each action "R name" or
// "W name" where %d is the copy, and "*" before the name means every channel 1..ALL.
struct TransRow {
    const char* name;
    int n;
    std::vector<std::string> actions;
};

// A's rows followed by B's: a map built in parts, listed in the order of its parts.
template <class T>
std::vector<T> joined(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string withIndex(std::string pattern, int k)
{
    const auto at = pattern.find("%d");
    if (at != std::string::npos)
        pattern.replace(at, 2, std::to_string(k));
    return pattern;
}

inline std::string registerLine(const std::string& name, int space, int type, int address, double def,
                                double koef)
{
    return fmt::format("{} {} {} {:#x} {} {}", name, space, type, address, def, koef);
}

// The registers of ROWS as device type TYPE has them (0: the rows of every type only).
inline std::vector<std::string> expectedRegisters(const std::vector<MapRow>& rows, int type = 0)
{
    std::vector<std::string> out;
    for (const MapRow& row : rows) {
        if (row.only != 0 && row.only != type)
            continue;
        for (int i = 0; i < row.n; ++i)
            out.push_back(registerLine(withIndex(row.name, i + 1), row.space, row.type, row.address + row.stride * i,
                                       row.def, row.koef));
    }
    return out;
}

// How a documented name becomes a register's name for copy or channel K.
using NameOf = std::function<std::string(const std::string& pattern, int k)>;

// One documented action of copy K as transactionsFrom lists it: " R name;" or " W name;", where
// %d is K and "*" before the name means every channel 1..ALL. An action ending in "|N" belongs
// to device type N only: for another TYPE it lists nothing.
inline std::string actionText(std::string action, int k, int all, int type = 0, const NameOf& name = withIndex)
{
    const auto bar = action.find('|');
    if (bar != std::string::npos) {
        if (std::stoi(action.substr(bar + 1)) != type)
            return {};
        action.resize(bar);
    }
    const std::string verb = action.substr(0, 1);
    const std::string target = action.substr(2);
    if (target.rfind('*', 0) != 0)
        return " " + verb + " " + name(target, k) + ";";
    std::string text;
    for (int p = 1; p <= all; ++p)
        text += " " + verb + " " + name(target.substr(1), p) + ";";
    return text;
}

inline std::vector<std::string> expectedTransactions(const std::vector<TransRow>& rows, int all = 6)
{
    std::vector<std::string> out;
    for (const TransRow& row : rows) {
        for (int k = 1; k <= row.n; ++k) {
            std::string text = withIndex(row.name, k) + ":";
            for (const std::string& action : row.actions)
                text += actionText(action, k, all);
            out.push_back(text);
        }
    }
    return out;
}

// The registers from identifier FIRST on, as registerLine writes them.
inline std::vector<std::string> registersFrom(brenmo::zeb::TModBusManager& manager, int first, int last = -1)
{
    std::vector<std::string> out;
    const brenmo::zeb::TRegisters& regs = manager.Registers();
    for (int id = first; id < (last < 0 ? regs.Count() : last); ++id) {
        const brenmo::zeb::TRegItem& r = regs.Item(id);
        out.push_back(registerLine(r.Name.toStdString(), r.RegType, r.DataType, r.RegAddress, r.Value.asDouble(),
                                   r.Koef.asDouble()));
    }
    return out;
}

// The names of the registers from identifier FIRST on that are not on the device at Modbus
// ADDRESS: a model puts every register it builds on its own device.
inline std::vector<std::string> registersOffAddress(brenmo::zeb::TModBusManager& manager, int first, int address)
{
    std::vector<std::string> out;
    const brenmo::zeb::TRegisters& regs = manager.Registers();
    for (int id = first; id < regs.Count(); ++id)
        if (regs.Item(id).MBAddress != address)
            out.push_back(regs.Item(id).Name.toStdString());
    return out;
}

// The transactions from identifier FIRST on: "name: R reg; W reg; ...".
inline std::vector<std::string> transactionsFrom(brenmo::zeb::TModBusManager& m, int first)
{
    std::vector<std::string> out;
    for (int id = first; id < m.Transactions().Count(); ++id) {
        const brenmo::zeb::TTransactionItem& x = m.Transactions().Item(id);
        std::string text = x.Name.toStdString() + ":";
        for (int a = 0; a < x.Actions.Count(); ++a)
            text += std::string(" ") + (x.Actions[a].Action == brenmo::zeb::akRead ? "R" : "W") + " " +
                    m.Registers().Item(x.Actions[a].RegID).Name.toStdString() + ";";
        out.push_back(text);
    }
    return out;
}

} // namespace testing_support
