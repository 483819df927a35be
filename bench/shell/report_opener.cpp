#include "bench/shell/report_opener.h"

#include "platform/qt/dialog_service.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace brenmo::zeb {

namespace {

// xdg-open's exit codes (xdg-utils): the file is missing; no program or method was found; the
// program found failed.
constexpr int kXdgFileMissing = 2;
constexpr int kXdgNothingFound = 3;
constexpr int kXdgActionFailed = 4;

const QString kInstallHint = QStringLiteral(
    "Установите программу электронных таблиц (LibreOffice Calc) и назначьте ее программой для файлов .xls.");

ReportLauncher& launcherOverride()
{
    static ReportLauncher launcher;
    return launcher;
}

QString XdgOpenFailure(int exitCode)
{
    switch (exitCode) {
    case kXdgFileMissing: return QStringLiteral("Файл не найден.");
    case kXdgNothingFound:
    case kXdgActionFailed:
        return QStringLiteral("Рабочий стол не нашел программу, открывающую файлы .xls (xdg-open: код %1). ")
                   .arg(exitCode)
            + kInstallHint;
    default: return QStringLiteral("xdg-open завершился с кодом %1.").arg(exitCode);
    }
}

// xdg-open asks the desktop for the file's program and runs it; it may stay running as long
// as that program does, so its end is watched rather than waited for. A failure is told when
// it comes. Never through a shell: the file's name is one argument.
void LaunchThroughXdgOpen(const QString& xdgOpen, const QString& file, const std::function<void(const QString&)>& failed)
{
    auto* process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code != 0)
            failed(XdgOpenFailure(code));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        failed(QStringLiteral("Не удалось запустить xdg-open: %1").arg(process->errorString()));
    });
    process->start(xdgOpen, {file});
}

void LaunchThroughDesktop(const QString& file, const std::function<void(const QString&)>& failed)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        LaunchThroughXdgOpen(xdgOpen, file, failed);
        return;
    }
    // Without xdg-open Qt still tries the desktop's own opener (KDE's, GNOME's).
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        failed(QStringLiteral("Не найдена программа рабочего стола, открывающая файлы (xdg-open из пакета "
                              "xdg-utils). Установите ее. ")
               + kInstallHint);
}

} // namespace

QString ReportNotOpenedText(const QString& file, const QString& missing)
{
    return QStringLiteral("Не удалось открыть отчет\n%1\n%2").arg(QDir::toNativeSeparators(file), missing);
}

void OpenReport(QWidget* parent, const QString& file)
{
    // The box may come after the window that asked has gone.
    const QPointer<QWidget> owner(parent);
    auto failed = [owner, file](const QString& missing) {
        dialogs().messageBox(owner.data(), ReportNotOpenedText(file, missing), QStringLiteral("Ошибка"),
                             DialogService::Icon::Error, DialogService::Ok);
    };
    if (launcherOverride())
        launcherOverride()(file, failed);
    else
        LaunchThroughDesktop(file, failed);
}

ScopedReportLauncher::ScopedReportLauncher(ReportLauncher launcher) : previous_(std::move(launcherOverride()))
{
    launcherOverride() = std::move(launcher);
}

ScopedReportLauncher::~ScopedReportLauncher()
{
    launcherOverride() = std::move(previous_);
}

} // namespace brenmo::zeb
