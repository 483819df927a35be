// The 03x's register map and transactions as the manager holds them after RequestQID, for both
// device types, against the device's documented map; and the map of a device of another type,
// which stops where the types part.

#include "bench/comm/modbus_manager.h"
#include "bench/devices/nork30.h"
#include "tests/bench/devices/map_listing.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace brenmo::zeb;
using testing_support::MapRow;
using testing_support::TransRow;
using testing_support::withIndex;

namespace {

// clang-format off
const std::vector<MapRow> kMap = {
    {"Заводской номер прибора", 0, 19, 0x8000, 1, 0, 0, 1, 0},
    {"Системные часы", 0, 19, 0x8010, 1, 0, 0, 1, 0},
    {"cброс накопленных значений в оперативной памяти", 0, 17, 0x31, 1, 0, 1, 1, 0},
    {"Состояние НОРК-03x", 1, 18, 0x4000, 1, 0, 0, 1, 0},
    {"Интервал накопления", 0, 17, 0x11, 1, 0, 8, 4, 0},
    {"Импульсный вход", 0, 17, 0x12, 1, 0, 0, 1, 0},
    {"Счетчик измерений", 0, 18, 0x4008, 1, 0, 0, 1, 0},
    {"Инициализация параметров, хранимых в EEPROM, значениями по умолчанию", 0, 17, 0x32, 1, 0, 1, 1, 0},
    {"архив", 0, 17, 0x39, 1, 0, 1, 1, 0},
    {"Счетчик тайм-аутов ожидания готовности EEPROM", 1, 19, 0x8032, 1, 0, 1, 1, 0},
    {"Счетчик ошибок записи EEPROM", 1, 19, 0x8034, 1, 0, 1, 1, 0},
    {"Флаги сбоев", 1, 17, 0x2, 1, 0, 0, 1, 2},
    {"Флаги сбоев", 1, 17, 0x5, 1, 0, 0, 1, 3},
    {"Частота кварца (0.01 Гц)", 0, 19, 0x8014, 1, 0, 1, 1, 0},
    {"Режим работы", 1, 18, 0x0, 1, 0, 1, 1, 0},
    {"канал %d - тип ПТ", 0, 17, 0x8, 3, 1, 0, 1, 0},
    {"канал %d - номинальное сопротивление ПТ, Ом", 0, 4, 0xC05A, 3, 2, 500, 1, 3},
    {"Применение летнего значения температура холодной воды", 0, 17, 0x50, 1, 0, 0, 1, 3},
    {"Канал %d - температура (С)", 1, 4, 0xC000, 3, 2, 0, 1, 0},
    {"Канал %d - сопротивление (Ом)", 1, 4, 0xC006, 3, 2, 0, 1, 0},
    {"Канал %d - разрешение использования ПТ", 0, 17, 0xB, 3, 1, 0, 1, 0},
    {"Канал %d - использование температуры в расчетах тепла", 0, 17, 0x33, 3, 1, 0, 1, 0},
    {"Канал %d - аддитивная температурная поправка", 0, 4, 0xC01C, 3, 2, 0, 1, 0},
    {"Канал %d -  мультипликативная  температурная поправка", 0, 4, 0xC022, 3, 2, 0, 1, 0},
    {"Температура холодной воды (зимой), C", 0, 4, 0xC008, 1, 0, 0, 1, 0},
    {"Опорное сопротивление (Ом)", 0, 4, 0xC058, 1, 0, 500, 1, 0},
    {"Канал %d - накопленный объем теплоносителя, 0.001 м3", 1, 19, 0x800C, 3, 2, 0, 0.001, 0},
    {"Канал %d - вес импульса", 0, 4, 0xC00A, 3, 2, 1000, 1, 0},
    {"Канал %d - разрешение использования ПР", 0, 17, 0xE, 3, 1, 0, 1, 0},
    {"Канал %d - использование расхода в расчетах тепла", 0, 17, 0x36, 3, 1, 0, 1, 0},
    {"Режим импульсного входа", 0, 17, 0x12, 1, 0, 0, 1, 0},
    {"Счетчик импульсов (суммарно по всем каналам)", 1, 19, 0x8036, 1, 0, 0, 1, 0},
    {"Канал %d - частота, Гц", 1, 4, 0xC01E, 3, 2, 0, 1, 0},
    {"Канал %d - договорное давление, МПа", 0, 4, 0xC000, 3, 2, 2000, 1, 0},
    {"Давление холодной воды, МПа", 0, 4, 0xC006, 1, 0, 2000, 1, 0},
    {"Канал %d - накопленное количество тепловой энергии, 0.001 ГДж", 1, 19, 0x8000, 3, 2, 0, 0.001, 0},
    {"Канал %d - накопленное количество тепловой энергии, МДж", 1, 4, 0xC03C, 3, 2, 0, 0.001, 0},
    {"Канал - использование формул для поверки", 0, 17, 0x3A, 1, 0, 1, 1, 0},
};

// A documented transaction: N copies named after NAME; each action "R name" or "W name" where
// %d is the copy, "*" before the name means channels 1..3, "|3" the type-3-only actions.
const std::vector<TransRow> kTransactions = {
    {"Читаем заводской номер прибора", 1, {"R Заводской номер прибора"}},
    {"Сброс НОРК-03x", 1, {"W cброс накопленных значений в оперативной памяти"}},
    {"Читаем состояние НОРК-03x", 1, {"R Состояние НОРК-03x"}},
    {"Инициализация параметров, хранимых в EEPROM, значениями по умолчанию", 1,
     {"W Инициализация параметров, хранимых в EEPROM, значениями по умолчанию"}},
    {"Очистка всех архивов  НОРК-03x", 1, {"W архив"}},
    {"Окончание очистки всех архивов  НОРК-03x", 1, {"R архив"}},
    {"Проверка области EEPROM хранения параметров", 1,
     {"R Счетчик тайм-аутов ожидания готовности EEPROM", "R Счетчик ошибок записи EEPROM"}},
    {"Флаг ошибок ", 1, {"R Флаги сбоев"}},
    {"Запись опорного сопротивления", 1, {"W Опорное сопротивление (Ом)"}},
    {"Запись частоты кварца", 1, {"W Частота кварца (0.01 Гц)"}},
    {"Запись периода обработки", 1, {"W Интервал накопления"}},
    {"Чтение режима работы", 1, {"R Режим работы"}},
    {"Каналы - отключение датчиков", 1,
     {"W *Канал %d - использование расхода в расчетах тепла", "W *Канал %d - использование температуры в расчетах тепла",
      "W *Канал %d - разрешение использования ПТ", "W *Канал %d - разрешение использования ПР"}},
    {"Счетчик измерений - чтение", 1, {"R Счетчик измерений"}},
    {"Температура - запуск поверки - канал %d", 6,
     {"W Интервал накопления", "W канал %d - тип ПТ", "W канал %d - номинальное сопротивление ПТ, Ом|3",
      "W Канал %d - разрешение использования ПТ"}},
    {"Температура - считываем измеренные значения  - канал %d", 6,
     {"R Канал %d - температура (С)", "R Канал %d - сопротивление (Ом)"}},
    {"Температура - запись поправок для температуры", 6,
     {"W Канал %d - аддитивная температурная поправка", "W Канал %d -  мультипликативная  температурная поправка"}},
    {"Расход - запуск поверки - канал %d", 6,
     {"W Интервал накопления", "W Канал %d - вес импульса", "W Режим импульсного входа",
      "W Канал %d - разрешение использования ПР"}},
    {"Расход - считываем измеренные значения - канал %d", 6,
     {"R Канал %d - накопленный объем теплоносителя, 0.001 м3", "R Счетчик импульсов (суммарно по всем каналам)",
      "R Канал %d - частота, Гц"}},
    {"Тепло - запуск поверки - канал %d", 6,
     {"W Канал - использование формул для поверки", "W Применение летнего значения температура холодной воды|3",
      "W Канал %d - договорное давление, МПа", "W Давление холодной воды, МПа", "W Температура холодной воды (зимой), C"}},
    {"Тепло - считываем измеренные значения - канал %d", 6,
     {"R Канал %d - накопленное количество тепловой энергии, 0.001 ГДж",
      "R Канал %d - накопленное количество тепловой энергии, МДж"}},
    {"Общие параметры - чтение", 1,
     {"R Заводской номер прибора", "R Режим импульсного входа", "R Системные часы",
      "R Температура холодной воды (зимой), C", "R Давление холодной воды, МПа"}},
    {"Заводской номер - чтение", 1, {"R Заводской номер прибора"}},
    {"Температурный вход %d - чтение параметров", 6,
     {"R Канал %d - разрешение использования ПТ", "R канал %d - тип ПТ", "R Канал %d - аддитивная температурная поправка",
      "R Канал %d -  мультипликативная  температурная поправка", "R канал %d - номинальное сопротивление ПТ, Ом|3"}},
    {"Импульсный вход %d - чтение параметров", 6,
     {"R Канал %d - разрешение использования ПР", "R Канал %d - вес импульса"}},
    {"Давление %d - чтение параметров", 6, {"R Канал %d - договорное давление, МПа"}},
    {"Общие параметры - запись", 1,
     {"W Заводской номер прибора", "W Режим импульсного входа", "W Системные часы",
      "W Температура холодной воды (зимой), C", "W Давление холодной воды, МПа"}},
    {"Температурный вход %d - запись параметров", 6,
     {"W Канал %d - разрешение использования ПТ", "W канал %d - тип ПТ", "W Канал %d - аддитивная температурная поправка",
      "W Канал %d -  мультипликативная  температурная поправка", "W канал %d - номинальное сопротивление ПТ, Ом|3"}},
    {"Импульсный вход %d - запись параметров", 6,
     {"W Канал %d - разрешение использования ПР", "W Канал %d - вес импульса"}},
    {"Давление %d - запись параметров", 6, {"W Канал %d - договорное давление, МПа"}},
};
// clang-format on


// Copies 4..6 of a per-channel group name registers of other kinds: only their names are part
// of the contract.
std::vector<std::string> expectedTransactions(int type, std::size_t rows)
{
    // Builds the wanted listing from the first ROWS rows of the table, in table order, one line
    // per copy. transactionsFrom produces the same text from the manager, so the two vectors can
    // be compared whole and a difference in order shows as well as one in content.
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows; ++r) {
        const TransRow& row = kTransactions[r];
        // Copies count from 1, as the channels do. A row with n = 6 gives six lines; where its
        // name has no %d, as with the temperature corrections, the row's name gives nothing to
        // tell the copies apart, and they are still listed six times.
        for (int k = 1; k <= row.n; ++k) {
            std::string text = withIndex(row.name, k) + ":";
            // The line ends right after the colon here. transactionsFrom leaves the actions off
            // the same copies, so both sides agree on, for example, the fourth copy of a group by
            // its name alone.
            if (k > 3) {
                out.push_back(text);
                continue;
            }
            // The type decides whether the "|3" actions appear: the temperature start has four
            // actions for type 3 but three for type 2, which has no nominal resistance register.
            // The 3 passed here is the channel count that a "*" action is spread over.
            for (const std::string& action : row.actions)
                text += testing_support::actionText(action, k, 3, type);
            out.push_back(text);
        }
    }
    return out;
}

