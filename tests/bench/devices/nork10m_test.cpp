// The 010m model on a BitBus manager whose server client is a recording fake: its parameters
// and transactions against the documented order, the request bytes of a few parameters, the
// codes, point 3, the clock texts and the events of its finished transactions.

#include "bench/comm/bitbus_manager.h"
#include "bench/devices/nork10m.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;

namespace {

// Fixture that binds one model to a manager whose client is a fake. A test calls the model, reads
// the queued exchanges from the shared recording with sent(), plays answers back with answerAll(),
// and then checks the texts that the model's callbacks appended to events. The recording and
// events both accumulate, so a test that checks a second step must first empty what the previous
// step left.
class Nork10MTest : public ::testing::Test {
protected:
    // The order matters. The manager is connected and given to the model before RequestQID builds
    // the map, and the two counts are taken just before that build, so they mark where the model's
    // own parameters and transactions begin.
    void SetUp() override
    {
        testing_support::ensureApp();
        bbm.Connect();
        // The client is a fake, so the connected state is reported to the manager by hand.
        bbm.BBCMOnChangeConnected(true);
        model->SetBBManager(&bbm);
        firstParam = bbm.Registers().Count();
        firstTrans = bbm.Transactions().Count();
        model->RequestQID(); // no SetVersionID: the 010m starts as the BitBus device
        using K = std::uint8_t;
        // Each callback writes its name and, where it has one, its number as one text, so a test
        // can compare both the kind of events and their order in a single vector.
        model->OnVerifyStarted = [this](K k) { events.push_back(fmt::format("VerifyStarted {}", k)); };
        model->OnCalibrated = [this](K k) { events.push_back(fmt::format("Calibrated {}", k)); };
        model->OnStatusRead = [this](K k) { events.push_back(fmt::format("StatusRead {}", k)); };
        model->OnFailuresRead = [this] { events.push_back("FailuresRead"); };
        model->OnResetDone = [this](TNORKBase&) { events.push_back("ResetDone"); };
        model->OnParamWritten = [this](K k) { events.push_back(fmt::format("ParamWritten {}", k)); };
        model->OnParamRead = [this](K k) { events.push_back(fmt::format("ParamRead {}", k)); };
        model->OnSensorsOff = [this](TNORKBase&) { events.push_back("SensorsOff"); };
        // Drops whatever connecting and building the map recorded, so the first sent() of a test
        // shows only what that test caused.
        rec->calls.clear();
    }

    // The exchanges queued since the last call: "name: bytes".
    std::vector<std::string> sent()
    {
        // Reading does not empty the recording: a second call returns the same exchanges again
        // until answerAll() or rec->calls.clear() forgets them.
        std::vector<std::string> out;
        for (const std::string& call : rec->calls) {
            if (call.rfind("Exchange ", 0) != 0)
                continue;
            std::istringstream in(call);
            std::string verb, bytes;
            int qid = 0, period = 0;
            in >> verb >> qid >> period >> bytes;
            // The first six characters of the byte text are cut off, so the expected strings start
            // at the parameter's read or write number. A byte text shorter than six characters
            // would make substr throw.
            out.push_back(bbm.Registers().Item(qid).Name.toStdString() + ": " + bytes.substr(6));
        }
        return out;
    }

    // Answers every queued exchange with TEXT (for reads) and forgets them.
    void answerAll(const std::string& text = "0")
    {
        // The identifiers are copied out and the recording is cleared before the first answer is
        // given. An exchange that an answer queues in turn therefore stays recorded for the next
        // sent(), and the loop never walks a list that is growing.
        std::vector<int> qids;
        for (const std::string& call : rec->calls) {
            if (call.rfind("Exchange ", 0) != 0)
                continue;
            // 9 is the length of the "Exchange " prefix, so the stream starts at the identifier.
            std::istringstream in(call.substr(9));
            int qid = 0;
            in >> qid;
            qids.push_back(qid);
        }
        rec->calls.clear();
        for (int qid : qids)
            bbm.BBCMExchange(qid, Variant::bytes(std::vector<std::uint8_t>(text.begin(), text.end())), 0);
    }

