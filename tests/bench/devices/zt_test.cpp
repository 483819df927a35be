// The ZT module's map against its documented registers and transactions, and the model on a
// recording fake: the sensor codes, the failure bytes, the start, and a module whose type was
// never set.

#include "bench/comm/modbus_manager.h"
#include "bench/devices/zt.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;

namespace {

// Register values are set and read straight in the manager's register list, so the tests can play
// the module's state without exchanging anything. Address 9, given to bind, is the one the map
// test expects in each MBAddress.
class ZTTest : public testing_support::ModelTest {
protected:
    // The base SetUp runs first because open() and bind() work on what it prepares, and the model
    // is bound last, once the line is open.
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        // No SetVersionID: the module still binds and runs on its Modbus line.
        bind(*model, 9);
    }

    // Finds the register by field and channel, then returns the value held in the list. No read is
    // queued, so the result is whatever a setter, set() or an answered request left there.
    Variant value(TRegField field, int index = 1) const { return manager->Registers().GetValue(reg(field, index)); }
    // Puts a raw integer into the list, bypassing the model's setters. That lets a test store
    // codes the setters would refuse, such as sensor code 4.
    void set(TRegField field, int index, int v) { manager->Registers().SetValue(reg(field, index), -1, Variant::i4(v)); }

    // Made before SetUp runs, since bind takes the object by reference. It has to live as long as
    // the binding is used, so the fixture owns it for the whole test.
    std::shared_ptr<TZT> model = std::make_shared<TZT>();
    testing_support::WaitGuard guard;
};

} // namespace

