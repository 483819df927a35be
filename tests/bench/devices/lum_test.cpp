// The LUM's map against its documented registers and transactions, and the model on a
// recording fake: the sensor and current-range codes, the channels of each kind, the service
// functions and their events.

#include "bench/comm/modbus_manager.h"
#include "bench/devices/lum.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;

namespace {

// Gives each test its own LUM model, bound to the fixture's manager. The helpers set and read the
// register values the manager holds, and list the queued requests in a short text form that the
// tests can compare whole.
class LUMTest : public testing_support::ModelTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before the connection is opened and the model is bound
        // to it. The service hook comes last, on a model that is already bound.
        ModelTest::SetUp();
        open();
        // The 3 is the Modbus address that the map test below expects on every register of the
        // model.
        bind(*model, 3, 9);
        hookService(*model);
    }

    // Reads the value held by the manager and queues no request, so a test can look at a register
    // without disturbing the list of requests it checks.
    Variant value(TRegField field, int index = 1) const { return manager->Registers().GetValue(reg(field, index)); }
    void set(TRegField field, int index, const Variant& v) { manager->Registers().SetValue(reg(field, index), -1, v); }

    // Register spaces and addresses (with the value of a write) of the requests queued.
    std::vector<std::string> sent()
    {
        // Keeps the order of the queue, because the tests check the sequence of registers as well
        // as their addresses. The tests call it before answerAll, while the requests are still
        // waiting.
        std::vector<std::string> out;
        for (const Request& q : queued()) {
            // Matters for reads only: the line below marks a write with W and its value and leaves
            // the space out. Any read other than ReadInputRegs counts as a holding read.
            const char* space = q.verb == "ReadInputRegs" ? "I" : "H";
            // A write of 1 to address 0xa becomes "W0xa=1", and a read of input register 0x8000
            // becomes "I0x8000".
            out.push_back(q.verb[0] == 'W' ? fmt::format("W{:#x}={}", q.reg.RegAddress, q.reg.Value.toText())
                                           : fmt::format("{}{:#x}", space, q.reg.RegAddress));
        }
        return out;
    }

    // A shared pointer made with the fixture object. GoogleTest builds a new fixture for each
    // test, so the sensor or range settings of one test are not carried over in the model.
    std::shared_ptr<TLUM> model = std::make_shared<TLUM>();
    testing_support::WaitGuard guard;
};

} // namespace

