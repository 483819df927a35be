// Every wizard fits the main window at its default size: choosing a task neither widens the
// window nor narrows the tree, the wizard's node caption shows whole and the wizard gets at
// least the room it needs, so no field of it is squeezed.

#include "bench/frames/wizard/verification_wizard.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>

#include <memory>

namespace {

using namespace brenmo::zeb;

// Only the layouts' pending work: the wizard's bench step, posted when its first tab shows,
// stays unrun (no bench answers here).
void layOut()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

TEST(MainWindowLayout, EveryWizardFitsTheWindowAtItsDefaultSize)
{
    testing_support::IniSandbox ini;
    testing_support::WaitGuard guard;
    auto rec = std::make_shared<testing_support::Recording>();
    const MBComClientFactory fakes = [rec] { return std::make_unique<testing_support::FakeMBComClient>(rec); };
    auto factory = std::make_shared<TZebFrameFactory>();
    auto manager = std::make_unique<TManager>(factory, TLinkClients{fakes, fakes, {}});
    factory->SetManager(manager.get());
    auto form = std::make_unique<TMainForm>(*manager, TVersionInfo{"Бренмо ЗЕБ 417", "Бренмо", "1.0", "", ""});
    form->show();
    layOut();
    const QSize windowSize = form->size();
    ASSERT_EQ(windowSize, QSize(800, 600));
    const int treeWidth = form->tv->width();
    auto* frameArea = form->findChild<QScrollArea*>();
    ASSERT_NE(frameArea, nullptr);

    for (int target = 5; target <= 12; ++target) {
        SCOPED_TRACE(target);
        form->cbTargetGoal->setCurrentIndex(target);
        form->cbTargetGoalChange();
        layOut();
        auto* wizard = dynamic_cast<TVerificationWizard*>(form->CurrentFrame());
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(form->size(), windowSize);
        EXPECT_GE(form->tv->width(), treeWidth);
        const QString caption = form->WizardNode()->text(0);
        EXPECT_LE(form->tv->indentation() + form->tv->fontMetrics().horizontalAdvance(caption),
                  form->tv->viewport()->width())
            << caption.toStdString();
        EXPECT_GE(wizard->width(), wizard->minimumSizeHint().width());
        EXPECT_GE(wizard->height(), wizard->minimumSizeHint().height());
        EXPECT_FALSE(frameArea->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(frameArea->verticalScrollBar()->isVisible());
        const int digits = wizard->editPlaceNumber->fontMetrics().horizontalAdvance(QStringLiteral("0000"));
        EXPECT_GE(wizard->editPlaceNumber->width(), digits);
        EXPECT_GE(wizard->editPoveritel->width(), wizard->editPoveritel->fontMetrics().horizontalAdvance("Иванов И.И."));
        QCoreApplication::removePostedEvents(wizard); // its bench step: nobody would answer
    }
    EXPECT_FALSE(guard.fired());
    form.reset();
    manager.reset();
}

} // namespace
