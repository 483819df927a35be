#include "server/modbus/modbus_codec.h"

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "modbus_test_util.h"
#include "server/modbus/archive_time.h"

using namespace brenmo;
using namespace brenmo::srv;
using namespace brenmo::srv::test;

namespace {

Bytes Build(const TModbusRequest& t)
{
    Bytes frame(kModbusFrameRoom + 7, 0xEE);
    TModbusCodec codec;
    const int len = codec.BuildRequest(frame.data(), t);
    if (len < 0)
        return {};
    frame.resize(static_cast<size_t>(len));
    return frame;
}

TModbusSettings Settings(uint8_t mode, bool adjustToWord = true, bool optimal = true, uint8_t address = 1)
{
    TModbusSettings s = DefaultSettings(mode);
    s.AdjustToWord = adjustToWord;
    s.OptimalUseFunction = optimal;
    s.Address = address;
    return s;
}

Bytes Swapped(Bytes frame)
{
    std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);
    return frame;
}

Variant U2(uint16_t v) { return Variant::ui2(v); }
Variant B(bool v) { return Variant::boolean(v); }

const double kMay6 = EncodeDateTime({2024, 5, 6, 7, 8, 9, 0});

} // namespace

TEST(ModbusChecksums, KnownValues)
{
    const Bytes digits = Text("123456789");
    EXPECT_EQ(CalcCRC16(digits.data(), 9), 0x4B37);
    const Bytes req = Hex("01 03 00 00 00 01");
    const uint16_t crc = CalcCRC16(req.data(), 6);
    EXPECT_EQ(crc & 0xFF, 0x84);
    EXPECT_EQ(crc >> 8, 0x0A);
    // Every byte value through the table agrees with the bit-by-bit computation.
    Bytes all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<uint8_t>(i * 7 + 3));
    EXPECT_EQ(CalcCRC16(all.data(), 256), BitwiseCrc16(all));

    EXPECT_EQ(CalcLRC("010300000001", 12), 0xFB);
    EXPECT_EQ(HexPairToByte("A5"), 0xA5);
    EXPECT_EQ(HexPairToByte("a5"), -1);
    EXPECT_EQ(HexPairToByte("G0"), -1);
}