    // Points count from 1. A parameter that is not kept per point is reached with the default
    // point, 1.
    int param(TRegField field, int point = 1) const { return model->Reg(field).Id(point); }
    std::string value(TRegField field, int point = 1)
    {
        return bbm.Registers().Item(param(field, point)).Value.toStdString();
    }
    // Puts the text straight into the parameter's value, past the model's setters, so a test can
    // present values that a setter would refuse, such as a sensor code outside the table.
    void set(TRegField field, int point, const std::string& text)
    {
        bbm.Registers().Item(param(field, point)).Value = QString::fromStdString(text);
    }

    // The member order matters: the manager's client factory copies this pointer, so it must be
    // initialised first. The model comes after the manager because it was given the manager's
    // address, and members are destroyed in reverse, so the fixture lets go of the model first.
    std::shared_ptr<testing_support::Recording> rec = std::make_shared<testing_support::Recording>();
    TBitBusManager bbm{nullptr, [r = rec] { return std::make_unique<testing_support::FakeBBComClient>(r); }};
    std::shared_ptr<TNORK10M> model = std::make_shared<TNORK10M>();
    int firstParam = 0;
    int firstTrans = 0;
    std::vector<std::string> events;
    // Collects the message boxes raised during a test; the last test counts them and reads their
    // text.
    testing_support::WaitGuard guard;
};

} // namespace

