#pragma once
// A module driver bound to a bench manager on the recording fake of the server's client: the
// test reads the requests the driver sent and plays the module's answers.

#include "bench/core/last_err.h"
#include "tests/bench/comm/manager_fixture.h"

#include <QObject>

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

class DriverTest : public ModBusManagerTest {
protected:
    void SetUp() override
    {
        ModBusManagerTest::SetUp();
        // Only the driver's events are of interest here.
        QObject::disconnect(manager.get(), nullptr, nullptr, nullptr);
        open();
    }

    // The requests sent since the last call, without the address settings between them.
    std::vector<std::string> takeRequests()
    {
        std::vector<std::string> out;
        for (const std::string& call : rec->calls)
            if (call.rfind("Write", 0) == 0 || call.rfind("Read", 0) == 0)
                out.push_back(call);
        rec->calls.clear();
        return out;
    }

    // The request without its slot and period: "WriteHoldRegs 49152 4:50".
    static std::string shape(const std::string& request)
    {
        std::istringstream in(request);
        std::string name, qid, period, rest;
        in >> name >> qid >> period;
        std::getline(in, rest);
        return name + rest;
    }
    std::vector<std::string> takeShapes()
    {
        std::vector<std::string> out;
        for (const std::string& r : takeRequests())
            out.push_back(shape(r));
        return out;
    }

    // The module answers REQUEST (a recorded call) with VALUE and RESULT.
    void answer(const std::string& request, const brenmo::Variant& value = brenmo::Variant::null(), int result = 0)
    {
        std::istringstream in(request);
        std::string name;
        int qid = 0;
        in >> name >> qid;
        manager->MBCMExchange(qid, 1, name.rfind("Write", 0) == 0 ? 16 : 3, value, result);
    }

    // Records every signal of DRIVER whose name is in the list as "name args".
    template <class Driver, class Signal>
    void record(Driver* driver, Signal signal, const std::string& name)
    {
        if constexpr (std::is_invocable_v<Signal, Driver*>)
            QObject::connect(driver, signal, [this, name] { seen(name); });
        else
            QObject::connect(driver, signal, [this, name](auto... args) { seen(name + joinArgs(args...)); });
    }

    template <class... Args>
    static std::string joinArgs(Args... args)
    {
        std::string out;
        ((out += " " + toText(args)), ...);
        return out;
    }
    static std::string toText(int v) { return std::to_string(v); }
    static std::string toText(const QString& v) { return v.toStdString(); }

    WaitGuard guard; // scripted boxes, no hanging wait
};

inline brenmo::Variant floats(std::initializer_list<double> values)
{
    std::vector<brenmo::Variant> items;
    for (double v : values)
        items.push_back(brenmo::Variant::r4(float(v)));
    return brenmo::Variant::array(std::move(items));
}

inline brenmo::Variant ints(std::initializer_list<std::int64_t> values, bool bytes = false)
{
    std::vector<brenmo::Variant> items;
    for (std::int64_t v : values)
        items.push_back(bytes ? brenmo::Variant::ui1(std::uint8_t(v)) : brenmo::Variant::ui4(std::uint32_t(v)));
    return brenmo::Variant::array(std::move(items));
}

} // namespace testing_support
