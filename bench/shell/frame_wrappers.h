#pragma once
// The three link frames as the data module holds them: each link frame inside a frame of its
// own, the thing the main window shows for the link's tree node.

#include "bench/comm/bb_com_client.h"
#include "bench/comm/mb_com_client.h"

#include <QVBoxLayout>
#include <QWidget>

namespace brenmo::zeb {

class TBBMFrame;
class TMBMFrame;

template <class TInner, class TClients>
class TLinkFrameWrapper : public QWidget {
public:
    explicit TLinkFrameWrapper(const QString& innerName, TClients clients, QWidget* parent = nullptr)
        : QWidget(parent), inner_(new TInner(this, std::move(clients)))
    {
        inner_->setObjectName(innerName);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(inner_);
    }
    TInner* Inner() const { return inner_; }

private:
    TInner* inner_;
};

// The bench line (MBMFrameZEB).
class TFrameZEB : public TLinkFrameWrapper<TMBMFrame, MBComClientFactory> {
public:
    explicit TFrameZEB(MBComClientFactory clients = {}, QWidget* parent = nullptr);
    TMBMFrame* MBMFrameZEB() const { return Inner(); }
};

// The devices' Modbus line (MBMFrameNOR).
class TFrameNOR : public TLinkFrameWrapper<TMBMFrame, MBComClientFactory> {
public:
    explicit TFrameNOR(MBComClientFactory clients = {}, QWidget* parent = nullptr);
    TMBMFrame* MBMFrameNOR() const { return Inner(); }
};

// The devices' BitBus line (BBMFrameNOR).
class TFrameNOR2 : public TLinkFrameWrapper<TBBMFrame, BBComClientFactory> {
public:
    explicit TFrameNOR2(BBComClientFactory clients = {}, QWidget* parent = nullptr);
    TBBMFrame* BBMFrameNOR() const { return Inner(); }
};

} // namespace brenmo::zeb
