/*
 * Checks the shared last-error object: raising throws EZebError and leaves the text readable
 * afterwards, and text raised on one thread does not replace another thread's text. Showing an
 * error picks the exception being handled when there is one and the stored text otherwise. The
 * display test works through the guard's recorded dialogs, which are cleared between its steps so
 * that each step counts only its own boxes and sounds.
 */
#include "bench/core/last_err.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <thread>

using namespace brenmo::zeb;
using brenmo::DialogService;
using testing_support::WaitGuard;

TEST(LastErr, RaiseKeepsTheTextAndAnEmptyTextRaisesItAgain)
{
    EXPECT_THROW(LastErr.Raise("Первая ошибка"), EZebError);
    EXPECT_EQ(LastErr.Text(), "Первая ошибка");
    // Relies on the raise above: the empty text carries nothing itself, so the stored one has to
    // come back out.
    try {
        LastErr.Raise("");
        FAIL();
    } catch (const EZebError& e) {
        EXPECT_STREQ(e.what(), "Первая ошибка");
    }
    try {
        LastErr.RaiseFmt("'{}' - не вещественное число", "1.5,0");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "'1.5,0' - не вещественное число");
    }
}

TEST(LastErr, AnotherThreadsErrorsLeaveThisThreadsTextAlone)
{
    EXPECT_THROW(LastErr.Raise("Ошибка главного потока"), EZebError);
    std::string workerText;
    std::thread worker([&] {
        try {
            LastErr.Raise("Ошибка отчета");
        } catch (const EZebError&) {
        }
        // Read on the worker itself, because the same call on the main thread would give the main
        // thread's text. The join below makes the copied string ready to compare.
        workerText = LastErr.Text();
    });
    worker.join();
    EXPECT_EQ(workerText, "Ошибка отчета");
    EXPECT_EQ(LastErr.Text(), "Ошибка главного потока");
}

TEST(LastErr, ShowErrorShowsTheHandledErrorOrTheLastText)
{
    WaitGuard guard;
    auto& dlg = guard.dialogs;

    // Inside a handler: the exception's own text, error icon and error sound.
    try {
        throw std::runtime_error("Нет связи");
    } catch (...) {
        LastErr.ShowError("Ошибка", true);
    }
    ASSERT_EQ(dlg.boxes().size(), 1u);
    EXPECT_EQ(dlg.boxes()[0].text, QString("Нет связи"));
    EXPECT_EQ(dlg.boxes()[0].caption, QString("Ошибка"));
    EXPECT_EQ(dlg.boxes()[0].icon, DialogService::Icon::Error);
    EXPECT_EQ(dlg.sounds(), std::vector<DialogService::Sound>{DialogService::Sound::Error});

    // Outside a handler: the last error text; without the beep, no icon and no sound.
    dlg.clear();
    EXPECT_THROW(LastErr.Raise("Сохранённый текст"), EZebError);
    LastErr.ShowError("Заголовок", false);
    ASSERT_EQ(dlg.boxes().size(), 1u);
    EXPECT_EQ(dlg.boxes()[0].text, QString("Сохранённый текст"));
    EXPECT_EQ(dlg.boxes()[0].icon, DialogService::Icon::None);
    EXPECT_TRUE(dlg.sounds().empty());

    // Nothing to show: no box.
    dlg.clear();
    LastErr.Clear();
    // The beep is requested here, yet with no handled exception and no stored text even the sound
    // must stay away.
    LastErr.ShowError("Ошибка", true);
    EXPECT_TRUE(dlg.boxes().empty());
    EXPECT_TRUE(dlg.sounds().empty());
}
