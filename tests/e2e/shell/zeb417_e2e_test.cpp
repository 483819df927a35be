// Zeb417's shell as the operator meets it: the main window over the data module, a link opened
// on the simulator through the real server, a search, the log saved, the program closed and
// started again with its settings.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/shell/bbm_frame.h"
#include "bench/shell/frame_wrappers.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/search_device_dlg.h"
#include "tests/bench/support/test_app.h"
#include "zeb_operator.h"
#include "zeb_world.h"
#include "tests/support/test_waits.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace brenmo;
using namespace brenmo::zeb;
using brenmo::test::childTexts;
using brenmo::test::openLink;
using brenmo::test::searchFor;
using brenmo::test::searchLink;

namespace {

const char* kBench = R"(
line zeb rtu 9600
device 1 name="ГИХ 64.11.03"
device 3 name="ГРХ-2 64.45.02"
device 5 name="ГКХ 64.12.01"
device 4
  fault silence
)";

const char* kDevicesBench = R"(
line zeb rtu 9600
device 1 name="ГИХ 64.11.03"
device 2 name="ГРХ-2 64.45.02"
line nor rtu 19200
device 7 name="НОРК-03x 63.01.01.07"
line bb bitbus 19200
device 1 bitbus
  param 0x4F:0 = "НОРК-010м 20.19.05"
  param 0x50:0 = 10417
)";

const TVersionInfo kInfo{"Бренмо ЗЕБ 417", "Бренмо", "1.2.3", "", "support@example.org"};

class ZebShell : public ::testing::Test {
protected:
    explicit ZebShell(const char* bench = kBench) : world(bench) {}
    ~ZebShell() override
    {
        form.reset();
        manager.reset();
    }

    void start()
    {
        manager = std::make_unique<TManager>();
        form = std::make_unique<TMainForm>(*manager, kInfo);
    }
    void stop()
    {
        form.reset();
        manager.reset();
    }

    testing_support::WaitGuard guard; // a hanging wait fails the test; message boxes scripted
    test::ZebWorld world;
    std::unique_ptr<TManager> manager;
    std::unique_ptr<TMainForm> form;
};

TEST_F(ZebShell, SearchTheBenchSaveTheLogAndStartAgain)
{
    start();
    // A fresh ini file.
    EXPECT_EQ(form->pos(), QPoint(100, 50));
    EXPECT_EQ(form->size(), QSize(800, 600));
    EXPECT_EQ(form->windowTitle(), " Бренмо ЗЕБ 417  1.2.3");
    ASSERT_EQ(form->tv->topLevelItemCount(), 2);
    EXPECT_EQ(form->tv->topLevelItem(0), form->BenchNode());
    EXPECT_EQ(form->BenchNode()->text(0), "ЗЕБ");
    EXPECT_EQ(form->FamilyNode()->text(0), "НОРК-03x");
    EXPECT_EQ(form->cbTargetGoal->currentIndex(), 0);
    EXPECT_EQ(manager->TargetGoal(), 0);
    EXPECT_EQ(form->CurrentFrame(), manager->FrameZEB());
    TMBMFrame* zeb = manager->MBMFrameZEB();
    EXPECT_EQ(zeb->gbConnection->title(), " Соединение  ЗЕБ ");

    // Silent addresses should not hold the test up: one attempt each, with the answer time of
    // the simulated line. The frame reads them from its section when it opens the line.
    {
        TBenchIni ini;
        ini.WriteInteger("ModBusZEB", "Retries", 1);
        ini.WriteInteger("ModBusZEB", "AnswerDelay", brenmo::testing::kSimAnswerMs);
    }
    // Open the bench line on the simulator's pty, typed into the port box.
    zeb->cbComPort->setEditText(world.port("zeb"));
    zeb->cbComSpeed->setCurrentText("9600");
    zeb->btnConnect->click();
    ASSERT_TRUE(zeb->Connected()) << "no box expected: " << guard.dialogs.boxes().size();
    EXPECT_EQ(zeb->btnConnect->text(), "Закрыть");
    EXPECT_TRUE(zeb->btnSearch->isEnabled());

    // Search "1, 3-5, 9": modules answer at 1, 3 and 5; 4 and 9 stay silent.
    {
        ScopedModalScript operatorSearches([](QDialog& d) { return searchFor(d, "1, 3-5, 9"); });
        zeb->btnSearch->click();
    }
    WaitForAnswer(wfSearch);
    ASSERT_FALSE(guard.fired());
    std::vector<QStringList> found = zeb->DeviceRows();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], QStringList({"", "1", "ГИХ 64.11.03"}));
    EXPECT_EQ(found[1], QStringList({"", "3", "ГРХ-2 64.45.02"}));
    EXPECT_EQ(found[2], QStringList({"", "5", "ГКХ 64.12.01"}));
    EXPECT_EQ(childTexts(form->BenchNode()), QStringList({"ГИХ (1)", "ГРХ-2 (3)", "ГКХ (5)"}));
    form->SelectNode(form->BenchNode()->child(1));
    EXPECT_EQ(form->CurrentFrame(), manager->ModulePages(mkResistance).front());

    // Save the log.
    QTemporaryDir out;
    const QString logFile = out.filePath("search.mbm");
    {
        ScopedModalScript chooses({}, [&](const QString& extension) {
            EXPECT_EQ(extension, "mbm");
            return logFile;
        });
        zeb->btnSaveAs->click();
    }
    QFile saved(logFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "Время\tАдрес\tРегистр\tСостояние\tОписание\t");
    EXPECT_TRUE(lines[1].endsWith("\t1\t0\tУспешно\t\t")) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].endsWith("\t4\t0\tПрибор не отвечает\t\t")) << lines[3].toStdString();

    // Close the line, move the window, end the program.
    zeb->btnConnect->click();
    EXPECT_EQ(zeb->btnConnect->text(), "Открыть");
    EXPECT_FALSE(zeb->Connected());
    form->move(130, 70);
    form->resize(900, 650);
    stop();

    const TBenchIni ini;
    EXPECT_EQ(ini.ReadString("ModBusZEB", "ComPort", ""), world.port("zeb"));
    EXPECT_EQ(ini.ReadInteger("ModBusZEB", "ComSpeed", 0), 9600);
    EXPECT_EQ(ini.ReadString("ModBusZEB", "search", ""), "1, 3-5, 9");
    EXPECT_EQ(ini.ReadInteger("ModBusZEB", "AnswerDelay", 0), brenmo::testing::kSimAnswerMs);

    // Started again: placement, port and speed come back, the line is closed.
    start();
    EXPECT_EQ(form->pos(), QPoint(130, 70));
    EXPECT_EQ(form->size(), QSize(900, 650));
    zeb = manager->MBMFrameZEB();
    EXPECT_EQ(zeb->PortText(), world.port("zeb"));
    EXPECT_EQ(zeb->SpeedValue(), 9600);
    EXPECT_FALSE(zeb->Connected());
    EXPECT_EQ(form->BenchNode()->childCount(), 0);
    EXPECT_TRUE(guard.dialogs.boxes().empty());
}

