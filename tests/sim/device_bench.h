/*
 * Turns a short bench text into a running device and gives a test typed access to it. Register
 * helpers are layered: reg, u32 and f32 go through read(), writeFloat through write(), and both
 * end in serve(), which hands the PDU to the device. The served device, its neighbours and the
 * cabling share one signal board and one clock. Time stands still until advance() or
 * advanceSimulated() moves it, so a test writes its settings, steps the clock and then reads.
 */
#pragma once
// One simulated device with its cabling, served in-process on a hand-stepped simulator clock
// (time scale 60), for the personalities' unit tests: requests go in as PDUs, registers come
// back as values.

#include <bit>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/bench_file.h"
#include "sim/modbus_device.h"
#include "sim/registry.h"
#include "sim/sim_clock.h"

namespace brenmo::sim::testing {

// DeviceType must be constructible from an address and offer the Device interface; device() then
// returns it as its own type, so tests can call members that ModbusDevice lacks.
template <class DeviceType>
class DeviceBench {
public:
    // `text` is the bench file without its line; the first device is the one served, the
    // others are there to be linked to.
    explicit DeviceBench(const std::string& text)
    {
        // The line added in front is named nor, which is why setUp() builds references such as
        // "nor:9".
        BenchSpec bench = parseBench("line nor rtu\n" + text);
        buildSignals(bench, board_);
        const auto& specs = bench.lines.at(0).devices;
        // The first device is made as DeviceType whatever type its text names, while the others
        // are made by the registry from theirs. A text without a device throws std::out_of_range.
        device_ = std::make_unique<DeviceType>(specs.at(0).address);
        setUp(*device_, specs.at(0));
        for (std::size_t i = 1; i < specs.size(); ++i) {
            others_.push_back(Registry::builtins().personality(specs[i].type)->make(specs[i].address));
            setUp(*others_.back(), specs[i]);
        }
    }

    // A further device of the bench, by address.
    ModbusDevice& other(int address)
    {
        // Only the further devices are searched; asking for the served device's own address ends
        // in the throw below.
        for (auto& d : others_)
            if (d->address() == address)
                return dynamic_cast<ModbusDevice&>(*d);
        throw std::out_of_range("no device at " + std::to_string(address));
    }

    void advance(double realSeconds)
    {
        // The step is cut to a whole tick of the real clock. At scale 60, half a real second is 30
        // simulated seconds.
        real_ += std::chrono::duration_cast<SimClock::RealClock::duration>(std::chrono::duration<double>(realSeconds));
    }
    // 4.5 simulated seconds become 0.075 real ones.
    void advanceSimulated(double seconds) { advance(seconds / kTimeScale); }
    std::string signal(std::vector<std::string> words) { return board_.command(words).value_or("(none)"); }
    std::string control(std::vector<std::string> words) { return device_->control(words).value_or("(none)"); }

    Bytes serve(Bytes pdu) { return device_->serve(pdu, false).value_or(Bytes{}); }
    std::optional<std::vector<std::uint16_t>> read(Space space, std::uint16_t address, std::uint16_t count)
    {
        // Input registers are read with function 4; any other space falls back to function 3.
        std::uint8_t fn = space == Space::Input ? 4 : 3;
        Bytes a = serve({fn, std::uint8_t(address >> 8), std::uint8_t(address), 0, std::uint8_t(count)});
        // An exception answer has 2 bytes, so for a count of 1 or more it never has the expected
        // size.
        if (a.size() != 2u + 2u * count)
            return std::nullopt;
        std::vector<std::uint16_t> regs;
        for (std::size_t i = 0; i < count; ++i)
            regs.push_back(std::uint16_t(a[2 + 2 * i] << 8 | a[3 + 2 * i]));
        return regs;
    }
    std::uint16_t reg(Space space, std::uint16_t address) { return read(space, address, 1).value().at(0); }
    std::uint32_t u32(Space space, std::uint16_t address)
    {
        auto r = read(space, address, 2).value();
        return std::uint32_t(r[0]) << 16 | r[1];
    }
    float f32(Space space, std::uint16_t address) { return std::bit_cast<float>(u32(space, address)); }
    // A write answered normally; else the exception answer.
    Bytes write(std::uint16_t address, std::vector<std::uint16_t> regs)
    {
        Bytes pdu{16, std::uint8_t(address >> 8), std::uint8_t(address), 0, std::uint8_t(regs.size()), std::uint8_t(2 * regs.size())};
        for (std::uint16_t r : regs) {
            pdu.push_back(std::uint8_t(r >> 8));
            pdu.push_back(std::uint8_t(r));
        }
        return serve(pdu);
    }
    void writeFloat(std::uint16_t address, float value)
    {
        auto raw = std::bit_cast<std::uint32_t>(value);
        // EXPECT lets the test run on after a refused write, and 5 bytes is the normal answer of
        // function 16.
        EXPECT_EQ(write(address, {std::uint16_t(raw >> 16), std::uint16_t(raw)}).size(), 5u) << "write of " << address;
    }
    std::string firmware()
    {
        Bytes a = serve({17});
        return a.size() < 2 ? std::string() : std::string(a.begin() + 2, a.end());
    }

    DeviceType& device() { return *device_; }

private:
    // Attaching comes before the directives, so the device has its clock and board when it is
    // configured. A refused directive throws with its line number.
    void setUp(Device& device, const DeviceSpec& spec)
    {
        std::string ref = "nor:" + std::to_string(spec.address);
        device.attach({&clock_, &board_, ref});
        board_.bindDevice(ref, &device);
        for (const Directive& d : spec.directives) {
            std::string error;
            if (!device.configure(d, error))
                throw BenchError(d.lineNo, error);
        }
    }

    // Declared in order of use: the clock reads real_, the board refers to the clock, and the
    // devices, holding pointers to both, come last and so are destroyed first. The clock's
    // function captures this, so a bench must not be moved.
    SimClock::RealClock::time_point real_{};
    static constexpr double kTimeScale = 60;
    SimClock clock_{kTimeScale, [this] { return real_; }};
    SignalBoard board_{clock_};
    std::unique_ptr<DeviceType> device_;
    std::vector<std::unique_ptr<Device>> others_;
};

} // namespace brenmo::sim::testing