TEST_F(Nork10MTest, ParametersAndTransactionsFollowTheDocumentedOrder)
{
    // name (of point 1 for the per-point ones), value type, read and write numbers, default;
    // a per-point row is five parameters.
    struct Row {
        const char* name;
        int type;
        int read;
        int write;
        bool perPoint;
        const char* def;
    };
    // 26 of these rows are per point and 8 are single, so 26 x 5 + 8 = 138 parameters are
    // expected. The row order is part of the check, because identifiers are indexes into this
    // list.
    const Row rows[] = {
        {"Заводской номер прибора", 18, 80, 81, false, "0"},
        {"Время", 256, 67, 65, false, ""},
        {"Дата", 256, 66, 65, false, ""},
        {"Дата & Время", 256, 66, 65, false, ""},
        {"cброс накопленных значений в оперативной памяти", 256, 88, 88, false, ""},
        {"Отказ датчиков", 18, 250, 250, true, "0"},
        {"Интервал накопления", 18, 101, 100, false, "5"},
        {"Точка 1 - тип ПТ", 18, 215, 216, true, "0"},
        {"Точка 1 - температура, С", 4, 22, 22, true, "0.00"},
        {"Точка 1 - сопротивление, Ом", 4, 7, 7, true, "0.00"},
        {"Точка 1 - разрешение использования ПТ", 18, 232, 231, true, "1"},
        {"Канал 1 - аддитивная температурная поправка", 4, 62, 61, true, "0.00"},
        {"Канал 1 -  мультипликативная  температурная поправка", 4, 92, 91, true, "1.00"},
        {"Канал 1 - договорная температура", 4, 234, 233, true, "0.00"},
        {"Канал 1 - подключение точки термодатчика", 18, 174, 175, true, "0"},
        {"Канал 1 - признак использования датчика температуры в расчетном канале", 18, 241, 240, true, "0"},
        {"Температура холодной воды", 4, 209, 208, false, "0.00"},
        {"Точка 1 - вес импульса", 4, 131, 130, true, "0.10"},
        {"Канал 1 - разрешение использования ПР", 18, 245, 244, true, "0"},
        {"Канал 1 - накопленный объем теплоносителя, м3", 4, 48, 48, true, "0.00"},
        {"Канал 1 - eдиницы измерения объема", 18, 158, 159, true, "1"},
        {"Канал 1 - подключение точки расхода", 18, 247, 246, true, "0"},
        {"Точка 1 - тип ПД", 18, 35, 34, true, "0"},
        {"Канал 1 - давление, МПа", 4, 19, 19, true, "0.00"},
        {"Канал 1 - ток, мА", 4, 18, 18, true, "0.00"},
        {"Канал 1 - макс. давление в точке, МПа", 4, 218, 45, true, "0.00"},
        {"Точка 1 - аддитивная поправка давления", 4, 40, 39, true, "0.00"},
        {"Точка 1 - мультипликативная поправка давления", 4, 38, 37, true, "1.00"},
        {"Канал 1 - разрешение использования ПД", 18, 219, 235, true, "0"},
        {"Канал 1 - подключение точки давления", 18, 238, 239, true, "0"},
        {"Канал 1 - договорное давление", 4, 217, 210, true, "0.50"},
        {"Давление холодной воды", 4, 183, 182, false, "0.20"},
        {"Канал 1 - накопленное количество тепловой энергии, ГДж", 4, 54, 73, true, "0.00"},
        {"Канал 1 - Eдиницы измерения тепла", 18, 169, 168, true, "0"},
    };
    std::vector<std::string> expected;
    for (const Row& r : rows) {
        for (int p = 1; p <= (r.perPoint ? 5 : 1); ++p) {
            std::string name = r.name;
            // Only the first " 1 " is replaced, so "Точка 1 - тип ПТ" becomes "Точка 2 - тип ПТ"
            // for point 2. A per-point name without a number, such as "Отказ датчиков", is
            // expected five times unchanged.
            if (r.perPoint && p > 1 && name.find(" 1 ") != std::string::npos)
                name.replace(name.find(" 1 "), 3, fmt::format(" {} ", p));
            // A single parameter has no point, which CodeFromIndex takes as index -1. The code is
            // derived from the write number, not the read number.
            const int code = r.perPoint ? TBBRegisters::CodeFromIndex(p, r.write) : TBBRegisters::CodeFromIndex(-1, r.write);
            expected.push_back(fmt::format("{} {} {} {} {} {} 0", name, r.type, r.read, r.write, code, r.def));
        }
    }
    std::vector<std::string> params;
    for (int id = firstParam; id < bbm.Registers().Count(); ++id) {
        const TBBRegItem& p = bbm.Registers().Item(id);
        params.push_back(fmt::format("{} {} {} {} {} {} {}", p.Name.toStdString(), p.ValueType, p.ReadAddr, p.WriteAddr,
                                     p.Code, p.Value.toStdString(), p.BBAddr));
    }
    // Comparing whole vectors catches a missing, extra or misplaced parameter as well as a wrong
    // field. The trailing 0 in each expected line is the parameter's BBAddr.
    EXPECT_EQ(params, expected);

    // Name and number of copies: 18 groups of five and 5 single ones make 95 transactions. The
    // copies of a group stand next to each other, so changing a count shifts the identifiers of
    // every group after it.
    const std::vector<std::pair<const char*, int>> transactions = {
        {"Читаем заводской номер прибора", 1}, {"Сброс", 1}, {"Читаем состояние НОРК-010м", 5},
        {"Каналы - отключение датчиков ТРД", 5}, {"Температура - запуск поверки - канал %d", 5},
        {"Температура - считываем измеренные значения  - канал %d", 5},
        {"Температура - запись поправок для температуры", 5}, {"Расход - запуск поверки - канал %d", 5},
        {"Расход - считываем измеренные значения - канал %d", 5},
        {"Давление - считываем измеренные значения в канале", 5}, {"Калибровка давления", 5},
        {"Запуск поверки давления", 5}, {"Тепло - запуск поверки - канал %d", 5},
        {"Тепло - считываем измеренные значения - канал %d", 5}, {"Общие параметры - чтение", 1},
        {"Заводской номер - чтение", 1}, {"Температурный вход %d - чтение параметров", 5},
        {"Импульсный вход %d - чтение параметров", 5}, {"Давление %d - чтение параметров", 5},
        {"Общие параметры - запись", 1}, {"Температурный вход %d - запись параметров", 5},
        {"Импульсный вход %d - запись параметров", 5}, {"Давление %d - запись параметров", 5},
    };
    std::vector<std::string> expectedNames;
    for (const auto& [name, n] : transactions)
        for (int k = 1; k <= n; ++k)
            expectedNames.push_back(FormatIndex(QString::fromUtf8(name), k).toStdString());
    std::vector<std::string> names;
    for (int id = firstTrans; id < bbm.Transactions().Count(); ++id)
        names.push_back(bbm.Transactions().Item(id).Name.toStdString());
    EXPECT_EQ(names, expectedNames);
}

