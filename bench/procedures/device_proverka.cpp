/*
 * Wraps the measuring engine in wizard steps that set shared engine fields and then call an
 * inherited run. AllChannels fills the channel range and the calibration goal those runs read, so
 * CalibrateChannels and CheckHeat call it ahead of them. The virtual Before methods let a derived
 * device prepare itself at fixed places. Flashing goes through programmer_, whose log and status
 * lines come back here through lambdas bound to this object.
 */
#include "bench/procedures/device_proverka.h"

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/qt/dialog_service.h"
#include "platform/statistics/statistics_database.h"

#include <QCoreApplication>

namespace brenmo::zeb {

TDeviceProverka::TDeviceProverka(QObject* owner)
    : TPoverka6(owner), programmer_(makeProgrammer(owner))
{
    FStatistics = brenmo::IniFile(TBenchIni().Path()).readBool("Proverka", "Statistics", false);
    // Without statistics the connection stays null and the two report flags keep the values they
    // had.
    if (!FStatistics)
        return;
    try {
        statistics_ = std::make_unique<brenmo::StatisticsDatabase>(
            brenmo::statisticsFilePath(brenmo::StatisticsKind::Boards));
    } catch (const brenmo::StatisticsError& e) {
        LastErr.Raise(QString::fromUtf8(e.what()));
    }
    FWarmReport = 0;
    FPressureReport = 0;
}

TDeviceProverka::~TDeviceProverka() = default;

std::unique_ptr<TFirmwareProgrammer> TDeviceProverka::makeProgrammer(QObject* receiver)
{
    TFirmwareHooks hooks;
    hooks.DoLog = [this](const QString& line) { DoLog(line); };
    hooks.DoMessage = [this](const QString& text) { DoMessage(text); };
    return std::make_unique<TFirmwareProgrammer>(kFirmwareShortForm, std::move(hooks), receiver, TBenchIni().Path(),
                                                 paths::programDir());
}

void TDeviceProverka::SetWindowHandle(QObject* window)
{
    // A new programmer starts with its flag false, so the result of the last flash is carried over
    // by hand.
    const bool failed = programmer_->ProgrammingFailed();
    programmer_ = makeProgrammer(window);
    programmer_->SetProgrammingFailed(failed);
}

void TDeviceProverka::ProgramFirmware(const QString& iniKey, const QString& stepTitle)
{
    programmer_->ProgramFirmware(iniKey, stepTitle);
}

void TDeviceProverka::DoLog(const QString& text)
{
    if (FOnLog)
        FOnLog(text);
}

void TDeviceProverka::AllChannels()
{
    FTargetGoal = 3;
    FFirstChannel = 1;
    FLastChannel = 6;
    FW100 = 1;
}

void TDeviceProverka::AbortOrRetry(const QString& text)
{
    const auto answer = dialogs().messageBox(nullptr, text, QCoreApplication::applicationName(),
                                             DialogService::Icon::Error, DialogService::Abort | DialogService::Retry);
    if (answer != DialogService::Retry)
        LastErr.Raise("");
}

void TDeviceProverka::CalibrateChannels()
{
    AllChannels();
    // The frames take their [Times] keys and their device type from the firmware text.
    if (FCalibrateTFrame)
        FCalibrateTFrame->SetDeviceName(FVersion);
    if (FCalibratePFrame)
        FCalibratePFrame->SetDeviceName(FVersion);
    // Runs once the frames know their device type and before the sensor code is changed.
    BeforeCalibration();
    // Pt500 sensors for the calibration only; the pressure fit always runs over 0-20 mA.
    const std::uint8_t sensor = FSensor;
    // FSensor is engine state that later runs read, so it is put back on both ways out, in the
    // catch block and after it.
    FSensor = 2;
    try {
        DoLog(QStringLiteral("Калибровка каналов температуры"));
        CalibrateTemperature();
    } catch (...) {
        FSensor = sensor;
        throw;
    }
    FSensor = sensor;
    DoLog(QStringLiteral("Калибровка каналов давления"));
    CalibratePressure();
}

void TDeviceProverka::CheckHeat()
{
    BeforeCheckHeat();
    AllChannels();
    // Only the type number changes here. SetDeviceType could also select another model and reload
    // its times, while this way FDevice stays as it was chosen.
    FVersionID = HeatAnalysisType();
    DoLog(QStringLiteral("Проверка тепла"));
    MeasureWarm();
}

void TDeviceProverka::CheckPressure()
{
    DoLog(QStringLiteral("Проверка давления"));
    MeasurePressure();
    DoStep(9);
}

} // namespace brenmo::zeb