// A settings file the program cannot open (a link to itself, which not even root can read):
// the operator is told at start which file and why, the program works on its defaults, and
// nothing it writes as it runs and closes replaces the file.
TEST_F(ZebShell, SettingsThatCannotBeReadAreShownAtStartAndNeverWrittenOver)
{
    const std::filesystem::path ini = TBenchIni().Path();
    std::filesystem::create_symlink(ini.filename(), ini);
    start();
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    const auto& box = guard.dialogs.boxes().front();
    EXPECT_EQ(box.caption, "Ошибка");
    EXPECT_EQ(box.icon, DialogService::Icon::Error);
    EXPECT_NE(box.text.toStdString().find(ini.string()), std::string::npos) << box.text.toStdString();
    EXPECT_NE(box.text.toStdString().find(std::strerror(ELOOP)), std::string::npos) << box.text.toStdString();
    EXPECT_EQ(form->size(), QSize(800, 600));

    // A line opened and closed, the window moved, the program ended: each writes its settings.
    TMBMFrame* zeb = manager->MBMFrameZEB();
    zeb->cbComPort->setEditText(world.port("zeb"));
    zeb->cbComSpeed->setCurrentText("9600");
    zeb->btnConnect->click();
    ASSERT_TRUE(zeb->Connected()) << "boxes: " << guard.dialogs.boxes().size();
    zeb->btnConnect->click();
    EXPECT_FALSE(zeb->Connected());
    form->move(130, 70);
    stop();
    std::error_code notALink;
    EXPECT_EQ(std::filesystem::read_symlink(ini, notALink), ini.filename()) << notALink.message();
    EXPECT_EQ(guard.dialogs.boxes().size(), 1u);
}

class ZebDevices : public ZebShell {
protected:
    ZebDevices() : ZebShell(kDevicesBench) {}

    // Opens LINK's line on the simulator's LINE at SPEED and waits for the server's report.
    void open(TLinkFrame* link, const std::string& line, int speed)
    {
        openLink(link, world.port(line), speed, guard.dialogs);
    }
    void search(TLinkFrame* link, const char* numbers)
    {
        searchLink(link, numbers);
        ASSERT_FALSE(guard.fired());
    }
};

