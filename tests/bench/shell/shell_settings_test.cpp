// The shell's small engines: search address lists, the link ini scheme, the main window's
// settings with their fall-backs, the log file, the port list, the search answer count.

#include "bench/comm/address_list.h"
#include "bench/comm/link_log.h"
#include "bench/comm/link_settings.h"
#include "bench/comm/serial_port_list.h"
#include "bench/core/last_err.h"
#include "bench/shell/main_settings.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/test_app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using testing_support::IniSandbox;

namespace {

QString joined(const QStringList& list)
{
    return list.join(QLatin1Char(' '));
}

} // namespace

// Pieces are parted at commas and the result keeps the order of the text. Spaces around a number
// do not matter, so "10 - 12" expands like "10-12". When a bound lies outside 1 to 247, that bound
// alone comes back, 0 for "0-2" and 300 for "1-300", so a later check has the bad number to show.
TEST(ShellAddressList, NumbersTextGivesAddressesInOrder)
{
    struct Case {
        const char* text;
        const char* addresses;
    } cases[] = {
        {"1, 3-5, 9", "1 3 4 5 9"},
        {"1,2,3", "1 2 3"},
        {"  7", "7"},
        {"5-3", ""},            // end below start adds nothing
        {"1-2-3, 4", "4"},      // three pieces mean nothing
        {"10 - 12", "10 11 12"},
        {"abc", "abc"},         // kept so that the check can name it
        {"1-300", "300"},       // a range reaching beyond 247 is not expanded
        {"0-2", "0"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(AddressesFromNumbers(QString::fromUtf8(c.text))), QString::fromUtf8(c.addresses)) << c.text;
}

TEST(ShellAddressList, OnlyDeviceAddressesAreValid)
{
    // The result is an optional: without a value when the whole list is valid, otherwise holding
    // the offending text as it was given.
    EXPECT_FALSE(FirstInvalidAddress({"1", "247", "9"}));
    // Both 0 and 300 are out of range; the one earlier in the list is reported.
    EXPECT_EQ(FirstInvalidAddress({"1", "0", "300"}).value(), "0");
    EXPECT_EQ(FirstInvalidAddress({"248"}).value(), "248");
    EXPECT_EQ(FirstInvalidAddress({"x"}).value(), "x");
    // An empty entry is invalid too. The optional then holds an empty text, which is not the same
    // as having no value.
    EXPECT_EQ(FirstInvalidAddress({""}).value(), "");
    EXPECT_EQ(joined(AddressesFromRange(3, 5)), "3 4 5");
    // A reversed range gives an empty list, just as "5-3" does in the text form.
    EXPECT_TRUE(AddressesFromRange(5, 3).isEmpty());
}

TEST(ShellLinkSettings, PortAndSpeedOneSchemeAndOlderFiles)
{
    // The last argument of each read is the caller's default, chosen so that a fall-back can be
    // told from a stored value.
    IniSandbox box;
    box.write("[ModBusZEB]\nComPort=/dev/ttyUSB0\nComSpeed=19200\n"
              "[BitBusNOR]\nComPort=2\nSpeed=1\n"
              "[ModBusNOR]\nComPort=\nComSpeed=0\n"
              "[Bad]\nComPort=-1\nSpeed=99\n");
    const TBenchIni ini = box.ini();
    EXPECT_EQ(ReadLinkPort(ini, "ModBusZEB", "COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(ReadLinkSpeed(ini, "ModBusZEB", 9600), 19200);
    // Older files kept list positions.
    EXPECT_EQ(ReadLinkPort(ini, "BitBusNOR", "COM2"), "COM3");
    // Positions count from 0, so port 2 is the third name, COM3, and speed 1 is 9600. The older
    // speed stands under the key Speed, not ComSpeed.
    EXPECT_EQ(ReadLinkSpeed(ini, "BitBusNOR", 19200), 9600);
    // An empty port and a zero speed count as not set, so the defaults come back.
    EXPECT_EQ(ReadLinkPort(ini, "ModBusNOR", "COM2"), "COM2");
    EXPECT_EQ(ReadLinkSpeed(ini, "ModBusNOR", 19200), 19200);
    // Neither -1 nor 99 is a position in the lists, so both reads give the default.
    EXPECT_EQ(ReadLinkPort(ini, "Bad", "COM1"), "COM1");
    EXPECT_EQ(ReadLinkSpeed(ini, "Bad", 4800), 4800);
    EXPECT_EQ(ReadLinkPort(ini, "Missing", "COM4"), "COM4");

    TBenchIni out = box.ini();
    WriteLinkPort(out, "New", "", 0); // nothing to store
    EXPECT_FALSE(out.ValueExists("New", "ComPort"));
    EXPECT_FALSE(out.ValueExists("New", "ComSpeed"));
    WriteLinkPort(out, "New", "/dev/pts/3", 9600);
    // COM1 and 1200 differ from what was written, so a read that fell back would fail here.
    EXPECT_EQ(ReadLinkPort(out, "New", "COM1"), "/dev/pts/3");
    EXPECT_EQ(ReadLinkSpeed(out, "New", 1200), 9600);
}

// A target task out of range reads as -1: the data module refuses it, the combo shows none.
TEST(ShellMainSettings, DamagedValuesFallBackToTheirDefaults)
{
    IniSandbox box;
    // Nothing has been written to the sandbox yet: these are the results for absent keys.
    EXPECT_EQ(ReadMainWindowPlacement(box.ini()), QRect(100, 50, 800, 600));
    EXPECT_EQ(ReadTargetGoalSetting(box.ini()), 0);
    EXPECT_EQ(ReadDeviceFamilySetting(box.ini()), 0);
    EXPECT_EQ(ReadPlaceNumberSetting(box.ini()), "1");

    // For tg, a text that is no number gives 0, like an absent key, while a number outside 0 to 12
    // gives -1: 12 stays 12, 13 becomes -1. For nor, an unusable value such as 5 or -1 gives 0.
    struct Case {
        const char* tg;
        const char* nor;
        int target;
        int family;
    } cases[] = {{"2", "1", 2, 1},   {"x", "y", 0, 0},   {"7", "5", 7, 0},
                 {"12", "0", 12, 0}, {"13", "0", -1, 0}, {"-1", "-1", -1, 0}};
    for (const Case& c : cases) {
        box.write(std::string("[Settings]\ntg=") + c.tg + "\nnor=" + c.nor + "\n");
        EXPECT_EQ(ReadTargetGoalSetting(box.ini()), c.target) << c.tg;
        EXPECT_EQ(ReadDeviceFamilySetting(box.ini()), c.family) << c.nor;
    }

    // Each of the four values falls back on its own. A negative left is kept, while width 0 and
    // height "abc" become 800 and 600.
    box.write("[MainWnd]\nleft=-20\ntop=7\nwidth=0\nheight=abc\n");
    EXPECT_EQ(ReadMainWindowPlacement(box.ini()), QRect(-20, 7, 800, 600));
    TBenchIni ini = box.ini();
    WriteMainWindowPlacement(ini, QRect(10, 20, 640, 480));
    // A second ini object does the reading, so the placement has to be visible outside the one
    // that wrote it.
    EXPECT_EQ(ReadMainWindowPlacement(box.ini()), QRect(10, 20, 640, 480));
}

TEST(ShellLinkLog, TabAfterEveryFieldAndErrorsRaised)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.mbm");
    SaveLinkLog(path, {"Время", "Адрес"}, {{"10:00:01", "1"}, {"10:00:02", "3"}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The titles form the first line, and the last field of a line also has its tab before the
    // line end.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "Время\tАдрес\t\n10:00:01\t1\t\n10:00:02\t3\t\n");
    EXPECT_THROW(SaveLinkLog(dir.filePath("no/such/folder/log.mbm"), {"a"}, {}), EZebError);
}

TEST(ShellSerialPorts, PresentDevicesOnlyWithTheirHardware)
{
    QTemporaryDir dev;
    QTemporaryDir sys;
    // Opening for writing creates the files. The last three names must not be offered: ttySx, for
    // one, has no number after ttyS.
    for (const char* name : {"ttyS10", "ttyS1", "ttyS0", "ttyUSB0", "ttyACM1", "ttyprintk", "ttySx", "null"}) {
        QFile f(dev.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // ttyS1 has no UART behind it; ttyS0 has one; ttyS10 is not described (offered).
    QDir(sys.path()).mkpath("ttyS1");
    // QFile does not create folders, so both must exist before the type files are opened below.
    QDir(sys.path()).mkpath("ttyS0");
    for (auto [name, type] : {std::pair{"ttyS1/type", "0\n"}, std::pair{"ttyS0/type", "4\n"}}) {
        QFile f(sys.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(type);
    }
    const QStringList found = PresentSerialDevices(dev.path(), sys.path());
    // The groups come as ttyS, ttyUSB, ttyACM; a plain sort by name would put ttyACM1 first. The
    // USB and ACM devices are offered without any description in the second folder.
    EXPECT_EQ(found, QStringList({dev.filePath("ttyS0"), dev.filePath("ttyS10"), dev.filePath("ttyUSB0"),
                                  dev.filePath("ttyACM1")}));
    EXPECT_EQ(SerialPortChoices().mid(0, 4), QStringList({"COM1", "COM2", "COM3", "COM4"}));
    EXPECT_EQ(SerialSpeedChoices().first(), "19200");
}

