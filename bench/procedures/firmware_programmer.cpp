/*
 * Starts the external programmer for one project and later matches its answer to that start.
 * ProgramFirmware runs the optional bench preparation, resolves program and project and hands both
 * to handOff_ without waiting for the flash. The wizard then passes its events to TakeOutcome,
 * which compares master ids to recognise the current flash. programmingFailed_ links the two
 * halves: the start raises it and a successful answer takes it down.
 */
#include "bench/procedures/firmware_programmer.h"

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "platform/programmer/bootload_settings.h"
#include "platform/programmer/dotted_version.h"
#include "platform/programmer/programmer_events.h"

namespace brenmo::zeb {

TFirmwareProgrammer::TFirmwareProgrammer(TFirmwareForm form, TFirmwareHooks hooks, QObject* receiver,
                                         std::filesystem::path benchIni, std::filesystem::path programDir)
    : form_(form),
      hooks_(std::move(hooks)),
      benchIni_(std::move(benchIni)),
      programDir_(std::move(programDir)),
      handOff_(receiver)
{
}

void TFirmwareProgrammer::ProgramFirmware(const QString& iniKey, const QString& stepTitle)
{
    // Set before anything can raise, so a missing program, a missing project or a lost answer all
    // leave the flash counted as failed.
    programmingFailed_ = true;
    if (hooks_.DoLog)
        hooks_.DoLog(stepTitle);
    if (form_.BenchTransit)
        PrepareBench();
    if (hooks_.DoMessage)
        hooks_.DoMessage(QStringLiteral("запускаем BootLoader"));

    // Both lookups come before the start, and either one raises instead of returning an empty
    // path.
    const QString program = ProgramPath();
    const QString project = ProjectPath(iniKey);
    try {
        handOff_.start(program, project);
    } catch (const brenmo::ProgrammerStartError& e) {
        LastErr.Raise(QStringLiteral("Не удалось запустить БренмоПрог.\r%1").arg(QString::fromUtf8(e.what())));
    }
}

void TFirmwareProgrammer::PrepareBench()
{
    if (hooks_.EnterTransitMode)
        hooks_.EnterTransitMode();
    if (hooks_.DoMessage)
        hooks_.DoMessage(QStringLiteral("закрываем порт"));
    if (hooks_.RequestClosePort)
        hooks_.RequestClosePort();
    // A link that is closed already sends no news of closing: waiting for it would hang.
    if (hooks_.LinkOpen)
        WaitUntil([this] { return !hooks_.LinkOpen(); });
}

QString TFirmwareProgrammer::ProgramPath() const
{
    const brenmo::BootloadSettings settings = brenmo::readBootloadSettings();
    // The short form has a null MinimumVersion and accepts any version; the full form, with 4.0,
    // refuses a 3.9.
    const bool tooOld = form_.MinimumVersion && !brenmo::versionAtLeast(settings.version, form_.MinimumVersion);
    if (settings.fullExeName.empty() || tooOld)
        LastErr.Raise(form_.MissingProgrammerText);
    return QString::fromStdString(settings.fullExeName);
}

QString TFirmwareProgrammer::ProjectPath(const QString& iniKey) const
{
    const TBenchIni ini(benchIni_);
    QString project = ini.ReadString(QStringLiteral("Proverka"), iniKey, QString()).trimmed();
    // Without a project the programmer would get the program folder to flash.
    if (project.isEmpty())
        LastErr.Raise(QStringLiteral("Прошивка не возможна.\rНе задан проект прошивки: ключ %1 раздела [Proverka].")
                          .arg(iniKey));
    // Bench files made on Windows name the project with backslashes.
    project.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A key value of fw\board ends up as fw/board below the program folder.
    return QString::fromStdString(programDir_.string()) + QLatin1Char('/') + project;
}

TFlashOutcome TFirmwareProgrammer::TakeOutcome(QEvent* event, QString* endedText)
{
    if (event->type() == brenmo::ProgrammerAnswerEvent::eventType()) {
        auto* answer = static_cast<brenmo::ProgrammerAnswerEvent*>(event);
        // An id other than the current one belongs to another start, and its result must not touch
        // the flag.
        if (answer->masterId() != handOff_.masterId())
            return TFlashOutcome::None;
        SetProgrammingFailed(!answer->flashSucceeded());
        return TFlashOutcome::Answered;
    }
    if (event->type() == brenmo::ProgrammerEndedEvent::eventType()) {
        auto* ended = static_cast<brenmo::ProgrammerEndedEvent*>(event);
        if (ended->masterId() != handOff_.masterId())
            return TFlashOutcome::None;
        if (endedText)
            *endedText = ended->text();
        // The flag is not touched on this path and stays as ProgramFirmware set it.
        return TFlashOutcome::Ended;
    }
    return TFlashOutcome::None;
}

} // namespace brenmo::zeb