TEST_F(ZebDevices, DeviceSearchesOnBothDeviceLines)
{
    {
        TBenchIni ini;
        ini.WriteInteger("Settings", "tg", 1);
    }
    start();
    EXPECT_EQ(manager->TargetGoal(), 1);
    open(manager->MBMFrameZEB(), "zeb", 9600);
    search(manager->MBMFrameZEB(), "1-2");
    EXPECT_EQ(childTexts(form->BenchNode()), QStringList({"ГИХ (1)", "ГРХ-2 (2)"}));

    // The Modbus devices' line: the 03x calculator becomes the workspace of target task 1.
    open(manager->MBMFrameNOR(), "nor", 19200);
    search(manager->MBMFrameNOR(), "7");
    EXPECT_EQ(childTexts(form->FamilyNode()), QStringList({"НОРК-03x"}));
    ASSERT_TRUE(manager->DeviceFrame());
    EXPECT_EQ(form->DeviceFrame(), manager->DeviceFrame());

    // The BitBus line: its device answers with its name and serial number.
    TBBMFrame* bb = manager->BBMFrameNOR();
    QString serial;
    QObject::connect(bb, &TBBMFrame::OnGetZavodNumber, [&](const QString&, const QString& n) { serial = n; });
    open(bb, "bb", 19200);
    search(bb, "");
    EXPECT_EQ(bb->DeviceRows(), std::vector<QStringList>{QStringList({"", "0", "НОРК-010м 20.19.05"})});
    EXPECT_EQ(childTexts(form->FamilyNode()), QStringList({"НОРК-010м"}));
    WaitUntil([&] { return !serial.isEmpty(); });
    EXPECT_EQ(serial, "10417");
    bb->btnConnect->click();
    EXPECT_FALSE(bb->Connected());
    EXPECT_TRUE(guard.dialogs.boxes().empty());
}

TEST_F(ZebDevices, ALineThatDoesNotOpenSaysWhyInItsLog)
{
    start();
    const QString noSuchFile = QString::fromLocal8Bit(std::strerror(ENOENT));
    const struct {
        TLinkFrame* frame;
        QString port;
        QStringList row; // after the time
    } cases[] = {
        {manager->MBMFrameZEB(), "/dev/nonexistent",
         {"/dev/nonexistent", "", "Не удалось открыть порт", "cannot open /dev/nonexistent: " + noSuchFile}},
        {manager->MBMFrameZEB(), "/etc/passwd",
         {"/etc/passwd", "", "Не удалось открыть порт", "/etc/passwd is not a serial device"}},
        {manager->BBMFrameNOR(), "/dev/nonexistent",
         {"/dev/nonexistent", "Не удалось открыть порт", "cannot open /dev/nonexistent: " + noSuchFile}},
        {manager->BBMFrameNOR(), "/etc/passwd",
         {"/etc/passwd", "Не удалось открыть порт", "/etc/passwd is not a serial device"}},
    };
    for (const auto& c : cases) {
        guard.dialogs.clear();
        const size_t rows = c.frame->LogRows().size();
        c.frame->cbComPort->setEditText(c.port);
        c.frame->btnConnect->click();
        // The BitBus line's outcome comes later, as the server's report.
        WaitUntil([&] { return c.frame->LogRows().size() > rows; });
        ASSERT_FALSE(guard.fired()) << c.frame->objectName().toStdString() << " " << c.port.toStdString();
        ASSERT_EQ(c.frame->LogRows().size(), rows + 1);
        EXPECT_EQ(c.frame->LogRows().back().mid(1), c.row);
        EXPECT_EQ(c.frame->btnConnect->text(), "Открыть");
        EXPECT_FALSE(c.frame->Connected());
        EXPECT_FALSE(c.frame->btnSearch->isEnabled());
        EXPECT_TRUE(guard.dialogs.boxes().empty());
        EXPECT_EQ(guard.dialogs.sounds(), std::vector<DialogService::Sound>{DialogService::Sound::Error});
    }
    // The port typed right opens as usual, and leaves no such row.
    const size_t rows = manager->BBMFrameNOR()->LogRows().size();
    open(manager->BBMFrameNOR(), "bb", 19200);
    EXPECT_EQ(manager->BBMFrameNOR()->LogRows().size(), rows);
}

// A wizard opens the devices' link with the port of its settings (the last one opened). A port
// typed into the closed link's box meanwhile is not the open line's: the box shows the line that
// is open, and the link's log says the typed one was not used.
TEST_F(ZebDevices, APortTypedButNotOpenedIsNotShownForTheLineASettingsOpenUses)
{
    start();
    TMBMFrame* link = manager->MBMFrameNOR();
    open(link, "nor", 19200);
    link->btnConnect->click();
    ASSERT_FALSE(link->Connected());
    link->cbComPort->setEditText(world.port("zeb"));
    link->SetSpeedValue(9600);
    const size_t rows = link->LogRows().size();

    link->OpenConnection(true);
    WaitUntil([&] { return link->Connected(); });
    ASSERT_FALSE(guard.fired());
    EXPECT_EQ(link->PortText(), world.port("nor"));
    EXPECT_EQ(link->SpeedValue(), 19200);
    ASSERT_EQ(link->LogRows().size(), rows + 1);
    EXPECT_EQ(link->LogRows().back().mid(1),
              QStringList({world.port("zeb") + " 9600", "", "Порт не применен",
                           "Линия открыта по настройкам: " + world.port("nor") + " 19200"}));
    search(link, "7");
    EXPECT_EQ(link->DeviceRows(), std::vector<QStringList>{QStringList({"", "7", "НОРК-03x 63.01.01.07"})});

    // Opened from the box, the line is the one typed, and nothing more is logged.
    link->btnConnect->click();
    const size_t closedRows = link->LogRows().size();
    open(link, "nor", 19200);
    EXPECT_EQ(link->LogRows().size(), closedRows);
    EXPECT_TRUE(guard.dialogs.boxes().empty());
}

} // namespace
