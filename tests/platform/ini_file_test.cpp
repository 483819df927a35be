#include "platform/ini_file.h"

#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using brenmo::IniFile;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("ini_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        path = dir / "prog.ini";
    }
    void TearDown() override { fs::remove_all(dir); }
    void writeRaw(const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string readRaw() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    fs::path path;
};

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    IniFile ini(path);
    EXPECT_EQ(ini.readString("Main", "X", "d"), "d");
    EXPECT_EQ(ini.readInteger("Main", "X", 7), 7);
    EXPECT_FALSE(ini.sectionExists("Main"));
}

TEST_F(IniFileTest, SectionsAndKeysMatchWithoutCaseValuesStayRaw)
{
    writeRaw("[MainWnd]\r\nLeft=100\r\nCaption=\"Бренмо\" \r\n[Настройки]\nКлюч=1\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger("mainwnd", "LEFT", 0), 100);
    EXPECT_EQ(ini.readString("MAINWND", "caption", ""), "\"Бренмо\" ");
    EXPECT_EQ(ini.readInteger("НАСТРОЙКИ", "ключ", 0), 1);
}

TEST_F(IniFileTest, NumbersAndBadValues)
{
    writeRaw("[S]\na=12\nb=$1F\nc=0x10\nd=abc\ne=-5\nf=1,5\ng=2.25\nh=\nt=1\n");
    IniFile ini(path);
    struct Case {
        const char* key;
        int expected;
    };
    for (const Case& c : {Case{"a", 12}, Case{"b", 31}, Case{"c", 16}, Case{"d", -1}, Case{"e", -5},
                          Case{"h", -1}})
        EXPECT_EQ(ini.readInteger("S", c.key, -1), c.expected) << c.key;
    EXPECT_DOUBLE_EQ(ini.readFloat("S", "f", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.readFloat("S", "g", 0), 2.25);
    EXPECT_DOUBLE_EQ(ini.readFloat("S", "d", 9), 9);
    EXPECT_TRUE(ini.readBool("S", "t", false));
    EXPECT_TRUE(ini.readBool("S", "d", true));
}

TEST_F(IniFileTest, WritesKeepOtherContentAndReplaceInPlace)
{
    IniFile ini(path);
    ini.writeString("A", "k1", "v1");
    ini.writeInteger("B", "n", 5);
    ini.writeString("a", "K1", "v2");
    ini.writeBool("A", "flag", true);
    EXPECT_EQ(ini.readString("A", "k1", ""), "v2");
    EXPECT_EQ(ini.readSection("A"), (std::vector<std::string>{"k1", "flag"}));
    EXPECT_EQ(ini.readString("A", "flag", ""), "1");
    ini.deleteKey("A", "k1");
    EXPECT_FALSE(ini.valueExists("A", "k1"));
    ini.eraseSection("b");
    EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"A"}));
}

TEST_F(IniFileTest, Windows1251FileIsReadAndRewrittenAsUtf8)
{
    writeRaw(brenmo::text::utf8ToCp1251("[Settings]\nOperator=Иванов\n"));
    IniFile ini(path);
    EXPECT_EQ(ini.readString("Settings", "Operator", ""), "Иванов");
    ini.writeString("Settings", "Place", "2");
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(content.find("Operator=Иванов"), std::string::npos);
}

