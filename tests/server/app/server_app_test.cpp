#include "server/app/server_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "server/app/activation_file.h"
#include "server/app/command_line.h"
#ifdef BRENMO_SERVER_TRAY
#include <QApplication>
#include <QCloseEvent>
#include <QTreeWidget>

#include "server/app/server_form.h"
#endif

using namespace brenmo::srv;

TEST(ServerCommandLine, SwitchesAfterDashOrSlashInAnyCase)
{
    const struct {
        std::vector<std::string> args;
        TStartMode mode;
    } cases[] = {
        {{}, TStartMode::ByHand},
        {{"-REGSERVER"}, TStartMode::RegServer},
        {{"/regserver"}, TStartMode::RegServer},
        {{"-UnRegServer"}, TStartMode::UnregServer},
        {{"-Embedding"}, TStartMode::ByActivation},
        {{"/AUTOMATION"}, TStartMode::ByActivation},
        {{"REGSERVER"}, TStartMode::ByHand},    // no switch without its "-" or "/"
        {{"--regserver"}, TStartMode::ByHand},
        {{"-x", "/Embedding"}, TStartMode::ByActivation},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStartMode(c.args), c.mode) << (c.args.empty() ? "" : c.args.back());
}

TEST(ServerCommandLine, ExecLineQuotesThePathForTheBus)
{
    EXPECT_EQ(QuoteExecArgument("/opt/brenmo/BrenmoSrv"), "'/opt/brenmo/BrenmoSrv'");
    EXPECT_EQ(QuoteExecArgument("/home/a b/it's"), "'/home/a b/it'\\''s'");
}

TEST(ServerSettings, MainSectionDefaultsAndValues)
{
    // A folder of this process: test runs may share the machine.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brenmo-main-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto ini = dir / "BrenmoSrv.ini";
    std::filesystem::remove(ini);
    TMainSettings none = ReadMainSettings(ini);
    EXPECT_FALSE(none.HighPriority);
    EXPECT_TRUE(none.TenBitsForAll);
    std::ofstream(ini) << "[Main]\nHighPriority=1\nTenBitsForAll=0\n";
    TMainSettings set = ReadMainSettings(ini);
    EXPECT_TRUE(set.HighPriority);
    EXPECT_FALSE(set.TenBitsForAll);
    std::filesystem::remove_all(dir);
}

#ifdef BRENMO_SERVER_TRAY
TEST(ServerForm, TreeChoosesTheFrameAndTheWindowWillNotClose)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TServerForm form;
    EXPECT_EQ(form.windowTitle(), "Бренмо Трансор 2");
    QTreeWidget* tree = form.FrameSelectionTV();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    const struct {
        QTreeWidgetItem* node;
        QStringList columns; // empty: no frame
    } cases[] = {
        {tree->topLevelItem(0), {"Название"}},
        {tree->topLevelItem(0)->child(0), {"№", "Дата/Время", "Действие", "Дополнительно"}},
        {tree->topLevelItem(0)->child(1), {"№", "Дата/Время", "ID канала", "Действие", "Результат", "Данные"}},
        {tree->topLevelItem(3), {}},
        {tree->topLevelItem(1), {"Название"}},
    };
    for (const auto& c : cases) {
        tree->setCurrentItem(c.node);
        TLVServerFrame* frame = form.CurrentFrame();
        if (c.columns.isEmpty()) {
            EXPECT_EQ(frame, nullptr) << c.node->text(0).toStdString();
            continue;
        }
        ASSERT_NE(frame, nullptr) << c.node->text(0).toStdString();
        QStringList titles;
        for (int i = 0; i < frame->LV()->columnCount(); ++i)
            titles << frame->LV()->headerItem()->text(i);
        EXPECT_EQ(titles, c.columns);
    }
    EXPECT_EQ(tree->topLevelItem(3)->text(0), "Diag");
    QCloseEvent close;
    QApplication::sendEvent(&form, &close);
    EXPECT_FALSE(close.isAccepted());
}
#endif
