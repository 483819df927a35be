#include "platform/qt/scripted_dialog_service.h"
#include "platform/qt/widgets/qt_dialog_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>

namespace {

using brenmo::DialogService;

struct ClosingCase {
    unsigned buttons;
    DialogService::Button answer;
};

// Closing a box prefers the answer that does the least; a Retry is never chosen, so a box
// without anybody to press it cannot repeat its step without end.
TEST(DialogService, ClosingAnswerPrefersTheLeastAction)
{
    // Each row pairs a button mask with its answer. The last row offers Retry alone and still
    // expects Ok, a button that was not offered.
    const ClosingCase cases[] = {
        {DialogService::Ok, DialogService::Ok},
        {DialogService::Ok | DialogService::Cancel, DialogService::Cancel},
        {DialogService::Yes | DialogService::No, DialogService::No},
        {DialogService::Abort | DialogService::Retry, DialogService::Abort},
        {DialogService::Retry | DialogService::Cancel, DialogService::Cancel},
        {DialogService::Retry, DialogService::Ok},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogService::closingAnswer(c.buttons), c.answer) << "buttons " << c.buttons;
}

TEST(ScriptedDialogService, AnswersAbortAndRetryFromItsScript)
{
    brenmo::ScriptedDialogService service;
    service.answerNext(DialogService::Retry);
    // Answers are used up in the order given: box "a" gets Retry, box "b" gets Abort, and "d"
    // finds the script empty.
    service.answerNext(DialogService::Abort);
    const unsigned buttons = DialogService::Abort | DialogService::Retry;
    EXPECT_EQ(service.messageBox(nullptr, "a", "c", DialogService::Icon::Error, buttons),
              DialogService::Retry);
    EXPECT_EQ(service.messageBox(nullptr, "b", "c", DialogService::Icon::Error, buttons),
              DialogService::Abort);
    // Unscripted: the first button offered.
    EXPECT_EQ(service.messageBox(nullptr, "d", "c", DialogService::Icon::Error, buttons),
              DialogService::Abort);
    ASSERT_EQ(service.boxes().size(), 3u);
    EXPECT_EQ(service.boxes()[0].buttons, buttons);
}

QApplication& app()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so all of them are
    // static.
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// Presses the button WHICH of the modal box once it is up, checking from the event
// loop within a generous limit.
void pressWhenShown(QMessageBox::StandardButton which)
{
    auto deadline = std::make_shared<QDeadlineTimer>(30000);
    auto* poll = new QTimer(&app());
    // Captured by value, because pressWhenShown returns before the first timeout.
    QObject::connect(poll, &QTimer::timeout, [poll, which, deadline] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->button(which)) {
            box->button(which)->click();
            poll->deleteLater();
        } else if (box && deadline->hasExpired()) {
            // Reached when a box is up but lacks the button: rejecting it ends the modal wait
            // instead of hanging the run.
            box->reject();
            poll->deleteLater();
        }
    });
    poll->start(20);
}

struct PressCase {
    QMessageBox::StandardButton pressed;
    DialogService::Button answer;
};

TEST(QtDialogService, OffersAndReportsAbortAndRetry)
{
    app();
    brenmo::QtDialogService service;
    const PressCase cases[] = {
        {QMessageBox::Abort, DialogService::Abort},
        {QMessageBox::Retry, DialogService::Retry},
    };
    for (const auto& c : cases) {
        // Must come before messageBox, which does not return until the box is answered.
        pressWhenShown(c.pressed);
        EXPECT_EQ(service.messageBox(nullptr, "text", "caption", DialogService::Icon::Error,
                                     DialogService::Abort | DialogService::Retry),
                  c.answer);
    }
}

} // namespace