TEST_F(Nork10MTest, StartsSendTheWritesOfTheirPointWithItsSubIndexes)
{
    model->SetSensor(4, 2); // Pt500, 1.391: code 3
    // Values travel as text: the 49 in the two enable writes is the character "1", and the 4
    // before it is the point. The type write instead packs both into one byte, 4 x 16 + 3 = 67.
    EXPECT_TRUE(model->StartTemperature(4));
    // Sensor type as 216, 4 x 16 + code, 0; the connection 175 with its own value byte.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "Точка 4 - тип ПТ: 216,67,0,0,0",
                          "Точка 4 - разрешение использования ПТ: 231,4,49,0,0",
                          "Канал 4 - подключение точки термодатчика: 175,1,3,0,0",
                          "Канал 4 - признак использования датчика температуры в расчетном канале: 240,4,49,0,0",
                      }));
    answerAll();
    EXPECT_EQ(events, (std::vector<std::string>{"VerifyStarted 4"}));

    // Forgets anything recorded while the answers were being handled, so the next check sees only
    // the reads of ReadStatus.
    rec->calls.clear();
    // The kind of status comes first and the channel second. A read sends only the parameter's
    // number and the point, hence "22,4" and "7,4".
    EXPECT_TRUE(model->ReadStatus(4, 4));
    EXPECT_EQ(sent(), (std::vector<std::string>{"Точка 4 - температура, С: 22,4", "Точка 4 - сопротивление, Ом: 7,4"}));
    // Both reads, temperature and resistance, get the same text; only the temperature is checked
    // after it.
    answerAll("21.5");
    EXPECT_DOUBLE_EQ(model->GetTemperature(4), 21.5);

    model->SetMinCur(2, 0);
    model->SetMaxCur(2, 1);
    model->SetMaxPress(2, 6);
    EXPECT_TRUE(model->StartPressure(2));
    // The two current codes together select the type: 0 and 1 give 2 here, while 0 and 0 give 1 in
    // the current range test below.
    EXPECT_EQ(value(TRegField::PressureTypeReg, 2), "2");
    // For pressure 0 means in use, the opposite of the flow parameter checked below, where 1 means
    // in use.
    EXPECT_EQ(value(TRegField::PEnableReg, 2), "0");
    EXPECT_EQ(value(TRegField::PConnectReg, 2), "0");
    EXPECT_EQ(value(TRegField::PMaxReg, 2), "1.000000");
    answerAll();

    EXPECT_TRUE(model->StartConsumption(5));
    EXPECT_EQ(value(TRegField::VConnectReg, 5), "3");
    EXPECT_EQ(value(TRegField::VEnableReg, 5), "1");
    EXPECT_EQ(value(TRegField::PeriodReg), "5");
}

TEST_F(Nork10MTest, PointThreeSendsNothingAndLowersTheDeviceWait)
{
    // The position of the point differs between the calls: it is the first argument of the Start
    // methods and Calibrate, but the second of ReadParam and WriteParam.
    const std::vector<std::function<bool()>> calls = {
        [&] { return model->StartTemperature(3); }, [&] { return model->StartConsumption(3); },
        [&] { return model->StartPressure(3); },    [&] { return model->StartWarm(3); },
        [&] { return model->Calibrate(3, 2); },     [&] { return model->ReadParam(1, 3); },
        [&] { return model->WriteParam(3, 3); },
    };
    // The false result tells the caller there is nothing to wait for.
    for (const auto& call : calls)
        EXPECT_FALSE(call());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(value(TRegField::TEnableReg, 3), "1"); // untouched

    model->SensorsOff();
    std::vector<std::string> offs = sent();
    // Three use parameters (temperature, pressure, flow) for each of the four points 1, 2, 4 and 5
    // make 12 writes.
    EXPECT_EQ(offs.size(), 12u);
    for (const std::string& s : offs)
        EXPECT_EQ(s.find(" 3 "), std::string::npos) << s;
    // The off value depends on the parameter: 3 for temperature and pressure, 0 for flow.
    EXPECT_EQ(value(TRegField::TEnableReg, 1), "3");
    EXPECT_EQ(value(TRegField::PEnableReg, 5), "3");
    EXPECT_EQ(value(TRegField::VEnableReg, 2), "0");
    answerAll();
    // Twelve answers raise a single event: it reports the whole switch-off, not each point.
    EXPECT_EQ(events, (std::vector<std::string>{"SensorsOff"}));
}

