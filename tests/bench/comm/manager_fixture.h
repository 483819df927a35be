#pragma once
// A Modbus manager on a recording fake of the server's client, with its signals and a
// model's listener written down.

#include "bench/comm/modbus_manager.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// The text of the error FN raises, or "" when it raises none.
inline std::string errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class ModBusManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        manager = std::make_unique<brenmo::zeb::TModBusManager>(nullptr, [this] {
            auto c = std::make_unique<FakeMBComClient>(rec);
            client = c.get();
            return c;
        });
        using M = brenmo::zeb::TModBusManager;
        QObject::connect(manager.get(), &M::OnChangeConnected, [this](bool c) { seen(fmt::format("OnChangeConnected {}", c)); });
        QObject::connect(manager.get(), &M::OnExchange, [this](int qid, int result, const QString& name) {
            seen(fmt::format("OnExchange {} {} {}", qid, result, name.toStdString()));
        });
        QObject::connect(manager.get(), &M::OnTransact, [this](int id) { seen(fmt::format("OnTransact {}", id)); });
        QObject::connect(manager.get(), &M::OnGetDeviceName, [this](const QString& a, const QString& n) {
            seen(fmt::format("OnGetDeviceName {} {}", a.toStdString(), n.toStdString()));
        });
        QObject::connect(manager.get(), &M::OnGetZavodNumber, [this](const QString& a, const QString& n) {
            seen(fmt::format("OnGetZavodNumber {} {}", a.toStdString(), n.toStdString()));
        });
        QObject::connect(manager.get(), &M::OnSetAddress, [this](int qid, int result, const QString&) {
            seen(fmt::format("OnSetAddress {} {}", qid, result));
        });
    }

    // Opens the line on port COM5 and forgets the calls of the opening.
    void open()
    {
        manager->SetComPort(QStringLiteral("COM5"));
        manager->Connect();
        rec->calls.clear();
        events.clear();
    }

    // Binds a model: its address and listener, as a model does before adding registers.
    void bindModel(int address = 7)
    {
        manager->SetDeviceAddress(address);
        manager->SetAnswer(listener);
    }

    // Merged record of the manager's signals and the listener's calls, in order.
    void seen(std::string e) { events.push_back(std::move(e)); }

    std::shared_ptr<Recording> rec = std::make_shared<Recording>();
    FakeMBComClient* client = nullptr;
    std::unique_ptr<brenmo::zeb::TModBusManager> manager;
    std::vector<std::string> events;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

} // namespace testing_support