// Request frames: the protocol bytes of each kind, checked in RTU (with CRC) and in ASCII
// (with LRC and line end).
TEST(ModbusFrames, RequestTable)
{
    struct Case {
        const char* name;
        Variant taskArray;
        TModbusSettings settings;
        const char* pdu;
    };
    const Variant rec = Arr({I4(dtUnsignedDoubleWord), I4(dtUnsignedWord)});
    const TModbusSettings def = Settings(mbcRTU);
    const TModbusSettings noAdjust = Settings(mbcRTU, false);
    const TModbusSettings notOptimal = Settings(mbcRTU, true, false);
    const Case cases[] = {
        {"single from two registers", Arr({I4(2), I4(1), I4(0), I4(0), I4(dtSingle), I4(1)}), def, "01 03 0000 0002"},
        {"one word", Arr({I4(2), I4(1), I4(0), I4(0), I4(18), I4(1)}), def, "01 03 0000 0001"},
        {"five bytes, no adjust", Arr({I4(4), I4(1), I4(0), I4(0x10), I4(17), I4(5)}), noAdjust, "01 04 0010 0003"},
        {"five bytes in registers", Arr({I4(4), I4(1), I4(0), I4(0x10), I4(17), I4(5)}), def, "01 04 0010 0005"},
        {"word by function 6", Arr({I4(3), I4(1), I4(0), I4(0x20), U2(0x1234)}), def, "01 06 0020 1234"},
        {"byte alone by 16", Arr({I4(3), I4(1), I4(0), I4(0x20), Variant::ui1(0xAB)}), noAdjust,
         "01 10 0020 0001 02 AB 00"},
        {"byte in a register by 6", Arr({I4(3), I4(1), I4(0), I4(0x20), Variant::ui1(0xAB)}), def, "01 06 0020 00AB"},
        {"byte in a register by 16", Arr({I4(3), I4(1), I4(0), I4(0x20), Variant::ui1(0xAB)}), notOptimal,
         "01 10 0020 0001 02 00 AB"},
        {"record", Arr({I4(3), I4(1), I4(0), I4(0x20), Arr({Variant::i2(-2), I4(-1), Variant::r4(1.0f)})}), def,
         "01 10 0020 0005 0A FFFE FFFFFFFF 3F800000"},
        {"table", Arr({I4(3), I4(1), I4(0), I4(0), Arr({Arr({U2(1), U2(2)}), Arr({U2(3), U2(4)})})}), def,
         "01 10 0000 0004 08 0001 0002 0003 0004"},
        {"mixed bytes", Arr({I4(3), I4(1), I4(0), I4(0), Arr({Variant::i1(-1), Variant::ui1(2), Variant::ui1(3)})}),
         noAdjust, "01 10 0000 0002 04 FF 02 03 00"},
        {"unsigned double word", Arr({I4(3), I4(1), I4(0), I4(0), Variant::ui4(0xDEADBEEF)}), def,
         "01 10 0000 0002 04 DEADBEEF"},
        {"coils", Arr({I4(5), I4(1), I4(0), I4(0x13), I4(10)}), def, "01 01 0013 000A"},
        {"inputs", Arr({I4(7), I4(1), I4(0), I4(0xC4), I4(22)}), def, "01 02 00C4 0016"},
        {"coil on", Arr({I4(6), I4(1), I4(0), I4(0xAC), B(true)}), def, "01 05 00AC FF00"},
        {"coil off", Arr({I4(6), I4(1), I4(0), I4(0xAC), B(false)}), def, "01 05 00AC 0000"},
        {"first coil of one", Arr({I4(6), I4(1), I4(0), I4(0xAC), Arr({B(true)})}), def, "01 05 00AC FF00"},
        {"coil by 15", Arr({I4(6), I4(1), I4(0), I4(0xAC), B(true)}), notOptimal, "01 0F 00AC 0001 01 01"},
        {"ten coils", Arr({I4(6), I4(1), I4(0), I4(0x13), Arr({B(1), B(0), B(1), B(1), B(0), B(0), B(1), B(1), B(1),
                                                                B(0)})}),
         def, "01 0F 0013 000A 02 CD 01"},
        {"archive by time", Arr({I4(8), I4(1), I4(3), I4(2), I4(2024), I4(5), I4(6), I4(7), I4(8), I4(9), rec}), def,
         "01 41 0003 0002 01 09 08 07 06 05 E8"},
        {"archive by index", Arr({I4(9), I4(1), I4(3), I4(2), I4(0x0102), rec}), def, "01 41 0003 0002 00 0102"},
        {"archive by date", Arr({I4(12), I4(1), I4(3), I4(1), Variant::date(kMay6), rec, I4(2), I4(0)}), def,
         "01 41 0003 0001 01 09 08 07 06 05 18"},
        {"name", Arr({I4(1), I4(1)}), def, "01 11"},
        {"status", Arr({I4(10), I4(1), I4(0)}), def, "01 07"},
        {"diagnostics", Arr({I4(11), I4(1), Variant::ui1(0), Variant::ui1(0), U2(0xAAAA)}), def, "01 08 0000 AAAA"},
        {"raw bytes", Arr({I4(0), I4(1), I4(5), I4(0x41), I4(0), Variant::bytes({0xDE, 0xAD})}), def, "05 41 DEAD"},
        {"raw numbers", Arr({I4(0), I4(1), I4(5), I4(3), I4(0), Arr({U2(0x1FF), Variant::r8(2)})}), def, "05 03 FF02"},
        {"raw nothing", Arr({I4(0), I4(1), I4(5), I4(7), I4(0), Arr({})}), def, "05 07"},
        {"other address", Arr({I4(2), I4(1), I4(0), I4(0), I4(18), I4(1)}), Settings(mbcRTU, true, true, 247),
         "F7 03 0000 0001"},
    };
    for (const auto& c : cases) {
        TModbusSettings rtu = c.settings;
        const TModbusRequest t = MakeTask(c.taskArray, rtu);
        ASSERT_FALSE(t.Bad) << c.name;
        EXPECT_EQ(ToHex(Build(t)), ToHex(WithCrc(Hex(c.pdu)))) << c.name;

        TModbusSettings ascii = c.settings;
        ascii.Mode = mbcASCII;
        EXPECT_EQ(ToHex(Build(MakeTask(c.taskArray, ascii))), ToHex(AsciiFrame(Hex(c.pdu)))) << c.name;
    }
}