// The fixture serves both kinds of test: TEST_P cases get the device type through GetParam, while
// the TEST_F case on the same class has no parameter, so it must not call GetParam and passes its
// own type to bind.
class Nork30MapTest : public testing_support::ModelTest, public ::testing::WithParamInterface<int> {
protected:
    // The registers from FIRST on, each of them on the model's device.
    std::vector<std::string> registersFrom(int first)
    {
        // The 5 must stay equal to the one both tests pass to bind. A register found off that
        // address is listed and fails the check, but the test goes on: the helper returns a value,
        // so the fatal ASSERT form can't be used in it.
        EXPECT_EQ(testing_support::registersOffAddress(*manager, first, 5), std::vector<std::string>());
        return testing_support::registersFrom(*manager, first);
    }

    // Lists the manager's transactions from FIRST on in the text form of expectedTransactions. The
    // model is needed only to find out which copy of its group an identifier is, since the
    // manager's items are read here just for name and actions.
    std::vector<std::string> transactionsFrom(int first, const TNORK30& model)
    {
        // Asks every transaction field of the model for the position of the identifier and answers
        // yes at the first one above 3. Going through the whole enumeration means a new
        // per-channel group is covered without a change here.
        auto beyondChannels = [&](int id) {
            for (int f = 0; f < int(TTransField::Count); ++f)
                if (model.Trans(TTransField(f)).IndexOf(id) > 3)
                    return true;
            return false;
        };
        std::vector<std::string> out;
        const TTransactions& trs = manager->Transactions();
        // Identifiers are taken in rising order, so the listing shows the order of registration,
        // which is part of what the tests compare.
        for (int id = first; id < trs.Count(); ++id) {
            const TTransactionItem& x = trs.Item(id);
            std::string text = x.Name.toStdString() + ":";
            // The channel test sits in the loop condition, so for copies 4 to 6 the body never
            // runs and the text stays at the name and colon. Moving it around the push_back
            // instead would drop those lines and shift the comparison.
            for (int a = 0; a < x.Actions.Count() && !beyondChannels(id); ++a)
                text += std::string(" ") + (x.Actions[a].Action == akRead ? "R" : "W") + " " +
                        manager->Registers().Item(x.Actions[a].RegID).Name.toStdString() + ";";
            // Pushed for every identifier, with or without actions. An action's register is shown
            // by name rather than by number, so the expected table needs no identifiers.
            out.push_back(text);
        }
        return out;
    }

