// A report is opened through the desktop; when nothing can open it the operator is told which
// file and what is missing, in a box, whether the failure is known at once or only when the
// desktop's opener (xdg-open) ends.

#include "bench/shell/report_opener.h"
#include "tests/bench/support/test_app.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using brenmo::DialogService;
using namespace brenmo::zeb;

namespace {

const QString kReport = QStringLiteral("/tmp/Отчеты/2026/12/Плата 505.xls");

using testing_support::waitFor;

void expectNotOpenedBox(const testing_support::WaitGuard& guard, const QString& missingPart)
{
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    const auto& box = guard.dialogs.boxes()[0];
    EXPECT_EQ(box.caption, "Ошибка");
    EXPECT_EQ(box.icon, DialogService::Icon::Error);
    EXPECT_EQ(box.buttons, unsigned(DialogService::Ok));
    EXPECT_TRUE(box.text.contains(kReport)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(missingPart)) << box.text.toStdString();
}

// PATH holds only a folder of the test's own, so the desktop's opener is the one it writes.
class DesktopOpener : public ::testing::Test {
protected:
    DesktopOpener() : savedPath_(qgetenv("PATH")) { qputenv("PATH", bin.path().toLocal8Bit()); }
    ~DesktopOpener() override { qputenv("PATH", savedPath_); }

    // An xdg-open that writes its arguments, one a line, then ends with EXITCODE (PATH has
    // nothing else: what it runs is named in full).
    void writeXdgOpen(int exitCode)
    {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp'\n/bin/mv '%1.tmp' '%1'\nexit %2\n")
                         .arg(argumentsFile(), QString::number(exitCode))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString argumentsFile() const { return bin.filePath(QStringLiteral("arguments")); }
    QString arguments() const
    {
        QFile file(argumentsFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    testing_support::WaitGuard guard;
    QTemporaryDir bin;

private:
    QByteArray savedPath_;
};

} // namespace

TEST(ReportOpener, AFailureOfTheOpenerIsShownWithTheFileAndWhatIsMissing)
{
    struct Case {
        const char* name;
        const char* missing; // nullptr: opened
    };
    const Case cases[] = {{"opened", nullptr}, {"nothing opens .xls", "нет программы для .xls"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::WaitGuard guard;
        QStringList handed;
        ScopedReportLauncher launcher([&](const QString& file, std::function<void(const QString&)> failed) {
            handed << file;
            if (c.missing)
                failed(QString::fromUtf8(c.missing));
        });
        OpenReport(nullptr, kReport);
        EXPECT_EQ(handed, QStringList{kReport});
        if (c.missing)
            expectNotOpenedBox(guard, QString::fromUtf8(c.missing));
        else
            EXPECT_TRUE(guard.dialogs.boxes().empty());
    }
}

// The opener's end is told when it comes: a failure in a box, a success in none.
TEST_F(DesktopOpener, XdgOpensExitCodeDecides)
{
    struct Case {
        int exitCode;
        const char* missingPart; // nullptr: no box
    };
    const Case cases[] = {{0, nullptr}, {3, "LibreOffice Calc"}, {4, ".xls"}, {2, "Файл не найден"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        guard.dialogs.clear();
        QFile::remove(argumentsFile());
        writeXdgOpen(c.exitCode);
        OpenReport(nullptr, kReport);
        ASSERT_TRUE(waitFor([&] { return !arguments().isEmpty(); })) << "xdg-open was not run";
        // The name with its blank and Cyrillic letters is one argument, not split by a shell.
        EXPECT_EQ(arguments(), kReport + "\n");
        if (!c.missingPart) {
            // Its end is seen only through the process: wait until the opener has gone.
            ASSERT_TRUE(waitFor([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }));
            EXPECT_TRUE(guard.dialogs.boxes().empty());
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return !guard.dialogs.boxes().empty(); }));
        expectNotOpenedBox(guard, QString::fromUtf8(c.missingPart));
    }
}

// No xdg-open and a desktop that offers no opener of its own (the offscreen platform has none).
TEST_F(DesktopOpener, NoOpenerAtAllIsShownAtOnce)
{
    OpenReport(nullptr, kReport);
    expectNotOpenedBox(guard, "xdg-utils");
}
