// The engine's fixed tables and its [Times] values.

#include "bench/procedures/poverka_tables.h"
#include "bench/procedures/poverka_times.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;

namespace {

// An empty text means that FN raised nothing, so each expected message also proves that the call
// failed.
std::string errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

using Pairs = std::vector<std::pair<int, int>>;

} // namespace

TEST(PoverkaTables, DeviceSelectionByType)
{
    struct Case {
        std::uint8_t type;
        TModelSlot model;
        const char* name;
        std::uint8_t family;
        int lastChannel;
        Pairs pairs;
    };
    // Several types may share a model yet differ in name, as 5 and 6 do. Type 0 has no channel 3,
    // so its pairs jump from 2 to 4. With three channels the last one is paired with itself, {3,
    // 3}.
    const Case cases[] = {
        {0, TModelSlot::Nork10M, "НОРК-010м", 255, 5, {{1, 2}, {4, 5}}},
        {1, TModelSlot::Nork20, "НОРК-020", 1, 6, {{1, 2}, {3, 4}, {5, 6}}},
        {7, TModelSlot::Nork20, "НОРК-020", 1, 6, {{1, 2}, {3, 4}, {5, 6}}},
        {2, TModelSlot::Nork30, "НОРК-03x", 0, 3, {{1, 2}, {3, 3}}},
        {3, TModelSlot::Nork30, "НОРК-03x", 0, 3, {{1, 2}, {3, 3}}},
        {4, TModelSlot::Nork22Primary, "НОРК-022 (измеритель)", 1, 6, {{1, 2}, {3, 4}, {5, 6}}},
        {5, TModelSlot::Nork22Secondary, "НОРК-022", 1, 6, {{1, 2}, {3, 4}, {5, 6}}},
        {6, TModelSlot::Nork22Secondary, "НОРК-023/027", 1, 6, {{1, 2}, {3, 4}, {5, 6}}},
        {9, TModelSlot::Lum, "ЛУМ", 2, 2, {{1, 2}}},
        {10, TModelSlot::Nork24Primary, "НОРК-024 (измеритель)", 1, 6, {{1, 2}, {3, 4}, {5, 6}}},
        {11, TModelSlot::Nork24Secondary, "НОРК-024", 1, 6, {{1, 2}, {3, 4}, {5, 6}}},
        {12, TModelSlot::Zt, "ЗТ модуль", 3, 3, {{1, 2}, {3, 3}}},
    };
    for (const Case& c : cases) {
        const TDeviceChoice choice = DeviceChoice(c.type);
        EXPECT_EQ(choice.model, c.model) << int(c.type);
        EXPECT_EQ(choice.name.toStdString(), c.name) << int(c.type);
        EXPECT_EQ(DeviceFamily(c.type), c.family) << int(c.type);
        EXPECT_EQ(LastChannelOf(c.type), c.lastChannel) << int(c.type);
        EXPECT_EQ(ChannelPairs(c.type), c.pairs) << int(c.type);
    }
    // 8 is a gap inside the table, 13 lies just past its end and 200 far beyond it.
    for (std::uint8_t type : {std::uint8_t(8), std::uint8_t(13), std::uint8_t(200)}) {
        EXPECT_EQ(errorOf([&] { DeviceChoice(type); }), "FVersionID - ?") << int(type);
        EXPECT_EQ(errorOf([&] { LastChannelOf(type); }), "FVersionID - ?") << int(type);
        // Unlike the two calls above, the family and the pairs fall back to a value without an
        // error. Type 0 has family 255 as well, so 255 alone does not mark an unknown type.
        EXPECT_EQ(DeviceFamily(type), 255) << int(type);
        EXPECT_EQ(ChannelPairs(type), (Pairs{{1, 2}})) << int(type);
    }
}

