// The 024 board's controller flashed through the programmer unit on a recording line whose
// status answers the test scripts: the busy poll, a lost answer that must not read as success
// beside an earlier status 0, and a refused run with its status lines.

#include "bench/comm/modbus_manager.h"
#include "bench/core/message_pump.h"
#include "bench/devices/prog.h"
#include "bench/procedures/controller_programming.h"
#include "tests/bench/procedures/programmer_line.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

namespace {

using namespace brenmo::zeb;
using namespace testing_support;

struct TCase {
    const char* name;
    std::vector<TStatusAnswer> answers;
    bool programmed;
    int statusReads;
    std::vector<std::string> log; // after the title
};

void PrintTo(const TCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControllerProgrammingTest : public ::testing::TestWithParam<TCase> {};

TEST_P(ControllerProgrammingTest, PollsWhileBusyAndPassesOnlyAFreshStatusZero)
{
    ensureApp();
    WaitGuard guard;
    ProgrammerLine line;
    const TCase& c = GetParam();
    line.script.assign(c.answers.begin(), c.answers.end());
    std::vector<std::string> log;
    int countdowns = 0;
    const TControllerProgrammingSteps steps{
        [&](const QString& text) { log.push_back(text.toStdString()); },
        [&](bool sent) {
            if (sent)
                WaitForAnswer(wfDevice, line.unit.get());
        },
        [&](int seconds) {
            EXPECT_EQ(seconds, 3);
            ++countdowns;
        },
        [] { WaitForAnswer(wfManager); },
    };

    std::string error = "none";
    try {
        ProgramControllerThroughUnit(*line.unit, steps);
    } catch (const std::exception& e) {
        error = e.what();
    }

    EXPECT_EQ(error, c.programmed ? "none" : "") << "a refusal is a silent error";
    EXPECT_EQ(line.statusReads, c.statusReads);
    EXPECT_EQ(countdowns, c.statusReads) << "every poll waits its 3 s first";
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Программирование контроллера");
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), c.log);
    EXPECT_EQ(line.writes, 1) << "one start of the run";
    EXPECT_FALSE(guard.fired());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ControllerProgrammingTest,
    ::testing::Values(
        TCase{"BusyThenReady", {{8, 0}, {8, 0}, {0, 0}}, true, 3, {"Успешно"}},
        // The model's status register still holds 0 from its default: a lost answer after a
        // busy one must not read as a flashed board.
        TCase{"LostAnswerAfterBusy", {{8, 0}, {1, 0}}, false, 2, {"Прибор не отвечает"}},
        TCase{"ErrorResultAtOnce", {{11, 0}}, false, 1, {"Недопустимый адрес данных"}},
        TCase{"RefusedWithBits", {{8, 0}, {0, 0x41}}, false, 2,
              {"Общая ошибка конфигурации программатора", "Программируемое устройство отсутствует"}}),
    [](const ::testing::TestParamInfo<TCase>& info) { return info.param.name; });

} // namespace