TEST(ModbusFrames, KnownFramesLiterally)
{
    const Variant read = Arr({I4(2), I4(1), I4(0), I4(0), I4(18), I4(1)});
    EXPECT_EQ(ToHex(Build(MakeTask(read))), "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(Build(MakeTask(read, DefaultSettings(mbcASCII))), Text(":010300000001FB\r\n"));
    const Variant single = Arr({I4(2), I4(1), I4(0), I4(0), I4(dtSingle), I4(1)});
    EXPECT_EQ(ToHex(Build(MakeTask(single))), "01 03 00 00 00 02 C4 0B");
}

TEST(ModbusFrames, LongRequestsAreNotFramed)
{
    // A frame body stays below 600 positions: 598 raw data bytes in RTU, 297 in ASCII (two
    // characters a byte after the colon).
    auto raw = [](size_t n) { return Arr({I4(0), I4(1), I4(1), I4(0x41), I4(0), Variant::bytes(Bytes(n, 0x11))}); };
    EXPECT_EQ(Build(MakeTask(raw(598))).size(), 602u);
    EXPECT_TRUE(Build(MakeTask(raw(599))).empty());
    EXPECT_EQ(Build(MakeTask(raw(297), DefaultSettings(mbcASCII))).size(), 1u + 2 * 299 + 4);
    EXPECT_TRUE(Build(MakeTask(raw(298), DefaultSettings(mbcASCII))).empty());
    // The largest register write fits in both modes.
    std::vector<Variant> words(127, Variant::ui2(0x5555));
    const Variant write = Arr({I4(3), I4(1), I4(0), I4(0), Variant::array(words)});
    EXPECT_EQ(Build(MakeTask(write)).size(), 7u + 254 + 2);
    EXPECT_EQ(Build(MakeTask(write, DefaultSettings(mbcASCII))).size(), 1u + 2 * (7 + 254) + 4);
}

TEST(ModbusFrames, CharacterFormat)
{
    struct Case {
        bool tenBits;
        uint8_t mode;
        uint8_t parity;
        uint8_t options;
    };
    const Case cases[] = {
        {true, mbcRTU, 0, 0x03},  {true, mbcRTU, 1, 0x03},  {true, mbcRTU, 2, 0x03},  {true, mbcASCII, 2, 0x02},
        {false, mbcRTU, 0, 0x43}, {false, mbcRTU, 1, 0x07}, {false, mbcRTU, 2, 0x0B}, {false, mbcRTU, 9, 0x0B},
        {false, mbcASCII, 0, 0x42}, {false, mbcASCII, 1, 0x06},
    };
    EXPECT_TRUE(TenBitsForAll()); // the default
    for (const auto& c : cases) {
        SetTenBitsForAll(c.tenBits);
        TModbusRequest t;
        t.Mode = c.mode;
        t.LineParity = c.parity;
        EXPECT_EQ(TModbusCodec::PacketOptions(t), c.options)
            << c.tenBits << " mode " << int(c.mode) << " parity " << int(c.parity);
    }
    SetTenBitsForAll(true);
}

// Every answer check in its order, with the result and the value the client receives.
TEST(ModbusAnswers, CheckTable)
{
    struct Case {
        const char* name;
        Variant taskArray;
        TModbusSettings settings;
        Bytes answer;
        int32_t result;
        std::optional<Variant> value = std::nullopt;
    };
    const TModbusSettings rtu = Settings(mbcRTU);
    const TModbusSettings rtuBytes = Settings(mbcRTU, false);
    const TModbusSettings asc = Settings(mbcASCII);
    const Variant words1 = Arr({I4(2), I4(9), I4(0), I4(0), I4(18), I4(1)});
    const Variant single1 = Arr({I4(2), I4(9), I4(0), I4(0), I4(dtSingle), I4(1)});
    const Variant single2 = Arr({I4(2), I4(9), I4(0), I4(0), I4(dtSingle), I4(2)});
    const Variant allTypes = Arr({I4(16), I4(17), I4(2), I4(18), I4(3), I4(19), I4(4)});
    const Variant wordRec = Arr({I4(18), I4(18)});
    const Variant write6 = Arr({I4(3), I4(9), I4(0), I4(0x20), U2(0x1234)});
    const Variant write16 = Arr({I4(3), I4(9), I4(0), I4(0x20), Variant::r4(1.0f)});
    const Variant coil5 = Arr({I4(6), I4(9), I4(0), I4(0xAC), B(true)});
    const Variant coils15 = Arr({I4(6), I4(9), I4(0), I4(0x13), Arr({B(1), B(0), B(1)})});
    const Variant read10 = Arr({I4(5), I4(9), I4(0), I4(0x13), I4(10)});
    const Variant archRec = Arr({I4(9), I4(9), I4(1), I4(2), I4(0), Arr({I4(19), I4(18)})});
    const Variant raw = Arr({I4(0), I4(9), I4(5), I4(0x41), I4(0), Variant::bytes({})});
    auto rec = [](std::vector<Variant> v) { return Variant::array(std::move(v)); };

    std::vector<Case> cases = {
        {"single 1.0", single1, rtu, WithCrc(Hex("01 03 04 3F800000")), mbcOK, Variant::r4(1.0f)},
        {"nothing back", words1, rtu, {}, mbcNoAnswer},
        {"three bytes", words1, rtu, Hex("01 03 02"), mbcNoAnswer},
        {"bad CRC", words1, rtu, Hex("01 03 02 0001 0000"), mbcCheckSumError},
        {"CRC bytes swapped", words1, rtu, Swapped(WithCrc(Hex("01 03 02 0001"))), mbcCheckSumError},
        {"other address", words1, rtu, WithCrc(Hex("02 03 02 0001")), mbcWrongAddr},
        {"other function", words1, rtu, WithCrc(Hex("01 04 02 0001")), mbcWrongFunNumber},
        {"exception of another function", words1, rtu, WithCrc(Hex("01 84 02")), mbcWrongFunNumber},
        {"exception without code", words1, rtu, WithCrc(Hex("01 83")), mbcNotEnoughData},
        {"exception 0", words1, rtu, WithCrc(Hex("01 83 00")), mbcUnknownError},
        {"exception 9", words1, rtu, WithCrc(Hex("01 83 09")), mbcUnknownError},
        {"exception FF", words1, rtu, WithCrc(Hex("01 83 FF")), mbcUnknownError},
        {"one byte longer", single1, rtu, WithCrc(Hex("01 03 04 3F800000 00")), mbcNotEnoughData},
        {"byte count short", single1, rtu, WithCrc(Hex("01 03 02 3F80")), mbcNotEnoughData},
        {"byte count lies", single1, rtu, WithCrc(Hex("01 03 05 3F800000")), mbcNotEnoughData},
        {"no byte count", single1, rtu, WithCrc(Hex("01 03")), mbcNotEnoughData},
        {"infinity", single1, rtu, WithCrc(Hex("01 03 04 7F800000")), mbcWrongFloat},
        {"NaN", single1, rtu, WithCrc(Hex("01 03 04 FFC00000")), mbcWrongFloat},
        {"decoding stops at infinity", single2, rtu, WithCrc(Hex("01 03 08 3F800000 7F800000")), mbcWrongFloat},
        {"two singles", single2, rtu, WithCrc(Hex("01 03 08 3F800000 C0000000")), mbcOK,
         rec({Variant::r4(1.0f), Variant::r4(-2.0f)})},
        {"five bytes", Arr({I4(4), I4(9), I4(0), I4(0), I4(17), I4(5)}), rtuBytes,
         WithCrc(Hex("01 04 06 01 02 03 04 05 FF")), mbcOK,
         rec({Variant::ui1(1), Variant::ui1(2), Variant::ui1(3), Variant::ui1(4), Variant::ui1(5)})},
        {"every type in a record", Arr({I4(2), I4(9), I4(0), I4(0), allTypes, I4(1)}), rtu,
         WithCrc(Hex("01 03 14 00FF 00FF FFFE FFFE FFFFFFFE FFFFFFFE 40490FDB")), mbcOK,
         rec({Variant::i1(-1), Variant::ui1(255), Variant::i2(-2), Variant::ui2(65534), I4(-2),
              Variant::ui4(4294967294u), Variant::r4(3.14159274f)})},
        {"two records", Arr({I4(2), I4(9), I4(0), I4(0), wordRec, I4(2)}), rtu,
         WithCrc(Hex("01 03 08 0001 0002 0003 0004")), mbcOK, rec({rec({U2(1), U2(2)}), rec({U2(3), U2(4)})})},
        {"three words", Arr({I4(2), I4(9), I4(0), I4(0), I4(18), I4(3)}), rtu, WithCrc(Hex("01 03 06 0001 0002 0003")),
         mbcOK, rec({U2(1), U2(2), U2(3)})},
        {"signed double words", Arr({I4(4), I4(9), I4(0), I4(0), I4(3), I4(2)}), rtu,
         WithCrc(Hex("01 04 08 80000000 7FFFFFFF")), mbcOK, rec({I4(INT32_MIN), I4(INT32_MAX)})},
        {"word echo", write6, rtu, WithCrc(Hex("01 06 0020 1234")), mbcOK, Variant()},
        {"wrong word echo", write6, rtu, WithCrc(Hex("01 06 0020 1235")), mbcNotEnoughData},
        {"wrong register echo", write6, rtu, WithCrc(Hex("01 06 0021 1234")), mbcNotEnoughData},
        {"short write answer", write6, rtu, WithCrc(Hex("01 06 0020 12")), mbcNotEnoughData},
        {"multiple write echo", write16, rtu, WithCrc(Hex("01 10 0020 0002")), mbcOK, Variant()},
        {"wrong quantity echo", write16, rtu, WithCrc(Hex("01 10 0020 0003")), mbcNotEnoughData},
        {"coil echo", coil5, rtu, WithCrc(Hex("01 05 00AC FF00")), mbcOK, Variant()},
        {"wrong coil echo", coil5, rtu, WithCrc(Hex("01 05 00AC 0000")), mbcNotEnoughData},
        {"coils echo", coils15, rtu, WithCrc(Hex("01 0F 0013 0003")), mbcOK, Variant()},
        {"wrong coils echo", coils15, rtu, WithCrc(Hex("01 0F 0013 0004")), mbcNotEnoughData},
        {"ten coils", read10, rtu, WithCrc(Hex("01 01 02 CD 01")), mbcOK,
         rec({B(1), B(0), B(1), B(1), B(0), B(0), B(1), B(1), B(1), B(0)})},
        {"one coil", Arr({I4(5), I4(9), I4(0), I4(0), I4(1)}), rtu, WithCrc(Hex("01 01 01 01")), mbcOK, B(true)},
        {"one input", Arr({I4(7), I4(9), I4(0), I4(0), I4(1)}), rtu, WithCrc(Hex("01 02 01 FE")), mbcOK, B(false)},
        {"coils short", read10, rtu, WithCrc(Hex("01 01 01 CD")), mbcNotEnoughData},
        {"coils count lies", read10, rtu, WithCrc(Hex("01 01 02 CD")), mbcNotEnoughData},
        {"name", Arr({I4(1), I4(9)}), rtu, WithCrc(Hex("01 11 06 CDCECFCA2032")), mbcOK, Variant::str("НОПК 2")},
        {"name count lies", Arr({I4(1), I4(9)}), rtu, WithCrc(Hex("01 11 07 CDCECFCA2032")), mbcNotEnoughData},
        {"name without count", Arr({I4(1), I4(9)}), rtu, WithCrc(Hex("01 11")), mbcNotEnoughData},
        {"status", Arr({I4(10), I4(9), I4(0)}), rtu, WithCrc(Hex("01 07 6D")), mbcOK, Variant::ui1(0x6D)},
        {"status too long", Arr({I4(10), I4(9), I4(0)}), rtu, WithCrc(Hex("01 07 6D 00")), mbcNotEnoughData},
        {"diagnostics", Arr({I4(11), I4(9), I4(0), I4(0), U2(0xAAAA)}), rtu, WithCrc(Hex("01 08 0000 AAAA")), mbcOK,
         rec({U2(0), U2(0xAAAA)})},
        {"diagnostics short", Arr({I4(11), I4(9), I4(0), I4(0), U2(0xAAAA)}), rtu, WithCrc(Hex("01 08 0000 AA")),
         mbcNotEnoughData},
        {"raw", raw, rtu, WithCrc(Hex("05 41 01 02 03")), mbcOK, Variant::bytes({1, 2, 3})},
        {"raw empty", raw, rtu, WithCrc(Hex("05 41")), mbcOK, Variant::bytes({})},
        {"archive records", archRec, rtu, WithCrc(Hex("01 41 0C 00000001 0002 00000003 0004")), mbcOK,
         rec({rec({Variant::ui4(1), U2(2)}), rec({Variant::ui4(3), U2(4)})})},
        {"broadcast", Arr({I4(3), I4(9), I4(0), I4(0), U2(1)}), Settings(mbcRTU, true, true, 0), {}, mbcOK, Variant()},

        {"ASCII word", words1, asc, AsciiFrame(Hex("01 03 02 1234")), mbcOK, U2(0x1234)},
        {"ASCII nothing", words1, asc, {}, mbcNoAnswer},
        {"ASCII too short", words1, asc, Text(":0103\r\n"), mbcNotEnoughData},
        {"ASCII even length", words1, asc, Text(":0103020001F90\r\n"), mbcNotEnoughData},
        {"ASCII without colon", words1, asc, Text(";0103020001F9\r\n"), mbcNotEnoughData},
        {"ASCII without line end", words1, asc, Text(":0103020001F9\n\r"), mbcNotEnoughData},
        {"ASCII bad LRC", words1, asc, Text(":0103020001F8\r\n"), mbcCheckSumError},
        {"ASCII lower case", words1, asc, Text(":0103021a2bB5\r\n"), mbcNotEnoughData},
        {"ASCII no hex", words1, asc, Text(":01030200G1F9\r\n"), mbcNotEnoughData},
        {"ASCII other address", words1, asc, AsciiFrame(Hex("02 03 02 0001")), mbcWrongAddr},
        {"ASCII exception", words1, asc, AsciiFrame(Hex("01 83 02")), mbcIDA},
        {"ASCII address only", words1, asc, AsciiFrame(Hex("01")), mbcNotEnoughData},
        {"ASCII broadcast", Arr({I4(3), I4(9), I4(0), I4(0), U2(1)}), Settings(mbcASCII, true, true, 0), {}, mbcOK,
         Variant()},
    };
    const int32_t byException[] = {4, 11, 5, 6, 7, 8, 9, 10};
    for (int code = 1; code <= 8; ++code) {
        Bytes pdu = Hex("01 83");
        pdu.push_back(static_cast<uint8_t>(code));
        cases.push_back({"exception", words1, rtu, WithCrc(pdu), byException[code - 1]});
    }

    TModbusCodec codec;
    for (const auto& c : cases) {
        const TModbusRequest t = MakeTask(c.taskArray, c.settings);
        ASSERT_FALSE(t.Bad) << c.name;
        Variant answer;
        const int32_t result = codec.CheckAnswer(c.answer, t, 9, answer);
        EXPECT_EQ(result, c.result) << c.name;
        ASSERT_EQ(answer.type(), VarType::ArrayOfVariant) << c.name;
        const auto& a = answer.asArray().items;
        ASSERT_EQ(a.size(), 6u) << c.name;
        EXPECT_EQ(a[0], Variant::ui1(t.Kind)) << c.name;
        EXPECT_EQ(a[1], I4(9)) << c.name;
        EXPECT_EQ(a[2], Variant::ui1(t.Address)) << c.name;
        EXPECT_EQ(a[3], Variant::ui1(t.FunNumber)) << c.name;
        EXPECT_EQ(a[5], I4(c.result)) << c.name;
        if (c.result != mbcOK) {
            EXPECT_TRUE(a[4].isEmpty()) << c.name;
        } else if (c.value) {
            EXPECT_EQ(a[4], *c.value) << c.name << ": " << a[4].toText();
        }
    }
}

TEST(ModbusAnswers, ArchiveRecordMustLieInTheRequestedPeriod)
{
    // Records of [time stamp (seconds since 1970), value]; the time stamp is field 0.
    const Variant rec = Arr({I4(dtUnsignedDoubleWord), I4(dtUnsignedWord)});
    const double mayFirst = EncodeDateTime({2024, 5, 1});
    auto stamp = [](TDateTimeParts p) {
        return static_cast<uint32_t>(std::llround((EncodeDateTime(p) - 25569.0) * 86400.0));
    };
    auto answer = [](uint32_t seconds) {
        Bytes pdu = Hex("01 41 06");
        for (int i = 3; i >= 0; --i)
            pdu.push_back(static_cast<uint8_t>(seconds >> (8 * i)));
        pdu.push_back(0x00);
        pdu.push_back(0x2A);
        return WithCrc(pdu);
    };
    struct Case {
        const char* name;
        int periodKind;
        int timeField;
        int count;
        TDateTimeParts recordTime;
        int32_t result;
    };
    const Case cases[] = {
        {"monthly, any day of the month", 2, 0, 1, {2024, 5, 17, 12, 30}, mbcOK},
        {"monthly, previous month", 2, 0, 1, {2024, 4, 30, 23, 59}, mbcWrongArchiveTime},
        {"daily, same day", 1, 0, 1, {2024, 5, 1, 23, 59, 59}, mbcOK},
        {"daily, next day", 1, 0, 1, {2024, 5, 2}, mbcWrongArchiveTime},
        {"hourly, next hour", 0, 0, 1, {2024, 5, 1, 1}, mbcWrongArchiveTime},
        {"no time field", 2, -1, 1, {2023, 1, 1}, mbcOK},
        {"time field beyond the record", 2, 2, 1, {2023, 1, 1}, mbcOK},
    };
    TModbusCodec codec;
    for (const auto& c : cases) {
        const TModbusRequest t = MakeTask(Arr({I4(12), I4(9), I4(1), I4(c.count), Variant::date(mayFirst), rec,
                                            I4(c.periodKind), I4(c.timeField)}));
        ASSERT_FALSE(t.Bad) << c.name;
        Variant a;
        EXPECT_EQ(codec.CheckAnswer(answer(stamp(c.recordTime)), t, 9, a), c.result) << c.name;
    }
}

TEST(ModbusAnswers, ArchiveStampOutsideTheCalendarIsAWrongTime)
{
    // Records of [time stamp as a single (seconds since 1970), value]: a device may send any
    // float, also one beyond every count of seconds or every year.
    const Variant rec = Arr({I4(dtSingle), I4(dtUnsignedWord)});
    auto answer = [](uint32_t floatBits) {
        Bytes pdu = Hex("01 41 06");
        for (int i = 3; i >= 0; --i)
            pdu.push_back(static_cast<uint8_t>(floatBits >> (8 * i)));
        pdu.push_back(0x00);
        pdu.push_back(0x2A);
        return WithCrc(pdu);
    };
    const struct {
        const char* name;
        uint32_t stamp; // bits of the single
        int32_t result;
    } cases[] = {
        {"2024-05-01 00:00, the requested day", 0x4ECC630C, mbcOK}, // 1714521600 s
        {"-2^63 s, the least count of seconds", 0xDF000000, mbcWrongArchiveTime},
        {"-3.7e19 s, beyond every count", 0xDFFE0202, mbcWrongArchiveTime},
        {"1e18 s, beyond the year 9999", 0x5D5E0B6B, mbcWrongArchiveTime},
        {"the greatest single", 0x7F7FFFFF, mbcWrongArchiveTime},
    };
    const Variant mayFirst = Variant::date(EncodeDateTime({2024, 5, 1}));
    const TModbusRequest t = MakeTask(Arr({I4(12), I4(9), I4(1), I4(1), mayFirst, rec, I4(1), I4(0)}));
    ASSERT_FALSE(t.Bad);
    TModbusCodec codec;
    for (const auto& c : cases) {
        Variant a;
        EXPECT_EQ(codec.CheckAnswer(answer(c.stamp), t, 9, a), c.result) << c.name;
    }

    // The answer the Modbus answer fuzz target found (its corpus keeps it), with the request the
    // target made of that input: the record's single decodes to a time far outside the calendar.
    const Variant fuzzRecord = Arr({I4(dtSingle), I4(dtUnsignedByte), I4(dtUnsignedWord)});
    const Variant fuzzTask = Arr({I4(12), I4(1), I4(0), I4(1), Variant::date(45000.5), fuzzRecord, I4(1), I4(0)});
    const TModbusRequest found = MakeTask(fuzzTask, Settings(0, true, false));
    ASSERT_FALSE(found.Bad);
    Variant a;
    EXPECT_EQ(codec.CheckAnswer(WithCrc(Hex("01 41 08 DFFE0202 02FE 0141")), found, 1, a), mbcWrongArchiveTime);
}

TEST(ModbusAnswers, ValueThatCannotBeConvertedGives14)
{
    TModbusRequest t = MakeTask(Arr({I4(2), I4(9), I4(0), I4(0), I4(18), I4(1)}));
    t.DataType = Variant::str("word"); // no type code; a queued task never has it, decoding must not trust it
    Variant v;
    int pos = 3;
    const Bytes pdu = Hex("01 03 02 0001");
    EXPECT_EQ(DecodeRegisterValue(pdu.data(), 5, pos, true, t.DataType, v), mbcUnknownError);
    Variant a;
    TModbusCodec codec;
    EXPECT_EQ(codec.CheckAnswer(WithCrc(pdu), t, 9, a), mbcUnknownError);
    // Too few bytes for the type: no read beyond the answer.
    pos = 3;
    EXPECT_EQ(DecodeRegisterValue(pdu.data(), 5, pos, true, I4(dtSingle), v), mbcUnknownError);
}
