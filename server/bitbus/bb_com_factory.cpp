#include "server/bitbus/bb_com_factory.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "server/core/log_keeper.h"

namespace brenmo::srv {
namespace {

std::unique_ptr<TBBComFactory>& globalFactory()
{
    static std::unique_ptr<TBBComFactory> factory;
    return factory;
}
std::mutex globalMutex;

std::filesystem::path canonicalOf(const std::filesystem::path& p)
{
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(p, ec);
    return ec ? p : c;
}

} // namespace

TBBComFactory::TBBComFactory(SerialLineRecorder* recorder) : recorder_(recorder)
{
    thread_ = std::thread([this] { Execute(); });
}

TBBComFactory::~TBBComFactory()
{
    {
        std::lock_guard lock(requestMutex_);
        terminated_ = true;
    }
    requestEvent_.set();
    thread_.join();
    std::vector<std::shared_ptr<TBBComMasterChan>> open;
    {
        std::lock_guard lock(channelMutex_);
        open.swap(channels_);
    }
    for (auto& c : open)
        c->Close();
}

TBBComFactory& TBBComFactory::Global()
{
    std::lock_guard lock(globalMutex);
    auto& f = globalFactory();
    if (!f)
        f = std::make_unique<TBBComFactory>();
    return *f;
}

void TBBComFactory::DestroyGlobal()
{
    std::unique_ptr<TBBComFactory> f;
    {
        std::lock_guard lock(globalMutex);
        f = std::move(globalFactory());
    }
}

void TBBComFactory::append(TFacTask task)
{
    {
        std::lock_guard lock(requestMutex_);
        requests_.push_back(std::move(task));
    }
    requestEvent_.set();
}

void TBBComFactory::RequestConnect(std::weak_ptr<IBBChanOwner> owner, std::string portName, int32_t speed,
                                   BBLinkType linkType)
{
    append({Kind::Connect, std::move(owner), std::move(portName), speed, linkType, nullptr});
}

void TBBComFactory::RequestDisconnect(std::weak_ptr<IBBChanOwner> owner, std::shared_ptr<TBBComMasterChan> channel)
{
    if (auto o = owner.lock(); o && channel)
        channel->CancelAllTasks(o.get());
    append({Kind::Disconnect, std::move(owner), {}, 0, BBLinkType::bbcRS232, std::move(channel)});
}

void TBBComFactory::RequestRelease(const IBBChanOwner* owner, std::shared_ptr<TBBComMasterChan> channel)
{
    if (channel)
        channel->CancelAllTasks(owner);
    append({Kind::Release, {}, {}, 0, BBLinkType::bbcRS232, std::move(channel)});
}

std::size_t TBBComFactory::ChannelCount() const
{
    std::lock_guard lock(channelMutex_);
    return channels_.size();
}

bool TBBComFactory::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(requestMutex_);
    return idle_.wait_for(lock, timeout, [&] { return requests_.empty() && !serving_; });
}

void TBBComFactory::Execute()
{
    for (;;) {
        std::optional<TFacTask> task;
        {
            std::lock_guard lock(requestMutex_);
            serving_ = false;
            if (terminated_)
                return;
            if (!requests_.empty()) {
                task = std::move(requests_.front());
                requests_.pop_front();
                serving_ = true;
            }
        }
        if (!task)
            idle_.notify_all();
        if (!task) {
            requestEvent_.wait();
            continue;
        }
        try {
            serve(*task);
        } catch (const std::exception& e) {
            LogDebugMessage(fmt::format("TBBComFactory: request failed: {}", e.what()));
        }
    }
}

void TBBComFactory::serve(TFacTask& task)
{
    switch (task.kind) {
    case Kind::Connect: {
        std::string failure;
        auto channel = connect(task, failure);
        if (auto owner = task.owner.lock())
            owner->FactoryConnected(channel, failure);
        else if (channel)
            release(channel); // the object went away while its connect was pending
        break;
    }
    case Kind::Disconnect:
        release(task.channel);
        if (auto owner = task.owner.lock())
            owner->FactoryDisconnected();
        break;
    case Kind::Release:
        release(task.channel);
        break;
    }
}

std::shared_ptr<TBBComMasterChan> TBBComFactory::connect(const TFacTask& task, std::string& failure)
{
    std::filesystem::path device;
    try {
        device = canonicalOf(serialDevicePath(task.portName));
    } catch (const SerialError& e) {
        LogDebugMessage(fmt::format("TBBComFactory: {}", e.what()));
        failure = e.what();
        return nullptr;
    }
    {
        std::lock_guard lock(channelMutex_);
        for (const auto& c : channels_) {
            if (c->PortName() == task.portName && c->Speed() == task.speed && c->LinkType() == task.linkType) {
                c->AddUser();
                return c;
            }
            // Another channel already drives this line with other settings.
            if (canonicalOf(c->DevicePath()) == device) {
                failure = fmt::format("{} is in use with other line settings", device.string());
                return nullptr;
            }
        }
    }
    try {
        auto channel = std::make_shared<TBBComMasterChan>(task.portName, task.speed, task.linkType, recorder_);
        std::lock_guard lock(channelMutex_);
        channels_.push_back(channel);
        return channel;
    } catch (const std::exception& e) {
        LogDebugMessage(fmt::format("TBBComFactory: cannot open {}: {}", task.portName, e.what()));
        failure = e.what();
        return nullptr;
    }
}

void TBBComFactory::release(const std::shared_ptr<TBBComMasterChan>& channel)
{
    if (!channel || channel->RemoveUser() > 0)
        return;
    {
        std::lock_guard lock(channelMutex_);
        std::erase(channels_, channel);
    }
    channel->Close();
}

} // namespace brenmo::srv