TEST_F(Nork10MTest, CodesOfSensorsAndCurrentRanges)
{
    // The sensor and W100 are set separately but stored as one code. W100 1 must survive the
    // second SetSensor, which gives sensor 3 with W100 1, code 10.
    model->SetSensor(2, 2);
    model->SetW100(2, 1);
    model->SetSensor(2, 3);
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2), "10");
    EXPECT_EQ(errorOf([&] { model->SetSensor(2, 0); }), "TNORK10M.FCodeFromSenW100 - wrong ASensor or AW100");
    struct Case {
        int code;
        int sensor;
        int w100;
    };
    // The codes come in pairs per sensor, the odd one with W100 0 and the even one with W100 1.
    // The last case, code 10, leaves sensor 3 behind, and the check after the loop relies on that.
    for (const Case c : {Case{3, 2, 0}, {4, 2, 1}, {5, 1, 0}, {6, 1, 1}, {7, 4, 0}, {8, 4, 1}, {9, 3, 0}, {10, 3, 1}}) {
        set(TRegField::SensorTypeReg, 1, std::to_string(c.code));
        EXPECT_EQ(model->GetSensor(1), c.sensor);
        EXPECT_EQ(model->GetW100(1), c.w100);
    }
    set(TRegField::SensorTypeReg, 1, "2"); // outside the table: the kept codes stay
    EXPECT_EQ(model->GetSensor(1), 3);

    model->SetMinCur(1, 0);
    model->SetMaxCur(1, 0);
    model->StartPressure(1);
    EXPECT_EQ(value(TRegField::PressureTypeReg, 1), "1");
    // Empties the recording, so the empty sent() below proves that the refused start queued
    // nothing.
    answerAll();
    model->SetMinCur(1, 1);
    EXPECT_EQ(errorOf([&] { model->StartPressure(1); }),
              "НОРК-10М поддерживает только следующие интервалы тока 4-20, 0-5, 0-20 мА.");
    EXPECT_TRUE(sent().empty());

    // Valid points are 1 to 5, so both 6 and 0 are refused. The texts are compared whole, so any
    // change to a message's wording fails here.
    EXPECT_EQ(errorOf([&] { model->GetSensor(6); }), "TNORK10M.GetSensor wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetMaxPress(6, 1); }), "TNORK10M.SetMaxCur wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetPressure(0); }), "TNORK10M.GetPressure - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetCurrent(6); }), "TNORK10M.GetR wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->StartTemperature(6); }), "TNORK10M.StartTemperature - wrong AChannel");
}

TEST_F(Nork10MTest, FailureWordAndUseParameters)
{
    EXPECT_TRUE(model->ReadFailures(4));
    // The failure word of point 4 is asked for with index 3, counted from 0, while the temperature
    // read above sends point 4 as 4.
    EXPECT_EQ(sent(), (std::vector<std::string>{"Отказ датчиков: 250,3"}));
    answerAll("4");
    EXPECT_EQ(events, (std::vector<std::string>{"FailuresRead"}));
    // The answer 4 is binary 100: only the bit for pressure is set, so the temperature and flow
    // failures of the same point must stay false.
    EXPECT_TRUE(model->GetFailureP(4));
    EXPECT_FALSE(model->GetFailureT(4) || model->GetFailureV(4));
    EXPECT_EQ(errorOf([&] { model->GetFailureT(6); }), "TNORK10M.GetFailureP wrong AIndex");

    // Pressure use: 0 on, 3 off; the flow use is another parameter.
    set(TRegField::PEnableReg, 2, "0");
    set(TRegField::VEnableReg, 2, "1");
    EXPECT_TRUE(model->GetEnabledP(2));
    set(TRegField::PEnableReg, 2, "3");
    EXPECT_FALSE(model->GetEnabledP(2));
    // SetTCW works through the temperature use parameter: false stores 3, and GetTCW reads the
    // state back from it.
    model->SetTCW(1, false);
    EXPECT_EQ(value(TRegField::TEnableReg, 1), "3");
    EXPECT_FALSE(model->GetTCW(1));
    model->SetTCW(1, true);
    EXPECT_TRUE(model->GetTCW(1));
}

