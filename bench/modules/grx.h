#pragma once
// TGRX, the driver of the bench's resistance module: two channels, each of which connects one
// of twelve reference resistors (Pt100, Pt500, Pt1000 at -50, 30, 70 or 130 °C) to the device
// under test. The module keeps the measured ("exact") resistance of every resistor of every
// channel; the driver reads it back and turns it into the temperature the device should show.
// Channel index 0 means both channels, 1 and 2 one channel.
//
// Requests return at once; answers arrive on the main thread through ProcessAnswer. An
// imitation completes (OnImitate) only when the resistor was selected and its resistance
// read; anything else ends in OnFailure.
//
// Holding registers: 3 and 4 select the resistor of channel 2 and 1 (the point code k), floats
// at 0xC000 + 2k (channel 1) and 0xC01E + 2k (channel 2) hold the stored resistances.

#include "bench/modules/module_driver.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace brenmo::zeb {

// Sensor codes: 1 Pt100, 2 Pt500, 4 Pt1000 (0 nominally 50 Ω, 3 nothing). Point codes: 0 30 °C,
// 1 70 °C, 2 130 °C, 4 -50 °C (3 nothing). W100 codes: 0, 2, 3 are 1.391; 1, 4, 5 are 1.385.
inline constexpr int kGRXSensorCodes = 5;
inline constexpr int kGRXPointCodes = 5;

// The module's number of the reference resistor of SENSOR at POINT; pairs without a resistor
// give 0.
int GRXPointCode(int sensor, int point);
// The sensor and point of reference resistor CODE; nothing outside 0..11.
std::optional<std::pair<int, int>> GRXDecodePointCode(int code);
// The resistance (Ω) a resistor of SENSOR at POINT has by IEC 60751 (W100 1.385); nothing for a
// pair without a resistor.
std::optional<double> GRXNominalResistance(int sensor, int point);

class TGRX : public TModuleDriver {
    Q_OBJECT
public:
    static constexpr int kIndexes = 3;
    static constexpr int kSlots = 8;

    explicit TGRX(QObject* owner = nullptr);
    ~TGRX() override;

    void ProcessAnswer(int qid, const Variant& value, int result) override;
    void RequestQID() override;

    int GetQIDArray(int index, int slot) const;
    void SetQIDArray(int index, int slot, int qid);

    // Index 0 stores the code for all three indexes. No module traffic.
    void SetSensor(int index, int value);
    int GetSensor(int index) const;
    void SetTemperaturePoint(int index, int value);
    int GetTemperaturePoint(int index) const;
    void SetW100(int index, int value);
    int GetW100(int index) const;
    // The reference resistor of the channel's sensor and point; -1 for an index above 2.
    int GetPointCode(int index) const;

    // The temperature of the channel's resistance, computed anew. Raises for a sensor without
    // a nominal resistance.
    double GetTemperature(int index);
    double GetResistor(int index) const;
    void SetResistor(int index, double value);

    int GetSelectRegAddress(int index) const;
    // The stored-resistance register of the channel's sensor and point (0 for index 0).
    int GetResistorRegAddress(int index) const;

    void Imitate(int index);
    void ReadResistor(int index);
    void WriteResistor(int index);
    void ReadStatus();

signals:
    void OnReadStatus();
    void OnImitate(int channel);
    void OnReadResistor(int channel);
    void OnWriteResistor(int channel);

private:
    struct TImitation {
        int expected = 0;
        int received = 0;
        int failedResult = 0;
    };

    void checkIndex(int index, const char* method) const;
    // Manager, address and slot checks of a request; returns the manager with the module's
    // address set.
    TModBusManager& prepareRequest(const char* method, int qid);
    void calculateTemperature(int index);
    void imitationAnswered(int index, int readChannel, const Variant& value, int result);
    void resistorReadAnswered(int channel, const Variant& value, int result);
    void statusAnswered(const Variant& value, int result);
    void dispatch(int qid, const Variant& value, int result);

    std::array<std::array<int, kSlots>, kIndexes> qid_{};
    std::array<int, kIndexes> sensor_{};
    std::array<int, kIndexes> point_{};
    std::array<int, kIndexes> w100_{};
    std::array<double, kIndexes> t_{};
    std::array<double, kIndexes> r_{};
    std::array<TImitation, kIndexes> imitation_{};
};

} // namespace brenmo::zeb
