#pragma once
// The wizard procedures of the 022 and 024 on a simulated bench of their own (poverka_bench.h
// with another bench file): the real calibration frames, every box answered by the script, the
// procedure's log kept, and the device model bound by its firmware text as the wizard does.

#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/procedures/poverka_bench.h"

#include <QString>

#include <string>
#include <vector>

namespace brenmo::test {

// The frames are widgets: the bench application must exist before the world makes a plain one.
struct WidgetAppFirst {
    WidgetAppFirst() { testing_support::ensureApp(); }
};

template <class Procedure, const char* Bench>
class ProverkaE2E : private WidgetAppFirst, public PoverkaE2E<Procedure, Bench> {
protected:
    using Base = PoverkaE2E<Procedure, Bench>;
    using Base::engine;
    using Base::sim;

    ProverkaE2E() { wire(); }

    // A new procedure (it reads [Proverka] when it is made), wired as the first one.
    void remake()
    {
        Base::makeEngine();
        wire();
    }

    // The wizard found a device of firmware VERSION at ADDRESS.
    void connectDevice(const QString& version, int address)
    {
        engine->SetVersion(version);
        zeb::TNORKBase* device = engine->Device();
        device->SetMBManager(&this->norLine);
        device->SetMBAddress(address);
        // The cold water the heat is counted from stays the model's own, as the program writes it.
        device->RequestQID();
    }

    void inject(const std::string& input, const std::string& error)
    {
        ASSERT_EQ(sim("error " + input + " " + error).rfind("ok", 0), 0u) << input;
    }

    // The holding float or u32 at ADDRESS of device DEV as the simulator holds it.
    double holding(const std::string& dev, int address, const char* type = "f32")
    {
        const std::string reply = sim("get " + dev + " holding " + std::to_string(address) + " 1 " + type);
        EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
        return reply.size() > 3 ? std::stod(reply.substr(3)) : -1;
    }

    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> out;
        for (const auto& box : dialogs.boxes())
            out.push_back(box.text.toStdString());
        return out;
    }

    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope{dialogs};
    zeb::TNORCalibrateTFrame temperatureFrame;
    zeb::TNORCalibratePFrame pressureFrame;
    std::vector<std::string> log;

private:
    void wire()
    {
        engine->SetCalibrateTFrame(&temperatureFrame);
        engine->SetCalibratePFrame(&pressureFrame);
        engine->FOnLog = [this](const QString& line) { log.push_back(line.toStdString()); };
    }
};

} // namespace brenmo::test
