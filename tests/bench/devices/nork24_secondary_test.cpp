// The 024 calculator board: its map against the documented one, the sensor and current-range
// codes kept in the caches, the pulse weight in m³/pulse, the channel checks of its accessors,
// and the command transactions with their events.

#include "bench/devices/nork24_secondary.h"
#include "tests/bench/devices/map_listing.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace brenmo::zeb;
using namespace testing_support;
using brenmo::Variant;

namespace {

// clang-format off
const std::vector<MapRow> kRegisters = {
    {"режим работы", 1, 17, 0x44, 1, 0, 0, 1},
    {"Заводской номер прибора", 0, 19, 0x8022, 1, 0, 0, 1},
    {"Заводской номер первичного преобразователя", 0, 19, 0x8006, 1, 0, 0, 1},
    {"Системные часы", 0, 19, 0x8000, 1, 0, 0, 1},
    {"Интервал накопления", 0, 17, 0x400D, 1, 0, 8, 1},
    {"Команды ПИ все", 0, 17, 0x41, 1, 0, 32, 1},
    {"Ошибки ПИ", 1, 17, 0x16, 1, 0, 1, 1},
    {"Вход/выход в режим ПОВЕРКА", 0, 17, 0xC3, 1, 0, 1, 1},
    {"Инициализация по умолчанию", 0, 17, 0xC4, 1, 0, 1, 1},
    {"Сброс", 0, 17, 0xC4, 1, 0, 2, 1},
    {"Запуск измерения", 0, 17, 0xC4, 1, 0, 4, 1},
    {"Прекращение измерений", 0, 17, 0xC4, 1, 0, 0, 1},
    {"Отключить все датчики", 0, 18, 0x403B, 1, 0, 1, 1},
    {"Опорное сопротивление - %d, Ом", 0, 4, 0xC068, 6, 8, 500, 1},
    {"Программирование", 0, 17, 0x200, 1, 0, 1, 1},
    {"Состояние входов сопротивления %d", 1, 17, 0x17, 6, 1, 0, 1},
    {"Сопротивление (Ом) %d", 1, 4, 0xC012, 6, 2, 0, 1},
    {"Kr", 0, 17, 0x43, 1, 0, 0, 1},
    {"Канал %d -  квадратичный коэффициент", 0, 4, 0xC06A, 6, 8, 0, 1},
    {"Канал %d -  линейный коэффициент", 0, 4, 0xC06C, 6, 8, 0, 1},
    {"Канал %d - смещение", 0, 4, 0xC06E, 6, 8, 0, 1},
    {"Канал %d - тип датчика ПТ", 0, 17, 0xD9, 6, 3, 2, 1},
    {"Температура холодной воды, C", 0, 4, 0xC278, 1, 0, 1, 1},
    {"Договорная температура", 0, 4, 0xC27C, 6, 2, 0, 1},
    {"Канал %d - температура, С", 1, 4, 0xC048, 6, 2, 0, 1},
    {"Разрешение датчиков ПТ", 0, 18, 0x403D, 1, 0, 0, 1},
    {"Состояние токовых входов  %d", 1, 17, 0x1D, 6, 1, 0, 1},
    {"Ток (мА) %d", 1, 4, 0xC01E, 6, 2, 0, 1},
    {"Ki", 0, 17, 0x44, 1, 0, 0, 1},
    {"Канал %d -  квадратичный коэффициент", 0, 4, 0xC098, 6, 6, 0, 1},
    {"Канал %d -  линейный коэффициент", 0, 4, 0xC09A, 6, 6, 0, 1},
    {"Канал %d - смещение", 0, 4, 0xC09C, 6, 6, 0, 1},
    {"Канал %d - диапазон измеряемого тока", 0, 17, 0xC6, 6, 3, 3, 1},
    {"Канал %d - Pmax", 0, 17, 0xC7, 6, 3, 3, 1},
    {"Давление холодной воды, МПа", 0, 4, 0xC27A, 1, 0, 2000, 1},
    {"Договорное давление, МПа", 0, 4, 0xC288, 6, 2, 5000, 1},
    {"Канал %d - давление, МПа", 1, 4, 0xC03C, 6, 2, 0, 1},
    {"Разрешение датчиков ПД", 0, 18, 0x403E, 1, 0, 0, 1},
    {"Состояние импульсных входов %d", 1, 17, 0x24, 6, 1, 0, 1},
    {"Канал %d - вес импульса м3/имп", 0, 4, 0xC266, 6, 2, 100, 1},
    {"Канал %d - измеренный объем, м3", 1, 4, 0xC090, 6, 2, 0, 1},
    {"Разрешение датчиков ПР", 0, 18, 0x403C, 1, 0, 0, 1},
    {"Канал %d - тепло, ГДж", 1, 4, 0xC0A2, 6, 2, 0, 1},
    {"Единицы измерения тепла (ГДж)", 0, 17, 0x18C, 1, 0, 1, 1},
};

// These names occur twice in the register table, for temperature from 0xC06A and for pressure from
// 0xC098. A comparison by name therefore accepts either group in a transaction.
const std::string kQuad = "Канал %d -  квадратичный коэффициент";
const std::string kLin = "Канал %d -  линейный коэффициент";
const std::string kOff = "Канал %d - смещение";

// "Договорное давление, МПа" and "Договорная температура" carry no channel number in their names.
const std::vector<TransRow> kTransactions = {
    {"Читаем заводской номер прибора", 1, {"R Заводской номер прибора"}},
    {"", 1, {"W Программирование"}},
    {"Сброс", 1, {"W Сброс"}},
    {"Отключаем датчики РТД", 1, {"W Отключить все датчики"}},
    {"Отказы датчиков РТД", 6, {"R Состояние входов сопротивления %d", "R Состояние токовых входов  %d", "R Состояние импульсных входов %d"}},
    {"Запись Kr", 1, {"W Kr"}},
    {"Чтение Kr", 1, {"R Kr"}},
    {"Температура - считываем измеренные значения", 6, {"R Сопротивление (Ом) %d", "R Канал %d - температура, С"}},
    {"Температура - запись поправок для температуры", 6, {"W " + kLin, "W " + kOff, "W " + kQuad}},
    {"Температура - запуск поверки - канал %d", 6, {"W Канал %d - тип датчика ПТ", "W Разрешение датчиков ПТ"}},
    {"Давление - считываем измеренные значения в канале", 6, {"R Ток (мА) %d", "R Канал %d - давление, МПа"}},
    {"Калибровка давления", 6, {"W " + kLin, "W " + kOff, "W " + kQuad}},
    {"Запуск поверки давления", 6,
     {"W Канал %d - Pmax", "W Канал %d - диапазон измеряемого тока", "W Договорное давление, МПа", "W Разрешение датчиков ПД"}},
    {"Запись Ki", 1, {"W Ki"}},
    {"Чтение Ki", 1, {"R Ki"}},
    {"Расход - считываем измеренные значения в канале", 6, {"R Канал %d - измеренный объем, м3"}},
    {"Расход - запуск поверки - канал %d", 6,
     {"W Канал %d - вес импульса м3/имп", "W Договорное давление, МПа", "W Договорная температура", "W Разрешение датчиков ПР"}},
    {"Тепло - считываем измеренные значения", 6, {"R Канал %d - тепло, ГДж"}},
    {"Запуск поверки тепла", 1,
     {"W Температура холодной воды, C", "W Давление холодной воды, МПа", "W Единицы измерения тепла (ГДж)"}},
    {"время/серийный номер - запись", 1, {"W Заводской номер прибора", "W Системные часы"}},
    {"Общие параметры - запись", 1, {"W Заводской номер первичного преобразователя", "W *Опорное сопротивление - %d, Ом"}},
    {"Температурный вход %d - чтение параметров", 6, {"R " + kOff, "R " + kLin, "R " + kQuad}},
    {"Давление %d - чтение параметров", 6, {"R " + kLin, "R " + kOff, "R " + kQuad}},
    {"", 1, {"W Инициализация по умолчанию"}},
    {"", 1, {"W Команды ПИ все"}},
    {"", 1, {"R Ошибки ПИ"}},
    {"", 1, {"W Запуск измерения"}},
    {"", 1, {"W Прекращение измерений"}},
    {"Режим работы", 1, {"R режим работы"}},
    {"Режим работы", 1, {"W Вход/выход в режим ПОВЕРКА"}},
};
// clang-format on

class Nork24SecondaryTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        bind(*model, 2, 11);
    }

    // Reads the stored value without a request, so a test can see what a setter kept before
    // anything is sent.
    double value(TRegField field, int index = 1) const
    {
        return manager->Registers().GetValue(reg(field, index)).asDouble();
    }
    // Stores a real number whatever the type of the register is. The tests use it for byte codes
    // such as the sensor type as well as for measured values.
    void set(TRegField field, int index, double v) { manager->Registers().SetValue(reg(field, index), -1, Variant::r8(v)); }

    std::shared_ptr<TNORK24Secondary> model = std::make_shared<TNORK24Secondary>();
    WaitGuard guard;
};

} // namespace

