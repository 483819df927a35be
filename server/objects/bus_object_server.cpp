#include "server/objects/bus_object_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>

#include <limits>
#include <optional>
#include <stdexcept>

#include "common/bus_names.h"
#include "common/dbus/bus_api.h"
#include "common/dbus/bus_variant.h"
#include "server/core/request_timeline.h"

namespace brenmo::srv {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kPeer = QStringLiteral("org.freedesktop.DBus.Peer");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
const QString kUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString kUnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString kPropertyReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

void reply(const QDBusMessage& m, const QDBusConnection& c, const QVariantList& out = {})
{
    if (m.isReplyRequired())
        c.send(m.createReply(out));
}

void replyError(const QDBusMessage& m, const QDBusConnection& c, const QString& name, const QString& text)
{
    if (m.isReplyRequired())
        c.send(m.createErrorReply(name, text));
}

std::optional<qlonglong> integerOf(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::UChar: case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int:
    case QMetaType::UInt: case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::ULongLong:
        if (v.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qlonglong>::max()))
            return std::nullopt;
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

// A property value as the property's D-Bus type. Any integer type is taken when the value fits,
// since scripting clients send their numbers as 32-bit integers.
QVariant coerce(const QVariant& v, const QString& type)
{
    const auto integer = [&](qlonglong lo, qlonglong hi) {
        const auto n = integerOf(v);
        if (!n || *n < lo || *n > hi)
            throw BusTypeError("value of type " + type.toStdString() + " expected");
        return *n;
    };
    if (type == QLatin1String("s")) {
        if (v.metaType().id() != QMetaType::QString)
            throw BusTypeError("a string expected");
        return v;
    }
    if (type == QLatin1String("b")) {
        if (v.metaType().id() == QMetaType::Bool)
            return v;
        return QVariant::fromValue(integer(std::numeric_limits<qlonglong>::min(),
                                           std::numeric_limits<qlonglong>::max()) != 0);
    }
    if (type == QLatin1String("i"))
        return QVariant::fromValue(static_cast<int>(integer(INT32_MIN, INT32_MAX)));
    if (type == QLatin1String("u"))
        return QVariant::fromValue(static_cast<uint>(integer(0, UINT32_MAX)));
    if (type == QLatin1String("y"))
        return QVariant::fromValue(static_cast<uchar>(integer(0, UINT8_MAX)));
    if (type == QLatin1String("d")) {
        if (v.metaType().id() == QMetaType::Double)
            return v;
        return QVariant::fromValue(static_cast<double>(integer(std::numeric_limits<qlonglong>::min(),
                                                               std::numeric_limits<qlonglong>::max())));
    }
    throw BusTypeError("property type " + type.toStdString() + " is not served");
}

// The interface a call names; a call without an interface names the member of the dual
// interface first, then of the object interface.
QString interfaceOf(const QDBusMessage& m, const QString& dual)
{
    if (!m.interface().isEmpty())
        return m.interface();
    const bus::BusInterface* i = bus::findInterface(dual);
    if (i && (i->method(m.member())))
        return dual;
    return q(bus::kObjectInterface);
}

} // namespace

TBusObjectServer::TBusObjectServer(QDBusConnection connection, QObject* parent)
    : QDBusVirtualObject(parent),
      connection_(connection),
      watcher_(QString(), connection, QDBusServiceWatcher::WatchForUnregistration, this)
{
    registerBusTypes();
    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &TBusObjectServer::OnOwnerGone);
}

TBusObjectServer::~TBusObjectServer()
{
    ReleaseAll();
    Unpublish();
}

void TBusObjectServer::RegisterClass(std::string_view coclass, TCreator creator)
{
    const CoclassInfo* info = findCoclass(coclass);
    if (!info || info->name != coclass)
        throw std::invalid_argument("no class " + std::string(coclass) + " in the type library");
    if (!classes_.emplace(std::string(coclass), std::move(creator)).second)
        throw std::invalid_argument("class " + std::string(coclass) + " registered twice");
}

bool TBusObjectServer::IsRegistered(std::string_view coclass) const
{
    return classes_.find(coclass) != classes_.end();
}

bool TBusObjectServer::Publish()
{
    if (!published_)
        published_ = connection_.registerVirtualObject(q(bus::kFactoryPath), this, QDBusConnection::SubPath);
    return published_;
}

void TBusObjectServer::Unpublish()
{
    if (published_)
        connection_.unregisterObject(q(bus::kFactoryPath), QDBusConnection::UnregisterTree);
    published_ = false;
}

void TBusObjectServer::ReleaseAll()
{
    // Destroy one at a time: an object's destructor may still look at the table.
    while (!objects_.empty()) {
        auto node = objects_.extract(objects_.begin());
        node.mapped().reset();
    }
    for (const QString& owner : watcher_.watchedServices())
        watcher_.removeWatchedService(owner);
}

void TBusObjectServer::Release(const QString& path)
{
    auto node = objects_.extract(path);
    if (node.empty())
        return;
    const QString owner = node.mapped()->Owner();
    node.mapped().reset();
    bool ownerHasMore = false;
    for (const auto& [p, o] : objects_)
        ownerHasMore = ownerHasMore || o->Owner() == owner;
    if (!ownerHasMore)
        watcher_.removeWatchedService(owner);
    if (objects_.empty())
        emit lastObjectReleased();
}