// A settings file that exists but cannot be read: its values are the defaults, the error names
// the file and the cause, and nothing the program writes in this run replaces it, not even once
// the file can be read again (the program's values are still only its defaults). The tests run
// as root too, which reads any file whatever its mode: a file the process cannot open (a link
// to itself) and one it opens but cannot read (a folder) stand in for a forbidden one.
TEST_F(IniFileTest, AFileThatCannotBeReadIsAnErrorAndIsNeverWrittenOver)
{
    struct Case {
        const char* name;
        std::function<void()> makeUnreadable;
        std::string cause;
        // What must still stand at the path after the writes.
        std::function<void()> expectUnchanged;
        std::function<void()> makeReadable;
    };
    const std::string kept = "; kept\n[Main]\nKey=old\n";
    std::vector<Case> cases{
        {"link to itself", [&] { fs::create_symlink(path.filename(), path); }, std::strerror(ELOOP),
         [&] {
             std::error_code ec;
             EXPECT_EQ(fs::read_symlink(path, ec), path.filename()) << ec.message();
         },
         [&] { fs::remove(path); }},
        {"folder", [&] {
             fs::create_directory(path);
             std::ofstream(path / "inside") << "x";
         },
         std::strerror(EISDIR),
         [&] {
             EXPECT_TRUE(fs::is_directory(path));
             EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(path), {}).size(), 1u);
         },
         [&] { fs::remove_all(path); }},
    };
    if (::geteuid() != 0)
        cases.push_back({"no read permission", [&] {
                             writeRaw(kept);
                             fs::permissions(path, fs::perms::owner_write);
                         },
                         std::strerror(EACCES),
                         [&] {
                             fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
                             EXPECT_EQ(readRaw(), kept);
                         },
                         [&] { fs::remove(path); }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = dir / (std::string(c.name) + ".ini");
        c.makeUnreadable();
        IniFile ini(path);
        EXPECT_EQ(ini.readString("Main", "Key", "default"), "default");
        const std::optional<std::string> error = IniFile(path).readError();
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(path.string()), std::string::npos) << *error;
        EXPECT_NE(error->find(c.cause), std::string::npos) << *error;

        EXPECT_NO_THROW({
            ini.writeString("Main", "Key", "new");
            ini.writeInteger("Other", "n", 1);
            ini.deleteKey("Main", "Key");
            ini.eraseSection("Main");
        });
        c.expectUnchanged();
        EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

        // Readable again later in the same run: still left alone.
        c.makeReadable();
        writeRaw(kept);
        IniFile(path).writeString("Main", "Key", "new");
        EXPECT_EQ(readRaw(), kept);
        EXPECT_TRUE(IniFile(path).readError().has_value());
    }
}

TEST_F(IniFileTest, AReadableOrMissingFileIsNoError)
{
    EXPECT_FALSE(IniFile(path).readError().has_value());
    writeRaw("[Main]\nKey=1\n");
    EXPECT_FALSE(IniFile(path).readError().has_value());
}

// A write changes its own line and nothing else: comments, blank lines, text before the first
// section, the order of sections and keys and the file's line ends stay as they were.
TEST_F(IniFileTest, AWriteChangesItsKeyAndNothingElse)
{
    const std::string file = "Notes of the bench, kept by hand\n"
                             "\n"
                             "; links\n"
                             "[ModBusZEB]\n"
                             "ComPort=/dev/ttyUSB0\n"
                             "  ; the old speed was 19200\n"
                             "ComSpeed = 9600\n"
                             "\n"
                             "[MainWnd]\n"
                             "left=100\n"
                             "; end\n";
    struct Case {
        const char* name;
        std::string before;
        std::function<void(IniFile&)> write;
        std::string after;
    };
    const std::vector<Case> cases{
        {"a key's value", file, [](IniFile& ini) { ini.writeInteger("modbuszeb", "COMSPEED", 115200); },
         "Notes of the bench, kept by hand\n\n; links\n[ModBusZEB]\nComPort=/dev/ttyUSB0\n"
         "  ; the old speed was 19200\nComSpeed =115200\n\n[MainWnd]\nleft=100\n; end\n"},
        {"a new key, after the section's last", file, [](IniFile& ini) { ini.writeString("ModBusZEB", "search", "1-5"); },
         "Notes of the bench, kept by hand\n\n; links\n[ModBusZEB]\nComPort=/dev/ttyUSB0\n"
         "  ; the old speed was 19200\nComSpeed = 9600\nsearch=1-5\n\n[MainWnd]\nleft=100\n; end\n"},
        {"a new section, at the end", file, [](IniFile& ini) { ini.writeString("Proverka", "PN", "3"); },
         file + "\n[Proverka]\nPN=3\n"},
        {"a key deleted", file, [](IniFile& ini) { ini.deleteKey("ModBusZEB", "ComPort"); },
         "Notes of the bench, kept by hand\n\n; links\n[ModBusZEB]\n"
         "  ; the old speed was 19200\nComSpeed = 9600\n\n[MainWnd]\nleft=100\n; end\n"},
        {"a section erased", file, [](IniFile& ini) { ini.eraseSection("ModBusZEB"); },
         "Notes of the bench, kept by hand\n\n; links\n[MainWnd]\nleft=100\n; end\n"},
        {"CR LF line ends", "\xEF\xBB\xBF[A]\r\nx=1\r\n\r\n[B]\r\ny=2", [](IniFile& ini) {
             ini.writeString("A", "x", "5");
             ini.writeString("B", "z", "6");
         },
         "\xEF\xBB\xBF[A]\r\nx=5\r\n\r\n[B]\r\ny=2\r\nz=6\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(c.before);
        IniFile ini(path);
        c.write(ini);
        EXPECT_EQ(readRaw(), c.after);
    }
}
