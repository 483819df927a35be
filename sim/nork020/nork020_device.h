#pragma once
// The 020 heat calculator (types 1 and 7) as a device under test. Each point measures what its
// inputs are wired to, as the device does:
//   resistance (rtdN) -> the input's error -> type 7: tAdd + tMul x R (Ohm registers)
//     -> temperature by the sensor type byte (type 1: + the 0.01 °C correction byte);
//   current (pN) -> type 7: pAdd + pMul x I (A registers) -> pressure by the pressure type
//     word (type 1: x (1 + the 0.1 % correction byte));
//   pulses (vN) -> volume = pulses / pulse weight (pulses per m³); a point that also measures
//     temperature keeps mass instead, in tonnes at its water's density, as the bench expects of
//     a heat check;
// and each heat value adds mass x (enthalpy of supply - enthalpy of return) in GJ, the
// channels named by its heat system's bytes (channel 0: the cold water), water properties by
// IAPWS-IF97. Only enabled inputs are measured; an enabled input that is unwired or out of its
// range sets its failure bit. Writing the accumulators (as "Сброс" does) sets them.
//
// The device measures when it is asked: every request (and control command) first runs a
// measuring cycle at the simulator's present time, so readings are always current and an idle
// device costs nothing. Its clock counts local wall-clock seconds since 1970 (no time zone) at
// the simulator's time scale.
//
// Bench file: device ADDRESS nork020 [type=1|7] [serial=N] [name=TEXT], type 7 by default; the
// firmware name tells the bench program the type ("62.10" type 1, "62.10.04" type 7).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/board_clock.h"
#include "sim/measuring_device.h"
#include "sim/nork020/nork020_map.h"
#include "sim/signals/pulse_tally.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class Nork020Device : public MeasuringDevice {
public:
    explicit Nork020Device(int address) : MeasuringDevice(address) {}

    static std::vector<PortGroup> inputs();

    int type() const { return type_; }

    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    // A board built on the 020m (type 7) with some registers elsewhere.
    Nork020Device(int address, const nork020::CorrectionLayout& layout) : MeasuringDevice(address), layout_(layout) {}

    // The firmware text answered when the bench file names none.
    virtual std::string defaultName() const;
    // Builds the map once; the first request, directive or command does it.
    void buildMap() override;
    bool built() const { return built_; }
    void setLayout(const nork020::CorrectionLayout& layout) { layout_ = layout; }

private:
    // A point's water as the heat and mass computations take it: measured where the input is
    // on and sound, else the contract values.
    struct Water {
        double celsius = 0;
        double mpa = 0;
    };
    struct PointCycle {
        std::optional<double> temperature;
        std::optional<double> pressure;
        double volume = 0; // m³ counted in this cycle
        Water water;
    };

    void measure() override;
    PointCycle measurePoint(int point);
    std::optional<double> measureTemperature(int point);
    std::optional<double> measurePressure(int point);
    double countVolume(int point, bool on, std::uint8_t& failed);
    void addHeat(const std::array<PointCycle, 6>& cycle);
    // Takes the accumulators and the clock from registers a client (or the bench) has set.
    void takeWrites(std::uint32_t start, std::uint32_t count) override;

    std::uint8_t byteAt(std::uint16_t address) const;
    float floatAt(Space space, std::uint16_t address) const;
    void setFloat(Space space, std::uint16_t address, double value);
    std::uint32_t u32At(std::uint16_t address) const;
    void setU32(std::uint16_t address, std::uint32_t value);
    void setSplit(std::uint16_t whole, std::uint16_t fraction, double value);

    nork020::CorrectionLayout layout_ = nork020::k020mLayout;
    int type_ = 7;
    bool built_ = false;
    std::array<double, 6> flow_{};  // m³, or t where the point measures temperature
    std::array<double, 6> heat_{};  // GJ
    std::array<PulseTally, 6> pulseTallies_;
    BoardClock clock_;
};

} // namespace brenmo::sim