// Both halves turn what the model has registered into lines of text and compare them with a list
// by position. A changed address, default or name fails, and so does a register or transaction
// that is added, dropped or moved.
TEST_F(LUMTest, RegistersAndTransactionsFollowTheDocumentedMapInOrder)
{
    // name, space (0 holding, 1 input), type, address, default, coefficient
    const std::vector<std::string> expected = {
        "Период обработки, сек 0 18 0x4004 0 1",
        "Счетчик измерений 1 19 0x8000 0 1",
        "Флаг измерений 1 17 0x1 0 1",
        "архив 0 17 0x16 1 1",
        "Частота кварца (0.01 Гц) 0 19 0x8002 1 1",
        "Заводской номер прибора 0 19 0x8000 0 1",
        "Номер объекта 0 19 0x8008 0 1",
        "Системные часы 0 19 0x8004 0 1",
        "Cбой АЦП 1 17 0x2 0 1",
        "Использование датчика температуры ПТ 0 17 0x7 1 1",
        "Мультипликативная температурная поправка по сопротивлению 0 4 0xc002 1 1",
        "Аддитивная температурная поправка по сопротивлению 0 4 0xc004 0 1",
        "Значение термосопротивления ПТ, Ом 1 4 0xc000 0 1",
        "Температура (С) 1 4 0xc002 0 1",
        "Тип датчика ПТ 0 17 0x8 0 1",
        "Отказ датчика температуры 1 17 0x2 0 1",
        "Опорное сопротивление (Ом) 0 4 0xc000 500 1",
        "Использование датчика давления ПД - канал 1 0 17 0x9 1 1",
        "Использование датчика давления ПД - канал 2 0 17 0xa 1 1",
        "Pmin - канал 1, кПа 0 4 0xc014 0 1",
        "Pmin - канал 2, кПа 0 4 0xc016 0 1",
        "Pmax - канал 1, кПа 0 4 0xc018 1000 1",
        "Pmax - канал 2, кПа 0 4 0xc01a 1000 1",
        "Тип датчика ПД - канал 1 0 17 0xd 1 1",
        "Тип датчика ПД - канал 2 0 17 0xe 1 1",
        "Мультипликативная поправка по току - канал 1 0 4 0xc056 1 1",
        "Мультипликативная поправка по току - канал 2 0 4 0xc058 1 1",
        "Аддитивная поправка по току - канал 1, мА 0 4 0xc05a 0 1",
        "Аддитивная поправка по току - канал 2, мА 0 4 0xc05c 0 1",
        "Ток ПД - канал 1, мА 1 4 0xc006 0 1",
        "Ток ПД - канал 2, мА 1 4 0xc008 0 1",
        "Давление - канал 1, (мПа) 1 4 0xc00a 0 0.001",
        "Давление - канал 2, (мПа) 1 4 0xc00c 0 0.001",
        "Отказ датчика давления - канал 1 1 17 0x3 0 1",
        "Отказ датчика давления - канал 2 1 17 0x4 0 1",
        "Канал 1 - накопленный объем теплоносителя(целая часть), м3 1 19 0x8036 0 1",
        "Канал 1 - накопленный объем теплоносителя(целая часть), м3 1 4 0xc028 0 1",
        "cброс накопленного объем теплоносителя 0 19 0x8010 0 1",
        "Канал 1 - частота 1 4 0xc018 0 1",
        "Канал 1 - Измеренный рабочий расход, м3/ч 1 4 0xc01a 0 1",
        "Канал 1 - вес импульса 0 4 0xc038 1000 1",
        "Режим импульсного входа 0 17 0x18 0 1",
        "Счетчик импульсов (суммарно по всем каналам) 1 19 0x8010 0 1",
        "Режим работы 1 17 0x0 1 1",
        "cброс накопленных значений в оперативной памяти 0 17 0x15 1 1",
        "Счетчик тайм-аутов ожидания готовности EEPROM 1 19 0x800c 1 1",
        "Счетчик ошибок записи EEPROM 1 19 0x800e 1 1",
        "Счетчик ошибок чтения параметров из EEPROM при рестарте 1 18 0x4003 1 1",
        "Инициализация параметров, хранимых в EEPROM, значениями по умолчанию 0 17 0x17 1 1",
    };
    std::vector<std::string> registers;
    const TRegisters& regs = manager->Registers();
    // Starts at firstReg, so ids below it are left out of the comparison.
    for (int id = firstReg; id < regs.Count(); ++id) {
        const TRegItem& r = regs.Item(id);
        // Checked here because the device address is not part of the text line built below.
        EXPECT_EQ(r.MBAddress, 3);
        // The fields follow the order of the expected lines, with the address in hexadecimal. The
        // pressure of channel 1, for example, gives "1 4 0xc00a 0 0.001" after its name: input
        // space, type 4, default 0 and coefficient 0.001.
        registers.push_back(fmt::format("{} {} {} {:#x} {} {}", r.Name.toStdString(), r.RegType, r.DataType,
                                        r.RegAddress, r.Value.asDouble(), r.Koef.asDouble()));
    }
    EXPECT_EQ(registers, expected);

    // name: actions as H/I (read of a holding / input register) or W and the address
    const std::vector<std::string> expectedTrans = {
        "Чтение режима работы: I0x0",
        "CбросЛУМ: W0x8010 W0x15",
        "Проверка области EEPROM хранения параметров: I0x800c I0x800e I0x4003",
        "Запись периода обработки: W0x4004",
        "Инициализация параметров, хранимых в EEPROM, значениями по умолчанию: W0x17",
        "Очистка всех архивов ЛУМ: W0x16",
        "Окончание очистки всех архивов ЛУМ: H0x16",
        "Запись частоты кварца: W0x8002",
        "Запись опорного сопротивления: W0xc000",
        "Чтение сбой АЦП: I0x2",
        "Общие параметры - чтение: H0x8000 H0x18 H0x8004",
        "Общие параметры - запись: W0x8000 W0x18 W0x8004 W0x8008",
        "Заводской номер - чтение: H0x8000",
        "Каналы - отключение датчиков: W0x7 W0x9 W0xa",
        "Счетчик измерений - чтение: I0x8000",
        "Флаг измерений - чтение: I0x1",
        "Отказ датчиков - чтение: I0x2 I0x3 I0x4",
        "Температура - запуск поверки - канал 1: W0x8 W0x7",
        "Температура - считываем измеренные значения  - канал 1: I0xc002 I0xc000",
        "Температура - запись поправок: W0xc004 W0xc002",
        "Температура - чтение параметров: H0xc002 H0xc004",
        "Запуск поверки давления: W0x9 W0xd W0xc018 W0xc014",
        "Запуск поверки давления: W0xa W0xe W0xc01a W0xc016",
        "Давление - считываем измеренные значения  - канал 1: I0xc00a I0xc006",
        "Давление - считываем измеренные значения  - канал 2: I0xc00c I0xc008",
        "Давление - запись поправок: W0xc05a W0xc056",
        "Давление - запись поправок: W0xc05c W0xc058",
        "Давление - чтение параметров: H0xc056 H0xc05a",
        "Давление - чтение параметров: H0xc058 H0xc05c",
        "Расход - запуск поверки - канал 1: W0x4004 W0xc038 W0x18",
        "Расход - считываем измеренные значения - канал 1: I0x8036 I0xc028 I0xc018 I0xc01a I0x8010",
    };
    std::vector<std::string> transactions;
    const TTransactions& trs = manager->Transactions();
    for (int id = firstTrans; id < trs.Count(); ++id) {
        // Several transactions share a name, such as the two that start the pressure calibration,
        // so the addresses are what tells their channels apart.
        const TTransactionItem& x = trs.Item(id);
        std::string text = x.Name.toStdString() + ":";
        for (int a = 0; a < x.Actions.Count(); ++a) {
            // An action stores only a register id. The address and the space have to be looked up
            // in the register table.
            const TRegItem& r = manager->Registers().Item(x.Actions[a].RegID);
            // A write is recognised by its action and a read by the type of its register. Register
            // 0x16 shows both: "W0x16" in the transaction that clears the archives and "H0x16" in
            // the one that polls for the end.
            const char* kind = x.Actions[a].Action == akWrite ? "W" : r.RegType == rtInput ? "I" : "H";
            text += fmt::format(" {}{:#x}", kind, r.RegAddress);
        }
        transactions.push_back(text);
    }
    EXPECT_EQ(transactions, expectedTrans);
}