TEST_F(Nork24SecondaryTest, MapFollowsTheDocumentedOrder)
{
    EXPECT_EQ(registersFrom(*manager, firstReg), expectedRegisters(kRegisters));
    // The names without a channel number stand for the copy's own register: check them by identifier.
    EXPECT_EQ(transactionsFrom(*manager, firstTrans), expectedTransactions(kTransactions));
    // Takes channel 4 rather than 1, since a transaction that pointed at the first register for
    // each channel would still look right on channel 1. Action 0 is the pulse weight; 1 and 2 are
    // the contract pressure and temperature.
    const TTransactionItem& start = manager->Transactions().Item(model->Trans(TTransField::StartVTr).Id(4));
    EXPECT_EQ(start.Actions[1].RegID, reg(TRegField::ContractPReg, 4));
    EXPECT_EQ(start.Actions[2].RegID, reg(TRegField::ContractTReg, 4));
}

TEST_F(Nork24SecondaryTest, SensorCodesDecodeAndEncodeThroughTheCaches)
{
    struct Case {
        int byte;
        int sensor;
        int w100;
    };
    // One byte carries both settings: (sensor - 1) * 2, plus 1 when W100 is 0. Sensor 2 with W100
    // 0 is 2 + 1 = 3.
    for (const Case c : {Case{0, 1, 1}, {1, 1, 0}, {2, 2, 1}, {3, 2, 0}}) {
        set(TRegField::SensorTypeReg, 2, c.byte);
        // Decoding also refreshes the cached pair that the setters below start from, so the last
        // row leaves sensor 2 and W100 0.
        EXPECT_EQ(model->GetSensor(2), c.sensor) << c.byte;
        EXPECT_EQ(model->GetW100(2), c.w100) << c.byte;
    }
    // A setter changes one half of the pair and takes the other from the cache. Sensor 1 with the
    // cached W100 0 gives 0 + 1 = 1, and setting W100 to 1 then gives 0.
    model->SetSensor(2, 1); // cached W100 0 from the last decode
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2), 1);
    model->SetW100(2, 1);
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2), 0);

    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 0); }), "НОРК-024 поддерживает только датчики Pt100/500(1.385/1.3910)");
    // 2 is the default from the register table, so the refused sensor has not reached the
    // register.
    EXPECT_EQ(value(TRegField::SensorTypeReg, 1), 2);
    set(TRegField::SensorTypeReg, 1, 4);
    // Codes run from 0 to 3. Anything above is reported when it is read, not turned into some
    // sensor.
    EXPECT_EQ(errorOf([&] { model->GetSensor(1); }), "TNORK24Secondary.GetSensorTypeAndRes - value");
    EXPECT_EQ(errorOf([&] { model->GetSensor(7); }), "TNORK24Secondary.GetSensor wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 5); }), "TNORK24Secondary.SetSensor - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetW100(1, 6); }), "TNORK24Secondary.SetW100 - wrong AIndex or AValue");
    EXPECT_EQ(errorOf([&] { model->GetW100(0); }), "TNORK24Secondary.GetW100 - wrong AIndex or AValue");
}