// Both halves turn the manager's entries into lines of text and compare whole vectors. A missing,
// extra or reordered entry therefore fails as surely as a wrong address.
TEST_F(ZTTest, RegistersAndTransactionsFollowTheDocumentedMapInOrder)
{
    // name, space, type, address, default (coefficients are 1)
    const std::vector<std::string> expected = {
        "Интервал накопления 0 18 0x400e 1",
        "Тип дополнительных слотов РАЗЪЕМ 1 0 17 0x7 0",
        "Тип дополнительных слотов РАЗЪЕМ 2 0 17 0x8 0",
        "Kr 0 17 0x5b 0",
        "Вкл./выкл. измерения сопротивления - точка 1 0 17 0x5c 0",
        "Вкл./выкл. измерения сопротивления - точка 2 0 17 0x5d 0",
        "Вкл./выкл. измерения сопротивления - точка 3 0 17 0x5e 0",
        "Назначение канала измерений - канал 1 0 17 0x63 0",
        "Назначение канала измерений - канал 2 0 17 0x64 0",
        "Назначение канала измерений - канал 3 0 17 0x65 0",
        "Канал 1 - тип датчика ПТ 0 17 0x66 3",
        "Канал 2 - тип датчика ПТ 0 17 0x67 3",
        "Канал 3 - тип датчика ПТ 0 17 0x68 3",
        "Управление каналом температуры- отключение канала 1 0 17 0x69 0",
        "Управление каналом температуры- отключение канала 2 0 17 0x6e 0",
        "Управление каналом температуры- отключение канала 3 0 17 0x73 0",
        "Канал 1 -  квадратичный коэффициент 0 4 0xc07c 0",
        "Канал 2 -  квадратичный коэффициент 0 4 0xc07e 0",
        "Канал 3 -  квадратичный коэффициент 0 4 0xc080 0",
        "Канал 1 -  линейный коэффициент 0 4 0xc082 0",
        "Канал 2 -  линейный коэффициент 0 4 0xc084 0",
        "Канал 3 -  линейный коэффициент 0 4 0xc086 0",
        "Канал 1 - смещение 0 4 0xc088 0",
        "Канал 2 - смещение 0 4 0xc08a 0",
        "Канал 3 - смещение 0 4 0xc08c 0",
        "Текущее состояние входов сопротивления - канал 1 1 17 0x19 0",
        "Текущее состояние входов сопротивления - канал 2 1 17 0x1a 0",
        "Текущее состояние входов сопротивления - канал 3 1 17 0x1b 0",
        "Состояние канала температуры - канал 1 1 17 0x1e 0",
        "Состояние канала температуры - канал 2 1 17 0x1f 0",
        "Состояние канала температуры - канал 3 1 17 0x20 0",
        "Сопротивление - канал 1 1 4 0xc026 0",
        "Сопротивление - канал 2 1 4 0xc028 0",
        "Сопротивление - канал 3 1 4 0xc02a 0",
        "Температура - канал 1 1 4 0xc02c 0",
        "Температура - канал 2 1 4 0xc02e 0",
        "Температура - канал 3 1 4 0xc030 0",
    };
    std::vector<std::string> registers;
    const TRegisters& regs = manager->Registers();
    // Ids below firstReg are left out, so only the entries from the module's first register on are
    // compared.
    for (int id = firstReg; id < regs.Count(); ++id) {
        const TRegItem& r = regs.Item(id);
        EXPECT_EQ(r.MBAddress, 9);
        EXPECT_EQ(r.Koef.asDouble(), 1);
        // The last four words of a line are RegType, DataType, the address in hex and the value:
        // "Kr 0 17 0x5b 0" is type 0, data type 17, address 0x5b, default 0. Any change to this
        // format has to be made in the expected list too.
        registers.push_back(fmt::format("{} {} {} {:#x} {}", r.Name.toStdString(), r.RegType, r.DataType, r.RegAddress,
                                        r.Value.asDouble()));
    }
    EXPECT_EQ(registers, expected);

    // name: actions by register address, for channel 2 of the per-channel groups
    const std::vector<std::string> expectedTrans = {
        "Запись Kr: W0x5b",
        "Чтение Kr: R0x5b",
        "Температура - запуск поверки - канал 1",
        "Температура - запуск поверки - канал 2: W0x6e W0x5d W0x64 W0x67 W0x6e",
        "Температура - запуск поверки - канал 3",
        "Температура - считываем измеренные значения",
        "Температура - считываем измеренные значения: R0xc028 R0xc02e",
        "Температура - считываем измеренные значения",
        "Температура - запись поправок для температуры",
        "Температура - запись поправок для температуры: W0xc084 W0xc08a W0xc07e",
        "Температура - запись поправок для температуры",
        "Температурный вход 1 - чтение параметров",
        "Температурный вход 2 - чтение параметров: R0xc08a R0xc084 R0xc07e",
        "Температурный вход 3 - чтение параметров",
        "Отказы датчиков РТД",
        "Отказы датчиков РТД: R0x1f R0x1a",
        "Отказы датчиков РТД",
    };
    std::vector<std::string> transactions;
    const TTransactions& trs = manager->Transactions();
    for (int id = firstTrans; id < trs.Count(); ++id) {
        const TTransactionItem& x = trs.Item(id);
        std::string text = x.Name.toStdString();
        // The two Kr transactions come first and the rest follow in threes, one per channel.
        // Taking off 2 makes channel 1 give 0 and channel 2 give 1: the entry at offset 3 gives (3
        // - 2) % 3 = 1 and is shown. The Kr entries give -2 and -1, so they need the test by name.
        const bool shown = x.Actions.Count() > 0 && (x.Name.contains(QStringLiteral("Kr")) || (id - firstTrans - 2) % 3 == 1);
        if (shown) {
            text += ":";
            // The actions are written in the order they are stored, so the comparison also fixes
            // the order within a transaction. Any action other than akRead is shown as W.
            for (int a = 0; a < x.Actions.Count(); ++a)
                text += fmt::format(" {}{:#x}", x.Actions[a].Action == akRead ? 'R' : 'W',
                                    manager->Registers().Item(x.Actions[a].RegID).RegAddress);
        }
        transactions.push_back(text);
    }
    EXPECT_EQ(transactions, expectedTrans);
}

// One register holds both the sensor and its W100 choice. The codes in the table follow (sensor -
// 1) * 2 + w100: sensor 4 with W100 1 gives 3 * 2 + 1 = 7. Each setter must therefore keep the
// half it does not change.
TEST_F(ZTTest, SensorCodesFollowTheModulesTable)
{
    // The register starts at 3, which is sensor 2 with W100 1, so this call leaves it as it was.
    // SetSensor(2, 4) then has to carry the 1 over to reach 7.
    model->SetW100(2, 1);
    model->SetSensor(2, 4);
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2).asInteger(), 7);
    // Sensor 3 would fall on codes 4 and 5, which the table does not have. The refusal comes
    // before the register is touched, so it still reads 7 afterwards.
    EXPECT_EQ(errorOf([&] { model->SetSensor(2, 3); }), "? поддерживает только датчики Pt100/500 и Cu100(1.385/1.3910)");
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2).asInteger(), 7);

    struct Case {
        int code;
        int sensor;
        int w100;
    };
    // Channel 1 checks decoding from a raw code and channel 3 checks encoding through the setters,
    // so both directions are held to the same table.
    for (const Case c : {Case{0, 1, 0}, {1, 1, 1}, {2, 2, 0}, {3, 2, 1}, {6, 4, 0}, {7, 4, 1}}) {
        set(TRegField::SensorTypeReg, 1, c.code);
        EXPECT_EQ(model->GetSensor(1), c.sensor);
        EXPECT_EQ(model->GetW100(1), c.w100);
        model->SetSensor(3, std::uint8_t(c.sensor));
        model->SetW100(3, std::uint8_t(c.w100));
        EXPECT_EQ(value(TRegField::SensorTypeReg, 3).asInteger(), c.code);
    }
    set(TRegField::SensorTypeReg, 1, 4);
    // A code outside the table can only be met when reading here, because set() put it there
    // directly. The getter throws instead of returning some sensor.
    EXPECT_EQ(errorOf([&] { model->GetSensor(1); }), "TZT.GetSensorTypeAndRes - value");
    EXPECT_EQ(errorOf([&] { model->GetSensor(4); }), "TZT.GetSensor wrong AIndex");
    // Channels count from 1, so 0 is refused just as 4 is.
    EXPECT_EQ(errorOf([&] { model->GetW100(0); }), "TZT.GetW100 - wrong AIndex or AValue");
    EXPECT_EQ(errorOf([&] { model->SetW100(1, 6); }), "TZT.SetW100 - wrong AIndex or AValue");
    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 5); }), "TZT.SetSensor - wrong AIndex");
    // Getters and setters work on the register list alone; sending is left to the operations such
    // as StartTemperature.
    EXPECT_TRUE(requests().empty());
}