// One register packs two settings in each half of this test. The temperature code is (sensor -
// 1)·2, plus 1 when W100 is 0. The current-range code is 0 for a minimum and maximum of 0 and 0, 1
// for 0 and 1, and 2 for 1 and 1.
TEST_F(LUMTest, SensorAndCurrentRangeCodes)
{
    model->SetW100(1, 0);
    model->SetSensor(1, 2);
    // Sensor 2 gives 2 and W100 of 0 adds 1, so the code is 3. The second setter has to keep what
    // the first one stored.
    EXPECT_EQ(value(TRegField::SensorTypeReg).asInteger(), 3);
    // Sensor 4 gets a message written for the operator, whereas the 5 further down is refused as a
    // wrong argument.
    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 4); }), "ЛУМ поддерживает только датчики Pt100/500(1.385/1.3910)");
    for (int code = 0; code <= 3; ++code) {
        set(TRegField::SensorTypeReg, 1, Variant::i4(code));
        // Decodes all four codes: 0 and 1 are sensor 1, 2 and 3 are sensor 2, and the even ones
        // have W100 equal to 1. Code 2, for instance, reads back as sensor 2 with W100 of 1.
        EXPECT_EQ(model->GetSensor(1), code < 2 ? 1 : 2);
        EXPECT_EQ(model->GetW100(1), code % 2 == 0 ? 1 : 0);
    }
    set(TRegField::SensorTypeReg, 1, Variant::i4(4));
    // The value 4 is one past the last known code and has to raise an error instead of being
    // decoded.
    EXPECT_EQ(errorOf([&] { model->GetSensor(1); }), "TLUM.GetSensorTypeAndRes - value");
    // There is a single temperature channel, so index 2 is already out of range.
    EXPECT_EQ(errorOf([&] { model->GetSensor(2); }), "TLUM.GetSensor wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetW100(2); }), "TLUM.GetW100 - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 5); }), "TLUM.SetSensor - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetW100(1, 6); }), "TLUM.SetW100 - wrong AIndex or AValue");

    set(TRegField::PressureTypeReg, 2, Variant::i4(2));
    // Code 2 on the second channel stands for 1 at both ends of the range.
    EXPECT_EQ(model->GetMinCur(2), 1);
    EXPECT_EQ(model->GetMaxCur(2), 1);
    // Channel 1 begins with the map's default code 1, that is minimum 0 and maximum 1. Lowering
    // the maximum as well brings the code to 0.
    model->SetMinCur(1, 0);
    model->SetMaxCur(1, 0);
    EXPECT_EQ(value(TRegField::PressureTypeReg, 1).asInteger(), 0);
    model->SetMaxCur(1, 1);
    EXPECT_EQ(value(TRegField::PressureTypeReg, 1).asInteger(), 1);
    // The maximum goes back to 0 first. With it still at 1, raising the minimum would ask for the
    // pair 1 and 1, which has a code.
    model->SetMaxCur(1, 0);
    // A minimum of 1 with a maximum of 0 has no code, so the setter refuses the pair.
    EXPECT_EQ(errorOf([&] { model->SetMinCur(1, 1); }), "TLUM.SetMinMaxCur");
    set(TRegField::PressureTypeReg, 2, Variant::i4(3));
    EXPECT_EQ(errorOf([&] { model->GetMaxCur(2); }), "TLUM.GetMinMaxCur code 3");
    // Every getter and setter above worked on held values, with nothing queued for the device.
    EXPECT_TRUE(requests().empty());
}