TEST_F(Nork10MTest, DateAndTimeTravelAsFixedReversedText)
{
    model->SetTime(QDateTime(QDate(2000, 1, 1), QTime(10, 5, 7), Qt::UTC));
    model->SetDate(QDateTime(QDate(2006, 3, 14), QTime(0, 0), Qt::UTC));
    // Read backwards the text is 060314100507: year 06, month 03, day 14, then 10:05:07. Each
    // setter replaces only its own half, so the 2000-01-01 passed to SetTime leaves no trace.
    EXPECT_EQ(value(TRegField::DateTimeTextReg), "705001413060");
    // An afternoon hour stays two 24-hour digits.
    model->SetTime(QDateTime(QDate(2000, 1, 1), QTime(21, 0, 9), Qt::UTC));
    EXPECT_EQ(value(TRegField::DateTimeTextReg), "900012413060");
    EXPECT_TRUE(model->WriteParam(0, 1));
    const auto writes = sent();
    // Must stop the test on a mismatch, since the next line indexes the list.
    ASSERT_EQ(writes.size(), 4u);
    // After the number 65 come the twelve characters of the text as character codes: 57 is "9", 48
    // is "0", and so on through 900012413060.
    EXPECT_EQ(writes[1], "Дата & Время: 65,57,48,48,48,49,50,52,49,51,48,54,48,0,0");
    answerAll();

    set(TRegField::DateTextReg, 1, "14.03.06");
    set(TRegField::TimeTextReg, 1, "10:05:07");
    // Reading uses the separate date and time texts, not the combined one written above. The
    // two-digit year 06 is taken as 2006.
    EXPECT_EQ(model->GetDate().date(), QDate(2006, 3, 14));
    EXPECT_EQ(model->GetTime().time(), QTime(10, 5, 7));
    EXPECT_EQ(model->GetClockRaw(), 0);
}

TEST_F(Nork10MTest, EachGroupClaimsOnlyItsFiveCopies)
{
    struct Case {
        std::function<bool()> run;
        const char* event;
    };
    // Points 1 and 5 are the first and last copies of a group, where a wrong group boundary would
    // let a neighbour claim the finished transaction. The event number is not always an argument:
    // Calibrate with 2 raises 4, and with 3 raises 6.
    const Case cases[] = {
        {[&] { return model->Calibrate(1, 2); }, "Calibrated 4"},
        {[&] { return model->Calibrate(5, 3); }, "Calibrated 6"},
        {[&] { return model->ReadStatus(6, 1); }, "StatusRead 6"},
        {[&] { return model->ReadStatus(6, 4); }, "StatusRead 6"},
        {[&] { return model->ReadStatus(5, 5); }, "StatusRead 5"},
        {[&] { return model->ReadStatus(7, 1); }, "StatusRead 7"},
        {[&] { return model->ReadStatus(8, 1); }, "StatusRead 8"},
        {[&] { return model->StartWarm(1); }, "VerifyStarted 7"},
        {[&] { return model->ReadParam(0, 1); }, "ParamRead 0"},
        {[&] { return model->ReadParam(5, 1); }, "ParamRead 5"},
        {[&] { return model->ReadParam(2, 5); }, "ParamRead 2"},
        {[&] { return model->WriteParam(1, 1); }, "ParamWritten 1"},
        {[&] { return model->Reset(); }, "ResetDone"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run()) << c.event;
        answerAll();
        // Exactly one event is allowed, so a transaction claimed by two groups fails as surely as
        // one claimed by none.
        EXPECT_EQ(events, (std::vector<std::string>{c.event}));
        events.clear();
    }
    // Two ways of refusing: ReadParam(4, 1) throws because its transaction is empty, while the two
    // calls below return false and show a message box each.
    EXPECT_EQ(errorOf([&] { model->ReadParam(4, 1); }), "TNORK10M.ReadParam: Попытка выполнить пустую транзакцию.");
    EXPECT_FALSE(model->ReadParam(17, 1));
    EXPECT_FALSE(model->WriteParam(5, 1));
    ASSERT_EQ(guard.dialogs.boxes().size(), 2u);
    EXPECT_EQ(guard.dialogs.boxes()[0].text, QStringLiteral("TNORKBase.ReadParam - add code here"));
    EXPECT_TRUE(sent().empty());

    // A model that was never given a manager must refuse to build its map with an error.
    auto unbound = std::make_shared<TNORK10M>();
    EXPECT_EQ(errorOf([&] { unbound->RequestQID(); }), "TNORK.RequestQID FBBM = nil");
}
