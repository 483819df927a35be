#pragma once
// Zeb417 on the simulated default bench, as the module pages' end-to-end tests and their
// picture program need it: the main window over the data module with the real frame factory,
// target task "device verification" (the pages' operating tabs), the bench line opened through
// the real server and searched at 1-4, and the simulator's time ten times faster, so that
// pulse trains take seconds.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/modules/pages/module_frame_factory.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/search_device_dlg.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/support/test_waits.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace brenmo::test {

// Generous for a loaded machine; a wait that runs out fails instead of hanging.
inline constexpr int kModuleWaitMs = 20000;

// Pumps the program's events until DONE holds or the time runs out; DONE's last word.
inline bool PumpUntil(const std::function<bool()>& done, int ms = kModuleWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    zeb::WaitUntil([&] { return done() || clock.elapsed() > ms; });
    return done();
}

inline std::string DefaultBench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/default.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/default.bench");
    return file.readAll().toStdString();
}

class ModuleBench {
public:
    ModuleBench() : world(DefaultBench(), {"BRENMO_TIME_SCALE=10"})
    {
        zeb::TBenchIni ini;
        ini.WriteInteger("Settings", "tg", 1);
        // A silenced module should not hold anybody up.
        ini.WriteInteger("ModBusZEB", "Retries", 1);
        ini.WriteInteger("ModBusZEB", "AnswerDelay", 300);
        ini.WriteInteger("ModBusZEB", "InterByte", brenmo::testing::kSimInterByteMs);
    }
    ~ModuleBench()
    {
        form.reset();
        manager.reset();
    }

    // Starts the program, opens the bench line and searches it; false when the four modules
    // did not all turn up in time.
    bool Start()
    {
        manager = std::make_unique<zeb::TManager>(std::make_shared<zeb::TModuleFrameFactory>());
        form = std::make_unique<zeb::TMainForm>(*manager,
                                                zeb::TVersionInfo{"Бренмо ЗЕБ 417", "Бренмо", "1.2.3", "", ""});
        zeb::TMBMFrame* line = manager->MBMFrameZEB();
        line->cbComPort->setEditText(world.port("zeb"));
        line->cbComSpeed->setCurrentText(QStringLiteral("9600"));
        line->btnConnect->click();
        if (!line->Connected())
            return false;
        {
            zeb::ScopedModalScript operatorSearches([](QDialog& d) {
                auto& search = dynamic_cast<zeb::TSearchDeviceDlg&>(d);
                search.LoadNumbers();
                search.editNumbers->setText(QStringLiteral("1-4"));
                search.OKBtn->click();
                return search.result();
            });
            line->btnSearch->click();
        }
        return PumpUntil([&] { return form->BenchNode()->childCount() == 4; });
    }

    // Shows the page of the module node TEXT (e.g. "ГИХ (1)") as the operator's click does.
    template <class Page>
    Page* Show(const QString& text)
    {
        for (int i = 0; i < form->BenchNode()->childCount(); ++i)
            if (form->BenchNode()->child(i)->text(0) == text) {
                form->SelectNode(form->BenchNode()->child(i));
                return dynamic_cast<Page*>(form->CurrentFrame());
            }
        return nullptr;
    }

    // Asks the simulator COMMAND until its reply satisfies OK (the program runs between the
    // questions) or the time runs out; the last reply.
    std::string SimUntil(const std::string& command, const std::function<bool(const std::string&)>& ok)
    {
        std::string reply = world.sim.command(command);
        QElapsedTimer clock;
        clock.start();
        while (!ok(reply) && clock.elapsed() < kModuleWaitMs) {
            QElapsedTimer pause;
            pause.start();
            PumpUntil([&] { return pause.elapsed() > 100; });
            reply = world.sim.command(command);
        }
        return reply;
    }

    ZebWorld world;
    std::unique_ptr<zeb::TManager> manager;
    std::unique_ptr<zeb::TMainForm> form;
};

} // namespace brenmo::test