// Follows the upper pressure from the setter through the held register to the write that starts a
// calibration.
TEST_F(LUMTest, UpperPressureIsCachedInKilopascals)
{
    // The argument 6 is not in the register's unit: it is held as 1000 kPa and translated back to
    // 6 by the getter.
    model->SetMaxPress(2, 6);
    EXPECT_EQ(model->GetMaxPress(2), 6);
    EXPECT_EQ(value(TRegField::PMaxReg, 2).asDouble(), 1000);
    EXPECT_TRUE(model->StartPressure(2));
    // Starting the channel also switches its sensor on in the held registers, which is where the
    // first write below gets its 1.
    EXPECT_EQ(value(TRegField::PEnableReg, 2).asInteger(), 1);
    // Only the registers of channel 2 are written, in the order of its transaction: sensor on,
    // current range, upper limit, lower limit. The range code 1 and the lower limit 0 are the
    // map's defaults.
    EXPECT_EQ(sent(), (std::vector<std::string>{"W0xa=1", "W0xe=1", "W0xc01a=1000", "W0xc016=0"}));
    answerAll();
    EXPECT_EQ(events, (std::vector<std::string>{"VerifyStarted 6"}));
}

TEST_F(LUMTest, ChannelsAreCheckedAgainstTheCountsOfTheirKind)
{
    set(TRegField::PFailureReg, 2, Variant::i4(0x80));
    // A failure is signalled by 0x80, the top bit of the byte. The temperature check further down
    // uses 0x7F, every bit below it, and expects no failure.
    EXPECT_TRUE(model->GetFailureP(2));
    // Each pressure channel has a failure register of its own, so channel 1 is not affected by the
    // value set for channel 2.
    EXPECT_FALSE(model->GetFailureP(1));
    set(TRegField::FailureReg, 1, Variant::i4(0x7F));
    EXPECT_FALSE(model->GetFailureT(1));
    set(TRegField::PressureReg, 2, Variant::r8(0.6));
    // Comes back exactly as stored, although the map gives this register a coefficient of 0.001.
    EXPECT_EQ(model->GetPressure(2), 0.6);
    set(TRegField::VolumeReg, 1, Variant::i4(12));
    set(TRegField::VolumeFracReg, 1, Variant::r8(0.5));
    // The volume is split over two registers and added up here: 12 whole cubic metres and a
    // fraction of 0.5.
    EXPECT_EQ(model->GetVolume(1), 12.5);
    EXPECT_FALSE(model->GetFailureV(1));

    // Within the base's range 1..5 but beyond the channels of the kind: the registers that
    // follow would be read.
    struct Case {
        // Wrapped in a function so that the call runs inside errorOf, which turns the exception
        // into the text compared below.
        std::function<void()> call;
        const char* error;
    };
    // Most rows use the first index past the end: 2 for temperature and flow, which have one
    // channel, and 3 for pressure, which has two. The last two rows ask for status kinds that have
    // no transaction behind them.
    const Case cases[] = {
        {[&] { model->GetTemperature(2); }, "TNORK.GetTemperature wrong AIndex"},
        {[&] { model->GetR(2); }, "TNORK.GetR wrong AIndex"},
        {[&] { model->SetTAdd(2, 1); }, "TNORK.SetTAdd wrong AIndex"},
        {[&] { model->GetTCW(2); }, "TNORK.GetTCW wrong AIndex"},
        {[&] { model->GetPAdd(3); }, "TNORK.GetPAdd wrong AIndex"},
        {[&] { model->SetPMul(3, 1); }, "TNORK.SetPMul wrong AIndex"},
        {[&] { model->GetCurrent(3); }, "TLUM.GetCurrent wrong AIndex"},
        {[&] { model->GetPressure(3); }, "TLUM.GetPressure wrong AIndex"},
        {[&] { model->GetFailureP(3); }, "TLUM.GetFailureP wrong AIndex"},
        {[&] { model->SetMaxPress(3, 6); }, "TLUM.SetMaxPress wrong AIndex"},
        {[&] { model->GetVolume(2); }, "TLUM.GetVolume - wrong AIndex"},
        {[&] { model->GetFreq(2); }, "TLUM.GetFreq wrong AIndex"},
        {[&] { model->GetKp(2); }, "TNOR.GetKp wrong AIndex"},
        {[&] { model->StartConsumption(2); }, "TNORK.StartConsumption - wrong AChannel"},
        {[&] { model->StartConsumption(5); }, "TNORK.StartConsumption - wrong AChannel"},
        {[&] { model->StartPressure(3); }, "TLUM.StartPressure wrong AIndex"},
        {[&] { model->StartTemperature(2); }, "TLUM.StartTemperature wrong AIndex"},
        {[&] { model->ReadStatus(6, 3); }, "TLUM.ReadStatus wrong AIndex"},
        // No heat values and no serial-number status read: ReadParam kind 5 reads the number.
        {[&] { model->ReadStatus(7, 1); }, "TLUM.ReadStatus: Попытка выполнить пустую транзакцию."},
        {[&] { model->ReadStatus(8, 1); }, "TLUM.ReadStatus: Попытка выполнить пустую транзакцию."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.call), c.error);
    // Each refusal has to come before anything is queued, otherwise a wrong index would still
    // reach the device.
    EXPECT_TRUE(requests().empty());

    EXPECT_EQ(errorOf([&] { model->SetVersionID(7); }), "TLUM.SetVersion");
    // The version given as text is tried on a second model that has not been bound to the manager.
    auto other = std::make_shared<TLUM>();
    EXPECT_EQ(errorOf([&] { other->SetVersion(QStringLiteral("62.10.04")); }), "TLUM.SetVersion");
}