TEST_F(Nork24SecondaryTest, CurrentRangeAndUpperPressureCodes)
{
    struct Case {
        int byte;
        int min;
        int max;
    };
    // Only three pairs of lower and upper code exist: 1 and 1 is byte 1, 0 and 0 is byte 2, 0 and
    // 1 is byte 3. A lower code of 1 with an upper code of 0 has no byte.
    for (const Case c : {Case{1, 1, 1}, {2, 0, 0}, {3, 0, 1}}) {
        set(TRegField::PressureTypeReg, 2, c.byte);
        EXPECT_EQ(model->GetMinCur(2), c.min) << c.byte;
        EXPECT_EQ(model->GetMaxCur(2), c.max) << c.byte;
    }
    set(TRegField::PressureTypeReg, 2, 2); // 0-5 mA: upper code 0 cached
    // Called for its side effect: it loads the pair 0 and 0 from byte 2 into the caches, and the
    // next setter builds on that.
    model->GetMaxCur(2);
    // Lower code 1 with the cached upper code 0 is the pair without a byte, so the call fails and
    // the register keeps 2.
    EXPECT_EQ(errorOf([&] { model->SetMinCur(2, 1); }), "TNORK24Secondary.SetMinMaxCur");
    EXPECT_EQ(value(TRegField::PressureTypeReg, 2), 2);
    model->SetMaxCur(2, 1);
    EXPECT_EQ(value(TRegField::PressureTypeReg, 2), 1); // the cached lower code is 1 since the failed set
    // Lower 0 with the cached upper 1 is byte 3.
    model->SetMinCur(2, 0);
    EXPECT_EQ(value(TRegField::PressureTypeReg, 2), 3);
    set(TRegField::PressureTypeReg, 3, 0);
    // Byte 0 stands for no range. The message includes the code that was found.
    EXPECT_EQ(errorOf([&] { model->GetMaxCur(3); }), "TNORK24Secondary.GetMinMaxCur code 0");

    model->SetMaxPress(3, 6);
    // The register holds the pressure code plus one, and the getter takes the one off again: 6 is
    // stored as 7 and read back as 6.
    EXPECT_EQ(value(TRegField::PMaxReg, 3), 7);
    EXPECT_EQ(model->GetMaxPress(3), 6);
}