void TBusObjectServer::OnOwnerGone(const QString& owner)
{
    std::vector<QString> paths;
    for (const auto& [path, object] : objects_)
        if (object->Owner() == owner)
            paths.push_back(path);
    for (const QString& path : paths)
        Release(path);
    watcher_.removeWatchedService(owner);
}

void TBusObjectServer::WatchOwner(const QString& owner)
{
    if (watcher_.watchedServices().contains(owner))
        return;
    watcher_.addWatchedService(owner);
    // The client may have gone before the watch was in place; the bus answers this question
    // after it has taken the watch, so nothing falls between the two.
    if (connection_.interface() && !connection_.interface()->isServiceRegistered(owner).value())
        OnOwnerGone(owner);
}

QString TBusObjectServer::introspect(const QString& path) const
{
    return IntrospectPath(path);
}

QString TBusObjectServer::IntrospectPath(const QString& path) const
{
    const QString root = q(bus::kFactoryPath);
    if (path == root) {
        QStringList children;
        for (const auto& [p, o] : objects_) {
            const QString name = q(o->Identity().Coclass->name);
            if (!children.contains(name))
                children << name;
        }
        return bus::introspectNode({q(bus::kFactoryInterface)}, children);
    }
    if (const auto it = objects_.find(path); it != objects_.end()) {
        const TBusObject& o = *it->second;
        return bus::introspectNode({q(bus::kObjectInterface), o.DualInterface(), o.EventsInterface()});
    }
    QStringList children;
    for (const auto& [p, o] : objects_)
        if (p.startsWith(path + QLatin1Char('/')))
            children << p.mid(path.size() + 1).section(QLatin1Char('/'), 0, 0);
    children.removeDuplicates();
    if (children.isEmpty())
        return {};
    return bus::introspectNode({}, children);
}