TEST_F(LUMTest, ServiceFunctionsSendTheirRegistersAndRaiseTheirEvents)
{
    // The register counts hundredths of a hertz, so 32768 Hz is held as 32768·100 = 3276800, the
    // number the write row below sends.
    model->SetQuartzFreq(32768);
    EXPECT_EQ(value(TRegField::QuartzReg).asInteger(), 3276800);
    // Sent without scaling, as 499.5, by the row that writes the reference resistance.
    model->SetRefResistance(499.5);
    set(TRegField::ArchiveReg, 1, Variant::i4(0));
    // One service function with the requests it must queue and the single event it must raise once
    // they are answered.
    struct Case {
        std::function<bool()> run;
        std::vector<std::string> sent;
        const char* event;
    };
    const Case cases[] = {
        {[&] { return model->InitEEPROM(); }, {"W0x17=1"}, "EEPROMInitDone"},
        {[&] { return model->ClearArchives(); }, {"W0x16=1"}, "ClearArchivesDone"},
        {[&] { return model->ReadArchiveState(); }, {"H0x16"}, "ArchiveStateRead"},
        {[&] { return model->CheckEEPROM(); }, {"I0x800c", "I0x800e", "I0x4003"}, "EEPROMChecked"},
        {[&] { return model->WriteQuartzFreq(); }, {"W0x8002=3276800"}, "QuartzWritten"},
        {[&] { return model->WriteRefResistance(); }, {"W0xc000=499.5"}, "RefResistanceWritten"},
        {[&] { return model->ReadOperatingMode(); }, {"I0x0"}, "ModeRead"},
        {[&] { return model->Reset(); }, {"W0x8010=0", "W0x15=1"}, "ResetDone"},
        {[&] { return model->ReadFailures(1); }, {"I0x2", "I0x3", "I0x4"}, "FailuresRead"},
        // The second pressure channel's calibration asks too: the same one read.
        {[&] { return model->ReadFailures(2); }, {"I0x2", "I0x3", "I0x4"}, "FailuresRead"},
        {[&] { return model->ReadParam(17, 1); }, {"I0x1"}, "ParamRead 17"},
        {[&] { return model->ReadParam(5, 1); }, {"H0x8000"}, "ParamRead 5"},
        {[&] { return model->SensorsOff(); }, {"W0x7=0", "W0x9=0", "W0xa=0"}, "SensorsOff"},
        {[&] { return model->ReadStatus(5, 1); }, {"I0x8036", "I0xc028", "I0xc018", "I0xc01a", "I0x8010"}, "StatusRead 5"},
    };
    // The rows share one model and run in order. The requests are compared before they are
    // answered and the event after that.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run()) << c.event;
        EXPECT_EQ(sent(), c.sent) << c.event;
        answerAll();
        // The whole list is compared, so a second event or one of another kind fails too.
        EXPECT_EQ(events, (std::vector<std::string>{c.event}));
        // Events pile up across rows, so without this the next row would also see the event of
        // this one.
        events.clear();
    }
    // ClearArchives sent 1 to register 0x16, and the ReadArchiveState row after it read the same
    // register back.
    EXPECT_TRUE(model->ArchivesCleared()); // the state read answered 0

    model->CheckEEPROM();
    // The answers are matched to registers by id. All three counters have a default of 1 in the
    // map, so 0, 2 and 5 cannot be mistaken for untouched values, and as they differ, swapped
    // counters would show.
    answerAll(0, {{reg(TRegField::EEPROMTimeoutReg), Variant::i4(0)},
                  {reg(TRegField::EEPROMWriteErrorReg), Variant::i4(2)},
                  {reg(TRegField::EEPROMReadErrorReg), Variant::i4(5)}});
    EXPECT_EQ(model->GetEEPROMTimeoutCount(), 0);
    EXPECT_EQ(model->GetEEPROMWriteErrorCount(), 2);
    EXPECT_EQ(model->GetEEPROMReadErrorCount(), 5);
}