// The older engine starts a pressure channel with SetMaxCur, then SetMinCur: a fresh model must
// take each range in that order, the 0-5 mA one included.
TEST_F(Nork24SecondaryTest, AFreshModelTakesEveryCurrentRangeUpperCodeFirst)
{
    struct Case {
        int min;
        int max;
        int byte;
    };
    std::vector<std::shared_ptr<TNORK24Secondary>> fresh; // bound to the line until the test ends
    // These are the three pairs that have a byte. SetMaxCur(0) is the delicate step on a new
    // model: it works only if the lower code it starts from is not 1. In the last row the register
    // passes through 0 and 1, byte 3, before it reaches byte 1.
    for (const Case c : {Case{0, 0, 2}, {0, 1, 3}, {1, 1, 1}}) {
        // Adds the expected byte to a failure message, as the checks inside the loop do not say
        // which range they belong to.
        SCOPED_TRACE(c.byte);
        fresh.push_back(std::make_shared<TNORK24Secondary>());
        // The first argument becomes 4, 5 and 6, which keeps the new models apart from each other
        // and from the fixture's own model at 2. Binding must come before the setters, since they
        // store into registers.
        bind(*fresh.back(), 3 + int(fresh.size()), 11);
        fresh.back()->SetMaxCur(1, std::uint8_t(c.max));
        fresh.back()->SetMinCur(1, std::uint8_t(c.min));
        EXPECT_EQ(value(TRegField::PressureTypeReg, 1), c.byte);
    }
}

