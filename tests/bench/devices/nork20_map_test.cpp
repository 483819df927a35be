// The 020's register map and transactions as the manager holds them after RequestQID, for both
// device types, against the device's documented map: identifiers are indexes, so order, names,
// addresses, types, defaults and coefficients are the contract with every caller.

#include "bench/comm/modbus_manager.h"
#include "bench/devices/nork20.h"
#include "tests/bench/devices/map_listing.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;
using testing_support::TransRow;
using testing_support::withIndex;

namespace {

// One documented row: N registers named after NAME (%d = 1..N), addresses STRIDE apart.
struct MapRow {
    // Copy i, counted from 1, takes the name with %d replaced by i; the single rows have no %d.
    // The transactions below refer to registers by these texts, so the spelling, down to double
    // spaces, has to agree in both tables.
    const char* name;
    int space; // 0 holding, 1 input
    int type;
    // Address of the first copy; copy i, counted from 0, sits at address + stride * i. With 0x86,
    // stride 5 and six copies the last one is at 0x86 + 25 = 0x9F. Rows may share an address:
    // enable and failure both start at 0xAD, so one device byte is held as two registers.
    int address;
    int n;
    // Zero in the single rows, where only i = 0 is computed. The heat formula rows step by 41, the
    // distance between heat systems: 0x13, 0x3C, 0x65.
    int stride;
    double def;
    // Added to def once per copy. Only the RTD link row uses it: 0x11 gives the six points the
    // defaults 0x00, 0x11, 0x22, 0x33, 0x44 and 0x55, while the copies of other rows share one
    // default.
    double defStep;
    // Part of the compared line, so a changed scale fails the test even when the address is right.
    double koef;
    int only; // 0 both types, else the only type that has it
};

// clang-format off
const MapRow kMap[] = {
    {"Заводской номер прибора", 0, 19, 0x8000, 1, 0, 0, 0, 1, 0},
    {"Системные часы", 0, 19, 0x8002, 1, 0, 0, 0, 1, 0},
    {"Точка %d - подключение РТД", 0, 17, 0x86, 6, 5, 0, 0x11, 1, 0},
    {"Точка %d - разрешение ПД / ПР / ПТ", 0, 17, 0xAD, 6, 5, 0, 0, 1, 0},
    {"Точка %d - отказ датчиков", 0, 17, 0xAD, 6, 5, 0, 0, 1, 0},
    {"Канал %d - договорная температура", 0, 4, 0xC06A, 6, 28, 0, 0, 1, 0},
    {"Канал %d - договорное давление", 0, 4, 0xC072, 6, 28, 5000, 0, 1, 0},
    {"Давление холодной воды", 0, 4, 0xC056, 1, 0, 2000, 0, 1, 0},
    {"Температура холодной воды (зимой), C", 0, 4, 0xC04E, 1, 0, 0, 0, 1, 0},
    {"Точка %d - тип ПТ", 0, 17, 0xAB, 6, 5, 0x32, 0, 1, 0},
    {"Точка %d - температура", 1, 4, 0xC058, 6, 6, 0, 0, 1, 0},
    {"Точка %d - аддитивная температурная поправка", 0, 16, 0xA9, 6, 5, 0, 0, 0.01, 1},
    {"Точка %d - аддитивная температурная поправка (Ом)", 0, 4, 0xC11E, 6, 8, 0, 0, 1, 7},
    {"Канал %d -  мультипликативная  температурная поправка", 0, 4, 0xC120, 6, 8, 1, 0, 1, 7},
    {"Точка %d - сопротивление (Ом)", 1, 4, 0xC07A, 6, 4, 0, 0, 1, 7},
    {"Точка %d - вес импульса", 0, 4, 0xC10C, 6, 2, 1000, 0, 0.001, 0},
    {"Канал %d - полная масса воды", 0, 4, 0xC066, 6, 28, 0, 0, 1, 0},
    {"Канал %d - дробная часть полной массы", 0, 4, 0xC068, 6, 28, 0, 0, 1, 0},
    {"Точка %d - тип ПД", 0, 18, 0xAC, 6, 5, 0xA6, 0, 1, 0},
    {"Точка %d - давление", 1, 4, 0xC05A, 6, 6, 0, 0, 1, 0},
    {"Точка %d - поправка давления", 0, 16, 0xAA, 6, 5, 0, 0, 0.1, 1},
    {"Точка %d - аддитивная поправка давления (А)", 0, 4, 0xC122, 6, 8, 0, 0, 1000, 7},
    {"Точка %d - мультипликативная поправка давления", 0, 4, 0xC124, 6, 8, 1, 0, 1, 7},
    {"Точка %d - ток (А)", 1, 4, 0xC07C, 6, 4, 0, 0, 1000, 7},
    {"Теплосистема 1 - W1 (целая часть)", 0, 4, 0xC000, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 1 - W2 (целая часть)", 0, 4, 0xC002, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 2 - W3 (целая часть)", 0, 4, 0xC00C, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 2 - W4 (целая часть)", 0, 4, 0xC00E, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 3 - W5 (целая часть)", 0, 4, 0xC018, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 3 - W6 (целая часть)", 0, 4, 0xC01A, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 1 - W1 (дробная часть)", 0, 4, 0xC006, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 1 - W2 (дробная часть)", 0, 4, 0xC008, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 2 - W3 (дробная часть)", 0, 4, 0xC012, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 2 - W4 (дробная часть)", 0, 4, 0xC014, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 3 - W5 (дробная часть)", 0, 4, 0xC01E, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 3 - W6 (дробная часть)", 0, 4, 0xC020, 1, 0, 0, 0, 1000, 0},
    {"Теплосистема 1 - номер канала массы 1 для W1", 0, 17, 0x0B, 1, 0, 1, 0, 1, 0},
    {"Теплосистема 1 - номер канала массы 1 для W2", 0, 17, 0x0D, 1, 0, 2, 0, 1, 0},
    {"Теплосистема 2 - номер канала массы 1 для W3", 0, 17, 0x34, 1, 0, 3, 0, 1, 0},
    {"Теплосистема 2 - номер канала массы 1 для W4", 0, 17, 0x36, 1, 0, 4, 0, 1, 0},
    {"Теплосистема 3 - номер канала массы 1 для W5", 0, 17, 0x5D, 1, 0, 5, 0, 1, 0},
    {"Теплосистема 3 - номер канала массы 1 для W6", 0, 17, 0x5F, 1, 0, 6, 0, 1, 0},
    {"Теплосистема 1 - номер канала энтальпии 2 для W1", 0, 17, 0x0F, 1, 0, 1, 0, 1, 0},
    {"Теплосистема 1 - номер канала энтальпии 1 для W2", 0, 17, 0x11, 1, 0, 2, 0, 1, 0},
    {"Теплосистема 2 - номер канала энтальпии 1 для W3", 0, 17, 0x38, 1, 0, 3, 0, 1, 0},
    {"Теплосистема 2 - номер канала энтальпии 1 для W4", 0, 17, 0x3A, 1, 0, 4, 0, 1, 0},
    {"Теплосистема 3 - номер канала энтальпии 1 для W5", 0, 17, 0x61, 1, 0, 5, 0, 1, 0},
    {"Теплосистема 3 - номер канала энтальпии 1 для W6", 0, 17, 0x63, 1, 0, 6, 0, 1, 0},
    {"Теплосистема 1 - номер канала энтальпии 1 для W1", 0, 17, 0x10, 1, 0, 0, 0, 1, 0},
    {"Теплосистема 1 - номер канала энтальпии 2 для W2", 0, 17, 0x12, 1, 0, 0, 0, 1, 0},
    {"Теплосистема 2 - номер канала энтальпии 2 для W3", 0, 17, 0x39, 1, 0, 0, 0, 1, 0},
    {"Теплосистема 2 - номер канала энтальпии 2 для W4", 0, 17, 0x3B, 1, 0, 0, 0, 1, 0},
    {"Теплосистема 3 - номер канала энтальпии 2 для W5", 0, 17, 0x62, 1, 0, 0, 0, 1, 0},
    {"Теплосистема 3 - номер канала энтальпии 2 для W6", 0, 17, 0x64, 1, 0, 0, 0, 1, 0},
    {"Теплосистема %d - индекс формулы W1", 0, 17, 0x13, 3, 41, 3, 0, 1, 0},
    {"Теплосистема %d - индекс формулы W2", 0, 17, 0x14, 3, 41, 3, 0, 1, 0},
};

// A documented transaction: N copies named after NAME; each action "R name" or "W name" where
// %d is the copy, "*" before the name means every point 1..6, and a trailing "|1" or "|7" the
// only type that has the action.
const std::vector<TransRow> kTransactions = {
    {"Читаем заводской номер прибора", 1, {"R Заводской номер прибора"}},
    {"Отказы датчиков РТД", 6, {"R Точка %d - отказ датчиков"}},
    {"Отключаем датчики РТД", 1, {"W *Точка %d - разрешение ПД / ПР / ПТ"}},
    {"Температура - считываем измеренные значения", 6, {"R Точка %d - температура", "R Точка %d - сопротивление (Ом)|7"}},
    {"Температура - запись поправок для температуры", 6,
     {"W Точка %d - аддитивная температурная поправка|1", "W Точка %d - аддитивная температурная поправка (Ом)|7",
      "W Канал %d -  мультипликативная  температурная поправка|7"}},
    {"Температура - запуск поверки - канал %d", 6, {"W Точка %d - тип ПТ", "W Точка %d - разрешение ПД / ПР / ПТ"}},
    {"Объемный расход - считываем измеренные значения в канале", 6,
     {"R Канал %d - полная масса воды", "R Канал %d - дробная часть полной массы"}},
    {"Расход - запуск поверки - канал %d", 6,
     {"W Точка %d - вес импульса", "W Точка %d - разрешение ПД / ПР / ПТ", "W Канал %d - договорное давление",
      "W Канал %d - договорная температура"}},
    {"Давление - считываем измеренные значения в канале", 6, {"R Точка %d - давление", "R Точка %d - ток (А)|7"}},
    {"Калибровка давления", 6,
     {"W Точка %d - поправка давления|1", "W Точка %d - мультипликативная поправка давления|7",
      "W Точка %d - аддитивная поправка давления (А)|7"}},
    {"Запуск поверки давления", 6,
     {"W Точка %d - разрешение ПД / ПР / ПТ", "W Точка %d - подключение РТД", "W Точка %d - тип ПД"}},
    {"Тепло - считываем измеренные значения", 6, {"R @int%d", "R @frac%d"}},
    {"Теплосистема - запуск поверки тепла - %d", 6,
     {"W @mass%d", "W @enth1%d", "W @enth2%d", "W @formula%d", "W Температура холодной воды (зимой), C",
      "W Давление холодной воды"}},
    {"Сброс", 1,
     {"W *Канал %d - полная масса воды", "W *Канал %d - дробная часть полной массы", "W *@int%d", "W *@frac%d"}},
    {"Общие параметры - чтение", 1,
     {"R Заводской номер прибора", "R Системные часы", "R Температура холодной воды (зимой), C",
      "R Давление холодной воды"}},
    {"Заводской номер - чтение", 1, {"R Заводской номер прибора"}},
    {"Температурный вход %d - чтение параметров", 6,
     {"R Точка %d - разрешение ПД / ПР / ПТ", "R Точка %d - тип ПТ", "R Точка %d - аддитивная температурная поправка|1",
      "R Точка %d - аддитивная температурная поправка (Ом)|7", "R Канал %d -  мультипликативная  температурная поправка|7"}},
    {"Импульсный вход %d - чтение параметров", 6, {"R Точка %d - разрешение ПД / ПР / ПТ", "R Точка %d - вес импульса"}},
    {"Давление %d - чтение параметров", 6,
     {"R Точка %d - разрешение ПД / ПР / ПТ", "R Канал %d - договорное давление", "R Точка %d - поправка давления|1",
      "R Точка %d - мультипликативная поправка давления|7", "R Точка %d - аддитивная поправка давления (А)|7"}},
    {"Общие параметры - запись", 1,
     {"W Заводской номер прибора", "W Системные часы", "W Температура холодной воды (зимой), C",
      "W Давление холодной воды"}},
    {"Температурный вход %d - запись параметров", 6,
     {"W Точка %d - разрешение ПД / ПР / ПТ", "W Точка %d - тип ПТ", "W Точка %d - аддитивная температурная поправка|1",
      "W Точка %d - аддитивная температурная поправка (Ом)|7", "W Канал %d -  мультипликативная  температурная поправка|7"}},
    {"Импульсный вход %d - запись параметров", 6, {"W Точка %d - разрешение ПД / ПР / ПТ", "W Точка %d - вес импульса"}},
    {"Давление %d - запись параметров", 6,
     {"W Точка %d - разрешение ПД / ПР / ПТ", "W Канал %d - договорное давление", "W Точка %d - поправка давления|1",
      "W Точка %d - мультипликативная поправка давления|7", "W Точка %d - аддитивная поправка давления (А)|7"}},
};
// clang-format on

// The names of the heat registers of heat value K, which follow no single pattern.
std::string heatName(const std::string& what, int k)
{
    // Each heat system has two heat values, so the division rounds up in pairs: k = 1, 2 give 1, k
    // = 3, 4 give 2 and k = 5, 6 give 3.
    const int s = (k + 1) / 2;
    // The W number here is the value's own, 1 to 6, not its place within the system: k = 4 with
    // "frac" gives "Теплосистема 2 - W4 (дробная часть)".
    if (what == "int" || what == "frac")
        return fmt::format("Теплосистема {} - W{} ({} часть)", s, k, what == "int" ? "целая" : "дробная");
    if (what == "mass")
        return fmt::format("Теплосистема {} - номер канала массы 1 для W{}", s, k);
    // "enth1" means the register whose default is the value's own channel number. For W1 alone the
    // map calls that one enthalpy 2 (0x0F, default 1); for W2 to W6 it is enthalpy 1, as 0x38 with
    // default 3 for W3.
    if (what == "enth1")
        return fmt::format("Теплосистема {} - номер канала энтальпии {} для W{}", s, k == 1 ? 2 : 1, k);
    // The other register of the pair, one address above "enth1" and with default 0. It mirrors the
    // exception for W1, so the two branches must change together or both would name the same
    // register.
    if (what == "enth2")
        return fmt::format("Теплосистема {} - номер канала энтальпии {} для W{}", s, k == 1 ? 1 : 2, k);
    // Any word not matched above ends here, a misspelt one included. Formula names count W within
    // the system: k = 3 gives system 2 and W1, the register at 0x3C.
    return fmt::format("Теплосистема {} - индекс формулы W{}", s, k % 2 ? 1 : 2); // formula
}

// Passed to actionText as the callback that turns an action's register pattern into the documented
// name for copy k.
std::string regName(std::string pattern, int k)
{
    // A backward search from position 0 can match only at the very start, so this is a starts-with
    // test; an @ further inside a name does not count.
    if (pattern.rfind('@', 0) == 0) {
        // The keyword lies between @ and %d: in "@enth1%d" the marker is at position 6, so five
        // characters from position 1 give "enth1". Its digit belongs to the keyword and is not the
        // copy number.
        const std::string what = pattern.substr(1, pattern.find("%d") - 1);
        return heatName(what, k);
    }
    return withIndex(pattern, k);
}

// Expands the table into one text line per register, in table order. A line's position is the
// register's offset from the first identifier the model received.
std::vector<std::string> expectedRegisters(int type)
{
    std::vector<std::string> out;
    for (const MapRow& row : kMap) {
        // A row of the other type is left out whole, with no gap in its place, so the identifiers
        // of the rows after it differ between the types.
        if (row.only != 0 && row.only != type)
            continue;
        // For the RTD link row, i = 2 gives point 3 at 0x86 + 10 = 0x90 with default 0x22.
        for (int i = 0; i < row.n; ++i)
            out.push_back(testing_support::registerLine(withIndex(row.name, i + 1), row.space, row.type,
                                                        row.address + row.stride * i, row.def + row.defStep * i,
                                                        row.koef));
    }
    return out;
}

// All copies of a row come before the next row, so the copies of one transaction have consecutive
// identifiers.
std::vector<std::string> expectedTransactions(int type)
{
    std::vector<std::string> out;
    for (const TransRow& row : kTransactions) {
        for (int k = 1; k <= row.n; ++k) {
            // Some repeated rows have no %d in the name, such as the six sensor failure reads;
            // their copies share the name and only the actions tell them apart.
            std::string text = withIndex(row.name, k) + ":";
            // The 6 is the number of points a "*" action spreads over, whatever k is: the reset
            // has one copy, but its four such actions cover 24 registers.
            for (const std::string& action : row.actions)
                text += testing_support::actionText(action, k, 6, type, regName);
            out.push_back(text);
        }
    }
    return out;
}

// The parameter is the device type and must be one that RequestQID accepts; another value ends in
// the refusal tested further down.
class Nork20MapTest : public testing_support::ModelTest, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(Nork20MapTest, RegistersAndTransactionsFollowTheDocumentedMapInOrder)
{
    const int type = GetParam();
    auto model = std::make_shared<TNORK20>();
    bind(*model, 5, type);

    // Whole vectors are compared, so a missing, extra or swapped register fails even if each
    // remaining line is right.
    EXPECT_EQ(testing_support::registersFrom(*manager, firstReg), expectedRegisters(type));
    // The lines compared above carry no device address, so it is checked apart: the list of
    // registers bound to anything but 5 has to be empty.
    EXPECT_EQ(testing_support::registersOffAddress(*manager, firstReg, 5), std::vector<std::string>());
    EXPECT_EQ(testing_support::transactionsFrom(*manager, firstTrans), expectedTransactions(type));

    // The groups the base operations use start where their registers and transactions are.
    const TRegisters& regs = manager->Registers();
    // A group holds the identifier of its first register. Looking the name up shows that the group
    // points at the right row, which the list comparison cannot show.
    auto regFirst = [&](TRegField f) { return regs.Item(model->Reg(f).First).Name.toStdString(); };
    // Both types fill the same group from different rows, one in ohms for type 7 and one with
    // coefficient 0.01 for type 1.
    EXPECT_EQ(regFirst(TRegField::TAddReg), type == 7 ? "Точка 1 - аддитивная температурная поправка (Ом)"
                                                       : "Точка 1 - аддитивная температурная поправка");
    // Type 1 has a single pressure correction per point, and it is found under PMulReg.
    EXPECT_EQ(regFirst(TRegField::PMulReg), type == 7 ? "Точка 1 - мультипликативная поправка давления"
                                                       : "Точка 1 - поправка давления");
    // Two rows of three form this group: W1 of the three systems, then W2. In register order the
    // second one therefore belongs to heat value 3, not 2.
    EXPECT_EQ(model->Reg(TRegField::HeatFormulaReg).Count, 6);
    EXPECT_EQ(model->Reg(TRegField::WReg).Count, 6);
    EXPECT_EQ(model->Reg(TRegField::ResistanceReg).Registered(), type == 7);
    // Two transactions read only the serial number, the first of the table and a later one before
    // the parameter reads; this group must be the earlier.
    EXPECT_EQ(model->Trans(TTransField::ReadSerialTr).First, firstTrans);
    EXPECT_EQ(model->Trans(TTransField::ReadVTr).Count, 6);
    EXPECT_EQ(model->Trans(TTransField::StartWTr).Count, 6);
    // Groups the 020 does not fill must report it, since a base operation such as WritePeriod is
    // refused on that ground.
    EXPECT_FALSE(model->Trans(TTransField::WriteParam5Tr).Registered());
    EXPECT_FALSE(model->Trans(TTransField::WritePeriodTr).Registered());
}

// These are the two values the map distinguishes, in the last column of kMap and in the |1 and |7
// marks.
INSTANTIATE_TEST_SUITE_P(Types, Nork20MapTest, ::testing::Values(1, 7));

class Nork20RequestTest : public testing_support::ModelTest {};

TEST_F(Nork20RequestTest, RefusesOtherTypesAfterTheCommonRegistersAndAMissingManager)
{
    auto model = std::make_shared<TNORK20>();
    model->SetMBManager(manager.get());
    // An unknown type is accepted here without an error; the refusal comes only from RequestQID,
    // after it has begun to register.
    model->SetVersionID(2);
    const int before = manager->Registers().Count();
    // The registers added before the refusal stay in the manager: 46, the first eleven rows of
    // kMap. The row after them is the first that depends on the type.
    EXPECT_EQ(errorOf([&] { model->RequestQID(); }), "TNORK20.RequestQID - wrong FVersionID");
    // Eleven groups: serial, clock, RTD link, enable, failure, contract T and P, cold water P
    // and T, sensor type, temperature.
    EXPECT_EQ(manager->Registers().Count() - before, 1 + 1 + 6 + 6 + 6 + 6 + 6 + 1 + 1 + 6 + 6);

    // The type is a valid one here, so the missing manager is the only possible cause of the
    // error.
    auto unbound = std::make_shared<TNORK20>();
    unbound->SetVersionID(7);
    EXPECT_EQ(errorOf([&] { unbound->RequestQID(); }), "TNORK.RequestQID FMBM = nil");
}