bool TBusObjectServer::handleMessage(const QDBusMessage& m, const QDBusConnection& c)
{
    if (m.type() != QDBusMessage::MethodCallMessage)
        return false;
    try {
        if (m.path() == q(bus::kFactoryPath)) {
            HandleFactoryCall(m, c);
            return true;
        }
        const auto it = objects_.find(m.path());
        if (it == objects_.end()) {
            const QString xml = IntrospectPath(m.path());
            if (xml.isEmpty() || !HandleCommon(m, c, xml))
                replyError(m, c, kUnknownObject, QStringLiteral("no object at ") + m.path());
            return true;
        }
        HandleObjectCall(*it->second, m, c);
    } catch (const BusTypeError& e) {
        replyError(m, c, kInvalidArgs, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        replyError(m, c, q(bus::kErrorFailed), QString::fromUtf8(e.what()));
    } catch (...) {
        replyError(m, c, q(bus::kErrorFailed), QStringLiteral("unexpected error"));
    }
    return true;
}

// Introspection and Peer are open to every client.
bool TBusObjectServer::HandleCommon(const QDBusMessage& m, const QDBusConnection& c, const QString& xml)
{
    if (m.interface() == kIntrospectable || (m.interface().isEmpty() && m.member() == QLatin1String("Introspect"))) {
        if (m.member() != QLatin1String("Introspect"))
            return false;
        reply(m, c, {xml});
        return true;
    }
    if (m.interface() == kPeer || (m.interface().isEmpty() && m.member() == QLatin1String("Ping"))) {
        if (m.member() == QLatin1String("Ping")) {
            reply(m, c);
            return true;
        }
        if (m.member() == QLatin1String("GetMachineId")) {
            QFile id(QStringLiteral("/etc/machine-id"));
            id.open(QIODevice::ReadOnly);
            reply(m, c, {QString::fromLatin1(id.readAll().trimmed())});
            return true;
        }
    }
    return false;
}

void TBusObjectServer::HandleFactoryCall(const QDBusMessage& m, const QDBusConnection& c)
{
    if (HandleCommon(m, c, IntrospectPath(m.path())))
        return;
    const bool isFactory = m.interface().isEmpty() || m.interface() == q(bus::kFactoryInterface);
    if (!isFactory || m.member() != QLatin1String("CreateObject")) {
        replyError(m, c, kUnknownMethod, QStringLiteral("no member %1.%2").arg(m.interface(), m.member()));
        return;
    }
    if (m.signature() != QLatin1String("s")) {
        replyError(m, c, kInvalidArgs, QStringLiteral("CreateObject takes one string"));
        return;
    }
    CreateObject(m, c);
}

void TBusObjectServer::CreateObject(const QDBusMessage& m, const QDBusConnection& c)
{
    const QString requested = m.arguments().at(0).toString();
    const CoclassInfo* info = findCoclass(requested.toStdString());
    const auto creator = info ? classes_.find(info->name) : classes_.end();
    if (creator == classes_.end()) {
        replyError(m, c, q(bus::kErrorClassNotRegistered),
                   QStringLiteral("class not registered: %1").arg(requested));
        return;
    }
    TObjectIdentity identity;
    identity.Coclass = info;
    identity.Number = nextNumber_++;
    identity.Path = q(bus::objectPath(info->name, identity.Number));
    identity.Owner = m.service();
    auto object = creator->second(identity, connection_);
    objects_.emplace(identity.Path, std::move(object));
    reply(m, c, {QVariant::fromValue(QDBusObjectPath(identity.Path))});
    WatchOwner(identity.Owner);
}

void TBusObjectServer::HandleObjectCall(TBusObject& object, const QDBusMessage& m, const QDBusConnection& c)
{
    if (HandleCommon(m, c, IntrospectPath(m.path())))
        return;
    if (m.service() != object.Owner()) {
        replyError(m, c, q(bus::kErrorAccessDenied), QStringLiteral("the object belongs to another client"));
        return;
    }
    const QString iface = interfaceOf(m, object.DualInterface());
    if (iface == kProperties) {
        HandleProperties(object, m, c);
    } else if (iface == object.DualInterface()) {
        HandleMethod(object, m, c);
    } else if (iface == q(bus::kObjectInterface) && m.signature().isEmpty()) {
        if (m.member() == QLatin1String("Advise")) {
            if (!object.Advise(m.service()))
                return replyError(m, c, q(bus::kErrorAdviseLimit), QStringLiteral("an event sink is connected"));
            reply(m, c);
        } else if (m.member() == QLatin1String("Unadvise")) {
            object.Unadvise();
            reply(m, c);
        } else if (m.member() == QLatin1String("Release")) {
            const QString path = object.Path(); // the object is gone after Release
            Release(path);
            reply(m, c);
        } else {
            replyError(m, c, kUnknownMethod, QStringLiteral("no member ") + m.member());
        }
    } else {
        replyError(m, c, kUnknownMethod, QStringLiteral("no member %1.%2 with signature \"%3\"")
                                             .arg(iface, m.member(), m.signature()));
    }
}

void TBusObjectServer::HandleMethod(TBusObject& object, const QDBusMessage& m, const QDBusConnection& c)
{
    const bus::BusInterface* iface = bus::findInterface(object.DualInterface());
    const bus::BusMember* method = iface ? iface->method(m.member()) : nullptr;
    if (!method) {
        replyError(m, c, kUnknownMethod, QStringLiteral("no member ") + m.member());
        return;
    }
    if (m.signature() != method->inSignature()) {
        replyError(m, c, kInvalidArgs, QStringLiteral("%1 takes \"%2\", not \"%3\"")
                                           .arg(m.member(), method->inSignature(), m.signature()));
        return;
    }
    StampTimeline(TTimelinePoint::CallReceived);
    TBusCall call(m, c);
    const QVariantList out = object.Invoke(call);
    if (!call.Delayed())
        reply(m, c, out);
}

void TBusObjectServer::HandleProperties(TBusObject& object, const QDBusMessage& m, const QDBusConnection& c)
{
    const QVariantList args = m.arguments();
    const bus::BusInterface* iface = bus::findInterface(object.DualInterface());
    const auto checkInterface = [&](const QString& name) {
        if (!name.isEmpty() && name != object.DualInterface()) {
            replyError(m, c, kUnknownInterface, QStringLiteral("no properties on ") + name);
            return false;
        }
        return true;
    };
    const auto findProperty = [&](const QString& name) -> const bus::BusProperty* {
        const bus::BusProperty* p = iface ? iface->property(name) : nullptr;
        if (!p)
            replyError(m, c, kUnknownProperty, QStringLiteral("no property ") + name);
        return p;
    };

    if (m.member() == QLatin1String("Get") && m.signature() == QLatin1String("ss")) {
        if (!checkInterface(args.at(0).toString()))
            return;
        if (const bus::BusProperty* p = findProperty(args.at(1).toString()))
            reply(m, c, {QVariant::fromValue(QDBusVariant(coerce(object.GetProperty(p->name), p->type)))});
    } else if (m.member() == QLatin1String("Set") && m.signature() == QLatin1String("ssv")) {
        if (!checkInterface(args.at(0).toString()))
            return;
        const bus::BusProperty* p = findProperty(args.at(1).toString());
        if (!p)
            return;
        if (!p->writable)
            return replyError(m, c, kPropertyReadOnly, p->name + QStringLiteral(" is read-only"));
        const QVariant value = coerce(args.at(2).value<QDBusVariant>().variant(), p->type);
        TBusCall call(m, c);
        object.SetProperty(p->name, value, call);
        if (!call.Delayed())
            reply(m, c);
    } else if (m.member() == QLatin1String("GetAll") && m.signature() == QLatin1String("s")) {
        if (!checkInterface(args.at(0).toString()))
            return;
        QVariantMap all;
        if (iface)
            for (const bus::BusProperty& p : iface->properties)
                if (p.readable)
                    all.insert(p.name, coerce(object.GetProperty(p.name), p.type));
        reply(m, c, {all});
    } else {
        replyError(m, c, kUnknownMethod, QStringLiteral("no member Properties.") + m.member());
    }
}

} // namespace brenmo::srv