    // Both tests look at the boxes it has collected: the known types must leave none, the unknown
    // type exactly one.
    testing_support::WaitGuard guard;
};

} // namespace

// Runs once for each device type. The tables hold both types, and the parameter picks the rows and
// actions that apply: the failure flags, for example, are expected at 0x2 for type 2 and at 0x5
// for type 3.
TEST_P(Nork30MapTest, RegistersAndTransactionsFollowTheDocumentedMapInOrder)
{
    const int type = GetParam();
    auto model = std::make_shared<TNORK30>();
    // Binding runs RequestQID, which fills the manager, so it has to come before any listing is
    // taken.
    bind(*model, 5, type);

    EXPECT_EQ(registersFrom(firstReg), testing_support::expectedRegisters(kMap, type));
    // The number of rows is the same for both types; they differ only in the actions inside some
    // of them.
    EXPECT_EQ(transactionsFrom(firstTrans, *model), expectedTransactions(type, kTransactions.size()));
    EXPECT_TRUE(guard.dialogs.boxes().empty());

    // Six copies per channel group, as identifiers; one state-word transaction.
    EXPECT_EQ(model->Trans(TTransField::ReadTTr).Count, 6);
    // Registers come in three copies per channel group while transactions come in six, so a
    // transaction index that exists is not yet a channel that exists.
    EXPECT_EQ(model->Trans(TTransField::WriteParam3Tr).Count, 6);
    EXPECT_EQ(model->Trans(TTransField::FailuresTr).Count, 1);
    EXPECT_EQ(model->Reg(TRegField::TemperatureReg).Count, 3);
    // Type 2 has no nominal resistance, so code working on both types must check Registered before
    // it uses this register.
    EXPECT_EQ(model->Reg(TRegField::NominalRReg).Registered(), type == 3);
    // This one is unregistered for both types, even though the table does hold pressure
    // transactions for reading and writing parameters.
    EXPECT_FALSE(model->Trans(TTransField::ReadPTr).Registered());
}