TEST_F(Nork24SecondaryTest, PulseWeightIsKeptInCubicMetresAndNeverZero)
{
    model->SetKp(1, 1);
    // The caller gives the weight in thousandths of a cubic metre. The setter divides by 1000, so
    // 1 is stored as 0.001, and the getter multiplies back.
    EXPECT_DOUBLE_EQ(value(TRegField::KpReg, 1), 0.001);
    EXPECT_DOUBLE_EQ(model->GetKp(1), 1);
    model->SetKp(2, 0.25);
    EXPECT_DOUBLE_EQ(model->GetKp(2), 0.25);

    // The value is checked before it is stored: after both refusals channel 1 still holds 0.001.
    EXPECT_EQ(errorOf([&] { model->SetKp(1, 0); }), "TNORK24Secondary.SetKp - zero or negative pulse weight");
    EXPECT_EQ(errorOf([&] { model->SetKp(1, -2); }), "TNORK24Secondary.SetKp - zero or negative pulse weight");
    EXPECT_DOUBLE_EQ(value(TRegField::KpReg, 1), 0.001);
    set(TRegField::KpReg, 3, 0);
    // A zero can still reach the register by another way than the setter, here directly, so the
    // getter checks for it too and raises an error instead of returning 0.
    EXPECT_EQ(errorOf([&] { model->GetKp(3); }), "TNORK24Secondary.GetKp - zero pulse weight");
    EXPECT_EQ(errorOf([&] { model->SetKp(7, 1); }), "TNOR.SetKp wrong AIndex");
}

TEST_F(Nork24SecondaryTest, ChannelAccessorsRefuseChannelsOutsideOneToSix)
{
    // The rows try both ends, 0 and 7. The text is compared in full, so each accessor has to name
    // itself in its message.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { model->SetMaxPress(7, 1); }, "TNORK24Secondary.SetMaxPress wrong AIndex"},
        {[&] { model->GetMaxPress(0); }, "TNORK24Secondary.GetMaxPress wrong AIndex"},
        {[&] { model->SetMaxCur(7, 1); }, "TNORK24Secondary.SetMaxCur wrong AIndex"},
        {[&] { model->SetMinCur(7, 1); }, "TNORK24Secondary.SetMinCur wrong AIndex"},
        {[&] { model->GetMinCur(7); }, "TNORK24Secondary.GetMinCur wrong AIndex"},
        {[&] { model->GetVolume(7); }, "TNORK24Secondary.GetVolume wrong AIndex"},
        {[&] { model->GetPressure(7); }, "TNORK24Secondary.GetPressure wrong AIndex"},
        {[&] { model->GetW(7); }, "TNORK24Secondary.GetW wrong AIndex"},
        {[&] { model->GetFailureT(7); }, "TNORK24Secondary.GetFailureT wrong AIndex"},
        {[&] { model->GetFailureP(0); }, "TNORK24Secondary.GetFailureP wrong AIndex"},
        {[&] { model->GetFailureV(7); }, "TNORK24Secondary.GetFailureV wrong AIndex"},
        {[&] { model->SetRefResistance(7, 500); }, "TNORK24Secondary.SetRefResistance wrong AIndex"},
    };
    // Taken before the refused calls, so the comparison after the loop does not depend on the
    // defaults: a refused channel must not spill over into a register of a valid one.
    const double pmaxAfter = value(TRegField::PMaxReg, 6);
    const double rangeFirst = value(TRegField::PressureTypeReg, 1);
    for (const auto& [fn, text] : cases)
        EXPECT_EQ(errorOf(fn), text);
    EXPECT_EQ(value(TRegField::PMaxReg, 6), pmaxAfter);
    EXPECT_EQ(value(TRegField::PressureTypeReg, 1), rangeFirst);
}

