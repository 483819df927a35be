#include "server/app/server_app.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/bus_names.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "server/app/activation_file.h"
#include "server/bitbus/bb_com_factory.h"
#include "server/core/log_keeper.h"
#include "server/core/server_factory.h"
#include "server/core/worker_thread.h"
#include "server/modbus/modbus_codec.h"
#include "server/modbus/modbus_master.h"
#include "server/objects/bus_object_server.h"
#include "server/objects/factory_modbus_engine.h"
#include "server/objects/server_classes.h"
#include "server/transports/com_transport.h"
#include "server/transports/modem_transport.h"
#include "server/transports/trivial_ftp_transport.h"

#ifdef BRENMO_SERVER_TRAY
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include "server/app/server_form.h"
#endif

namespace brenmo::srv {

namespace {

QString serviceName() { return QString::fromUtf8(bus::kServiceName.data(), bus::kServiceName.size()); }

// SIGTERM and SIGINT end the loop through a pipe the loop watches: a signal handler may do
// nothing else safely.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void installSignalHandlers(QObject* owner)
{
    if (signalPipe[0] == -1 && ::pipe(signalPipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
}

// The platform's high priority class, best effort: without the privilege the server says so
// once and runs at normal priority.
void raiseProcessPriority()
{
    if (::setpriority(PRIO_PROCESS, 0, -10) != 0)
        LogMessage("HighPriority: нет прав на повышение приоритета, работаем с обычным");
}

// The server goes on with its defaults and never writes over a settings file it could not read;
// whoever looks after it must learn why its settings do not hold.
void ReportUnreadableSettings(const std::filesystem::path& iniPath)
{
    if (const std::optional<std::string> error = IniFile(iniPath).readError()) {
        std::fprintf(stderr, "BrenmoSrv: %s\n", error->c_str());
        LogMessage(*error);
    }
}

} // namespace

TMainSettings ReadMainSettings(const std::filesystem::path& iniPath)
{
    const IniFile ini(iniPath);
    TMainSettings s;
    s.HighPriority = ini.readBool("Main", "HighPriority", s.HighPriority);
    s.TenBitsForAll = ini.readBool("Main", "TenBitsForAll", s.TenBitsForAll);
    return s;
}

void RegisterEngineClasses(TServerFactory& factory)
{
    RegisterComTransports(factory);
    RegisterModemTransport(factory);
    RegisterModbusMaster(factory);
    factory.RegisterTransportClass(tkTrivialFTP, [] { return std::make_shared<TTrivialFTPTransport>(); });
}

bool HasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

int RunRegistration(TStartMode mode)
{
    StartLogKeeper(paths::iniPath());
    ReportUnreadableSettings(paths::iniPath());
    int code = 0;
    try {
        if (mode == TStartMode::RegServer)
            WriteActivationFile(paths::executablePath());
        else
            RemoveActivationFile();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "BrenmoSrv: %s\n", e.what());
        code = 1;
    }
    StopLogKeeper();
    return code;
}

TServerApp::TServerApp(TStartMode mode, bool withTray) : mode_(mode), withTray_(withTray) {}

TServerApp::~TServerApp() = default;

int TServerApp::Run()
{
    const bool started = StartUp();
    if (started) {
        // The main thread only runs the loop; the bus calls are served on their own thread.
        SetWorkerPriority(TWorkerPriority::Idle);
        QCoreApplication::exec();
    }
    ShutDown();
    return started ? 0 : 1;
}

bool TServerApp::StartUp()
{
    // Settings first: the priority is inherited by every thread started below.
    const TMainSettings settings = ReadMainSettings(paths::iniPath());
    SetTenBitsForAll(settings.TenBitsForAll);
    StartLogKeeper(paths::iniPath());
    ReportUnreadableSettings(paths::iniPath());
    if (settings.HighPriority)
        raiseProcessPriority();
    factory_ = std::make_unique<TServerFactory>();
    RegisterEngineClasses(*factory_);
    TBBComFactory::Global();
    modbus_ = std::make_unique<TFactoryModbusEngine>();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "BrenmoSrv: no session bus: %s\n", qPrintable(bus.lastError().message()));
        return false;
    }
    objects_ = new TBusObjectServer(bus);
    RegisterServerClasses(*objects_, TServerEngines{modbus_.get(), factory_.get(), &TBBComFactory::Global()});
    if (!objects_->Publish()) {
        std::fprintf(stderr, "BrenmoSrv: the object path is taken on this connection\n");
        return false;
    }
    objects_->moveToThread(&busThread_);
    busThread_.setObjectName(QStringLiteral("bus calls"));
    busThread_.start();
    // Without a display the application is a plain QCoreApplication: qApp, which the tray build
    // declares as a QApplication, must not name it.
    if (mode_ == TStartMode::ByActivation)
        connect(objects_, &TBusObjectServer::lastObjectReleased, QCoreApplication::instance(), &QCoreApplication::quit,
                Qt::QueuedConnection);

    // Qt holds back the connection's first messages until the loop has run once and may then
    // deliver them after newer ones: let it start delivering before clients can reach us.
    QCoreApplication::processEvents();
    installSignalHandlers(this);
    // Without its bus the server can serve nobody and would only hold its lines: it ends.
    auto* busWatch = new QTimer(this);
    connect(busWatch, &QTimer::timeout, this, [] {
        if (!QDBusConnection::sessionBus().isConnected()) {
            LogMessage("Соединение с шиной D-Bus потеряно, сервер закрывается");
            QCoreApplication::quit();
        }
    });
    busWatch->start(1000);
    if (withTray_)
        StartTray();
    if (!bus.registerService(serviceName())) {
        const std::string why = bus.lastError().message().toStdString();
        std::fprintf(stderr, "BrenmoSrv: cannot take the name %s: %s\n", bus::kServiceName.data(), why.c_str());
        LogMessage(fmt::format("Не удалось занять имя {} на шине: {}", bus::kServiceName, why));
        return false;
    }
    nameTaken_ = true;
    return true;
}

void TServerApp::ShutDown()
{
    tray_.reset();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (nameTaken_)
        bus.unregisterService(serviceName());
    nameTaken_ = false;
    if (objects_) {
        // The objects give their lines back (queued on the factory) before the engine stops.
        TBusObjectServer* objects = objects_;
        if (busThread_.isRunning())
            QMetaObject::invokeMethod(objects, [objects] { delete objects; }, Qt::BlockingQueuedConnection);
        else
            delete objects;
        objects_ = nullptr;
    }
    busThread_.quit();
    busThread_.wait();
    TBBComFactory::DestroyGlobal();
    factory_.reset(); // serves the requests still queued
    modbus_.reset();
    StopLogKeeper(); // the closing line, last
}

void TServerApp::StartTray()
{
#ifdef BRENMO_SERVER_TRAY
    // The window exists hidden; the tray icon is there from the start, with an empty menu.
    struct TTray : QObject {
        TServerForm form;
        QMenu menu;
        QSystemTrayIcon icon;
    };
    auto tray = std::make_unique<TTray>();
    tray->icon.setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    tray->icon.setToolTip(QStringLiteral("Brenmo Server"));
    tray->icon.setContextMenu(&tray->menu);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->icon.show();
    tray_ = std::move(tray);
#endif
}

} // namespace brenmo::srv