TEST(PoverkaTables, ModuleChannelsContractPressuresAndTheSkippedChannel)
{
    struct Case {
        std::uint8_t type;
        std::array<int, 8> moduleChannel;   // channels 0..7
        std::array<double, 8> pressure;     // group A at point 0 (0.25), group B at point 2 (0.9)
    };
    // Normally odd channels use module channel 1 and pressure group A, even ones module channel 2
    // and group B. Type 0 starts the count again at channel 4, with 0 for channel 3. Channels 0
    // and 7 lie outside and give 0 for both.
    const Case cases[] = {
        {0, {0, 1, 2, 0, 1, 2, 0, 0}, {0, 0.25, 0.9, 0.25, 0.25, 0.9, 0.9, 0}},
        {1, {0, 1, 2, 1, 2, 1, 2, 0}, {0, 0.25, 0.9, 0.25, 0.9, 0.25, 0.9, 0}},
        {3, {0, 1, 2, 1, 2, 1, 2, 0}, {0, 0.25, 0.9, 0.25, 0.9, 0.25, 0.9, 0}},
    };
    for (const Case& c : cases)
        for (int channel = 0; channel <= 7; ++channel) {
            EXPECT_EQ(ModuleChannelOf(c.type, channel), c.moduleChannel[std::size_t(channel)])
                << int(c.type) << " " << channel;
            // Compared as floats, because 0.9 held in a float and in a double are not the same
            // number.
            EXPECT_FLOAT_EQ(float(ContractPressure(c.type, channel, 0, 2)), float(c.pressure[std::size_t(channel)]))
                << int(c.type) << " " << channel;
        }
    for (int channel = 1; channel <= 6; ++channel) {
        // Only type 0 skips channel 3, in keeping with its pairs and its module channels.
        EXPECT_EQ(SkipsChannel(0, channel), channel == 3);
        EXPECT_FALSE(SkipsChannel(1, channel));
    }
}

TEST(PoverkaTimes, KeysDefaultsAndTheReadingsCap)
{
    testing_support::ensureApp();
    testing_support::IniSandbox sandbox;
    TBenchIni ini = sandbox.ini();

    TPoverkaTimes times;
    // The sandbox holds none of these keys yet, so Load() fills in the defaults and Save() writes
    // them out under their full names.
    times.Load(ini, QStringLiteral("НОРК-020"));
    times.Save(ini, QStringLiteral("НОРК-020"));
    struct Key {
        const char* suffix;
        int value;
    };
    // The suffixes are matched to the letter, down to the leading space and the missing one before
    // the first bracket. A key spelled otherwise would no longer find the values already stored.
    const Key defaults[] = {
        {" период измерения(давление)", 10}, {" время установки (давление)", 30},
        {" период измерения (температура)", 10}, {" время установки (температура)", 30},
        {" кол-во измерений (температура)", 3}, {" период измерения (тепло)", 90},
        {" время установки (Kr)", 3}, {" Kr", 255},
        {" время установки (Ki)", 3}, {" Ki", 255},
    };
    // -1 is none of the defaults, so a key that Save() did not write shows up as a mismatch.
    for (const Key& k : defaults)
        EXPECT_EQ(ini.ReadInteger("Times", QStringLiteral("НОРК-020") + QString::fromUtf8(k.suffix), -1), k.value)
            << k.suffix;

    // Each device keeps its own values; a key the device lacks gets the default, not the
    // value of the device read before it.
    ini.WriteInteger("Times", QStringLiteral("ЛУМ кол-во измерений (температура)"), 50);
    ini.WriteInteger("Times", QStringLiteral("НОРК-020 Kr"), 17);
    times.Load(ini, QStringLiteral("НОРК-020"));
    EXPECT_EQ(times.kr, 17);
    // The same object is loaded again on purpose, while it still holds the 17 of the device
    // before.
    times.Load(ini, QStringLiteral("ЛУМ"));
    // The stored 50 is cut to 20, the highest sample number the results accept.
    EXPECT_EQ(times.temperatureReadings, 20);
    EXPECT_EQ(times.kr, 255);
}