TEST_F(Nork24SecondaryTest, InputStatesValuesAndCommands)
{
    struct State {
        int byte;
        bool failed;
    };
    // 0 and 3 mean that the input works, 1 and 2 that it has failed, so testing for a non-zero
    // byte would be wrong. Resistance, current and pulse inputs share this code.
    for (const State s : {State{0, false}, {3, false}, {1, true}, {2, true}}) {
        set(TRegField::TFailureReg, 4, s.byte);
        set(TRegField::PFailureReg, 4, s.byte);
        set(TRegField::VFailureReg, 4, s.byte);
        EXPECT_EQ(model->GetFailureT(4), s.failed);
        EXPECT_EQ(model->GetFailureP(4), s.failed);
        EXPECT_EQ(model->GetFailureV(4), s.failed);
    }
    set(TRegField::VolumeReg, 1, 4.0);
    // The volume comes from one register here. The 022 primary board adds a whole part and a
    // fraction instead.
    EXPECT_DOUBLE_EQ(model->GetVolume(1), 4.0);
    set(TRegField::WFracReg, 6, 1.5);
    EXPECT_DOUBLE_EQ(model->GetW(6), 1.5);

    // The spaces around the number must be ignored: the check at the end finds 1234 in the
    // register.
    model->SetPrimarySerial(QStringLiteral(" 1234 "));
    model->SetRefResistance(6, 499.5);
    // Stores 0 for kind 25 before the table runs. The write of that kind goes to 0xC3, whose
    // default in the map is 1, so the 0 found at the end shows that the value was really kept.
    model->WriteParamValue(0, 25, 1);
    struct Case {
        std::function<bool()> run;
        std::vector<std::string> sent;
        std::string event;
    };
    // Kinds 21, 22 and 23 and Reset all write to 0xC4. In the map they are separate registers at
    // one address with different default values, so the events tell them apart here, not the
    // addresses. Kind 0 sends the primary serial number and then the six reference resistances,
    // from 0xC068 in steps of 8 up to 0xC090.
    const Case cases[] = {
        {[&] { return model->WriteParam(0, 1); },
         {"W0x8006", "W0xc068", "W0xc070", "W0xc078", "W0xc080", "W0xc088", "W0xc090"}, "ParamWritten 0"},
        {[&] { return model->WriteParam(5, 1); }, {"W0x8022", "W0x8000"}, "ParamWritten 5"},
        {[&] { return model->WriteParam(21, 1); }, {"W0xc4"}, "ParamWritten 21"},
        {[&] { return model->WriteParam(22, 1); }, {"W0xc4"}, "ParamWritten 22"},
        {[&] { return model->WriteParam(23, 1); }, {"W0xc4"}, "ParamWritten 23"},
        {[&] { return model->WriteParam(25, 1); }, {"W0xc3"}, "ParamWritten 25"},
        {[&] { return model->WriteParam(27, 1); }, {"W0x41"}, "ParamWritten 27"},
        {[&] { return model->ReadParam(28, 1); }, {"R0x16"}, "ParamRead 28"},
        {[&] { return model->ReadParam(24, 1); }, {"R0x44"}, "ParamRead 24"},
        {[&] { return model->Reset(); }, {"W0xc4"}, "ResetDone"},
        {[&] { return model->StartWarm(5); }, {"W0xc278", "W0xc27a", "W0x18c"}, "VerifyStarted 7"},
        {[&] { return model->ReadStatus(7, 3); }, {"R0xc0a6"}, "StatusRead 7"},
        {[&] { return model->StartProgramming(); }, {"W0x200"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run());
        EXPECT_EQ(addresses(), c.sent);
        // The same two answers are offered on each pass, and they matter for the reads of kinds 28
        // and 24. The checks after the loop look for the 0 and the 3.
        answerAll(0, {{reg(TRegField::PIErrorsReg), Variant::i4(0)}, {reg(TRegField::ModeReg), Variant::i4(3)}});
        // An empty text means that no event at all may be raised, as for StartProgramming, and not
        // an event with an empty name.
        EXPECT_EQ(events, c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
        events.clear();
    }
    EXPECT_FALSE(model->HasPIErrors());
    EXPECT_EQ(model->GetOperatingMode(), 3);
    EXPECT_EQ(value(TRegField::PrimarySerialReg), 1234);
    EXPECT_EQ(value(TRegField::VerifyModeReg), 0);
    // The heat start sends the same three common registers whatever the channel is, but a channel
    // outside 1 to 6 is still refused.
    EXPECT_EQ(errorOf([&] { model->StartWarm(7); }), "TNORK24Secondary.StartWarm wrong AIndex");
}
