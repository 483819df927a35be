/*
 * Covers three independent helpers: an integer list, sums of powers and the shared wait window.
 * The list and the sums report bad indexes or lengths by throwing EZebError, while the window is
 * one instance that keeps its text while hidden.
 */
#include "bench/core/integer_list.h"
#include "bench/core/last_err.h"
#include "bench/core/power_sums.h"
#include "bench/shell/wait_form.h"
#include "tests/bench/support/test_app.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

using namespace brenmo::zeb;

TEST(TIntegerList, AddGetSortClear)
{
    TIntegerList list;
    for (int v : {5, 2, 9, 2})
        list.Add(v);
    // Add returns the index of the new item: four values are already in the list, so the fifth
    // gets 4.
    EXPECT_EQ(list.Add(-1), 4);
    list.Sort();
    std::vector<int> got;
    for (int i = 0; i < list.Count(); ++i)
        got.push_back(list.Get(i));
    EXPECT_EQ(got, (std::vector<int>{-1, 2, 2, 5, 9}));
    // With five items the valid indexes are 0 to 4, so this call and the next one step just past
    // either end.
    EXPECT_THROW(list.Get(5), EZebError);
    EXPECT_THROW(list.Get(-1), EZebError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(PowerSums, SumPowAndSumPowProd)
{
    const std::vector<double> empty;
    const std::vector<double> x = {1, 2, 3};
    EXPECT_EQ(SumPow(empty, 2), 0);
    EXPECT_EQ(SumPow(x, 2), 14);
    // Any of these values to the power 0 is 1, so the sum is the number of items.
    EXPECT_EQ(SumPow(x, 0), 3);
    EXPECT_EQ(SumPow(std::vector<double>{-2}, 3), -8);
    // The first exponent belongs to X and the second to Y: here 1·3 + 2·4 = 11, and with X squared
    // below 1·3 + 4·4 = 19, where the extra 5 in Y has no partner and is left out.
    EXPECT_EQ(SumPowProd(std::vector<double>{1, 2}, std::vector<double>{3, 4}, 1, 1), 11);
    // Y may be longer than X, never shorter.
    EXPECT_EQ(SumPowProd(std::vector<double>{1, 2}, std::vector<double>{3, 4, 5}, 2, 1), 19);
    EXPECT_THROW(SumPowProd(x, std::vector<double>{1}, 1, 1), EZebError);
}

TEST(TWaitForm, TextSetWhileHiddenIsShownNext)
{
    testing_support::ensureApp();
    TWaitForm* form = WaitForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form, WaitForm());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Text(), QString("Подождите..."));
    form->SetText("Идёт поиск");
    form->show();
    // The label is looked at only after show, since the text was set while the form was hidden.
    EXPECT_EQ(form->lblWait->text(), QString("Идёт поиск"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    form->hide();
    FreeWaitForm();
}