// The two bytes are joined logically, not bit by bit: 2 and 8 share no bit, yet together they mean
// a failure. One nonzero byte alone does not.
TEST_F(ZTTest, AFailureNeedsBothStateBytes)
{
    struct Case {
        int channel;
        int input;
        bool failed;
    };
    for (const Case c : {Case{0, 0, false}, {1, 0, false}, {0, 1, false}, {2, 8, true}}) {
        set(TRegField::TChannelStateReg, 1, c.channel);
        set(TRegField::RInputStateReg, 1, c.input);
        EXPECT_EQ(model->GetFailureT(1), c.failed) << c.channel << " " << c.input;
    }
}

// The channel is first marked as switched off, so the 0 read back afterwards proves that the start
// cleared it.
TEST_F(ZTTest, StartSwitchesTheChannelOnAndRunsOnTheModbusLine)
{
    set(TRegField::ChannelOffReg, 3, 1);
    EXPECT_TRUE(model->StartTemperature(3));
    EXPECT_EQ(value(TRegField::ChannelOffReg, 3).asInteger(), 0);
    EXPECT_EQ(value(TRegField::RMeasureReg, 3).asInteger(), 1);
    // The channel's off register, 0x73, is written both first and last, around the measuring
    // switch, the channel assignment and the sensor type. The order is part of the expectation.
    EXPECT_EQ(addresses(), (std::vector<std::string>{"W0x73", "W0x5e", "W0x65", "W0x68", "W0x73"}));
    answerAll();
    EXPECT_EQ(errorOf([&] { model->StartTemperature(4); }), "TZT.StartTemperature - wrong AChannel");

    // ReadStatus, ReadParam and WriteParam take the kind first and the channel second, and their
    // events carry the kind: ReadParam(19, 1) ends as "ParamRead 19". Calibrate(3, 2) ends as
    // "Calibrated 4", a number that is neither of its arguments.
    struct Case {
        std::function<bool()> run;
        const char* event;
    };
    const Case cases[] = {
        {[&] { return model->ReadStatus(4, 2); }, "StatusRead 4"},
        {[&] { return model->Calibrate(3, 2); }, "Calibrated 4"},
        {[&] { return model->ReadParam(1, 1); }, "ParamRead 1"},
        {[&] { return model->ReadParam(19, 1); }, "ParamRead 19"},
        {[&] { return model->WriteParam(19, 1); }, "ParamWritten 19"},
        {[&] { return model->ReadFailures(2); }, "FailuresRead"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run()) << c.event;
        answerAll();
        // The list is not cleared between the start above and this loop, so the start's own event
        // is taken out before the comparison. Later rounds begin with an empty list.
        events.erase(std::remove(events.begin(), events.end(), "VerifyStarted 4"), events.end());
        EXPECT_EQ(events, (std::vector<std::string>{c.event}));
        events.clear();
    }
    // Kind 4 was accepted with channel 2 above, so it is the channel that is refused here.
    EXPECT_EQ(errorOf([&] { model->ReadStatus(4, 4); }), "TZT.ReadStatus wrong AIndex");
    // 0.5 is exact in binary floating point, so the round trip can be compared for equality.
    model->SetTQuad(1, 0.5);
    EXPECT_EQ(model->GetTQuad(1), 0.5);
    EXPECT_EQ(errorOf([&] { model->GetTemperature(4); }), "TNORK.GetTemperature wrong AIndex");
}