// The values reach the test as GetParam and go on to bind as the type. A further type needs its
// own rows in the tables as well as a value here.
INSTANTIATE_TEST_SUITE_P(Types, Nork30MapTest, ::testing::Values(2, 3));

// The type is 5, for which the tables have no rows of its own. The test pins both the way the
// refusal is reported and how far registration gets before it.
TEST_F(Nork30MapTest, AnotherTypeIsSaidInABoxAndStopsTheMapWhereTheTypesPart)
{
    auto model = std::make_shared<TNORK30>();
    bind(*model, 5, 5); // no exception
    // A fatal check, because the next line reads the first box and would run past the end of an
    // empty list.
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    EXPECT_EQ(guard.dialogs.boxes()[0].text, QStringLiteral("TNORK30.RequestQID - wrong VersionID"));

    // Type 2 is as good as 3 here: the rows that are kept carry no type limit, and the rest is cut
    // off.
    std::vector<std::string> common = testing_support::expectedRegisters(kMap, 2);
    // The first eleven rows have one copy each, so they make eleven lines. The twelfth would be
    // the failure flags, the first register whose address depends on the type. A row added to the
    // table before them must raise this number.
    common.resize(11); // up to the EEPROM counters
    EXPECT_EQ(registersFrom(firstReg), common);
    // Only the number, reset and state transactions are there. Those for EEPROM and archives are
    // absent, although their registers are among the eleven above. None of the three rows has a
    // type-3 action, so passing 5 changes nothing in the expected text.
    EXPECT_EQ(transactionsFrom(firstTrans, *model), expectedTransactions(5, 3));
    EXPECT_FALSE(model->Trans(TTransField::ReadTTr).Registered());

    // A model that was never bound has no manager. It is given a valid type first, so the error
    // can only come from the missing manager and not from the type; unlike the wrong type, this
    // case throws.
    auto unbound = std::make_shared<TNORK30>();
    unbound->SetVersionID(2);
    EXPECT_EQ(testing_support::errorOf([&] { unbound->RequestQID(); }), "TNORK.RequestQID FMBM = nil");
}
