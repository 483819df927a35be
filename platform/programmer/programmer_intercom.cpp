#include "platform/programmer/programmer_intercom.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/programmer/intercom_address.h"

namespace brenmo {
namespace {

// "<wParam> <lParam>" is two numbers; anything longer without a line end is no answer.
constexpr qsizetype kLongestLine = 64;

struct Answer {
    qint64 wParam;
    qint64 lParam;
};

std::optional<Answer> parseAnswer(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() != 2)
        return std::nullopt;
    bool wOk = false;
    bool lOk = false;
    const Answer answer{words[0].toLongLong(&wOk), words[1].toLongLong(&lOk)};
    if (!wOk || !lOk)
        return std::nullopt;
    return answer;
}

} // namespace

ProgrammerIntercom::ProgrammerIntercom(QObject* parent) : ProgrammerIntercom(::geteuid(), parent)
{
}

ProgrammerIntercom::ProgrammerIntercom(uid_t allowedUid, QObject* parent)
    : QObject(parent), allowedUid_(allowedUid)
{
}

ProgrammerIntercom::~ProgrammerIntercom()
{
    close();
}

void ProgrammerIntercom::listen(quint32 masterId)
{
    close();
    const auto path = intercomSocketPath(masterId);
    if (!path)
        throw std::runtime_error("XDG_RUNTIME_DIR не задан");
    path_ = QString::fromStdString(*path);
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        const QString reason = server_->errorString();
        delete server_;
        server_ = nullptr;
        throw std::runtime_error(reason.toStdString());
    }
    // Only the owner may connect: read and write for the user, nothing for anybody else.
    ::chmod(QFile::encodeName(path_).constData(), S_IRUSR | S_IWUSR);
    connect(server_, &QLocalServer::newConnection, this, &ProgrammerIntercom::acceptPending);
}

void ProgrammerIntercom::close()
{
    for (auto& [socket, buffer] : buffers_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    buffers_.clear();
    if (server_) {
        server_->disconnect(this);
        server_->close(); // removes the socket file
        // Later: an answer may be read inside one of the server's own signals.
        server_->deleteLater();
        server_ = nullptr;
        QLocalServer::removeServer(path_);
    }
}

bool ProgrammerIntercom::isListening() const
{
    return server_ && server_->isListening();
}

void ProgrammerIntercom::drain()
{
    if (!server_)
        return;
    bool timedOut = false;
    while (server_ && server_->waitForNewConnection(0, &timedOut) && !timedOut) {
    }
    acceptPending();
    // A copy: reading may end the flash, which closes every connection.
    std::vector<QLocalSocket*> sockets;
    for (auto& entry : buffers_)
        sockets.push_back(entry.first);
    for (QLocalSocket* socket : sockets) {
        if (!buffers_.count(socket))
            continue;
        socket->waitForReadyRead(0);
        if (buffers_.count(socket))
            readFrom(socket);
    }
}

void ProgrammerIntercom::acceptPending()
{
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        // Owned here, not by the server, which may go while the socket is still being read.
        socket->setParent(this);
        if (!peerAllowed(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        buffers_[socket];
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

bool ProgrammerIntercom::peerAllowed(QLocalSocket* socket) const
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == allowedUid_;
}

void ProgrammerIntercom::readFrom(QLocalSocket* socket)
{
    auto it = buffers_.find(socket);
    if (it == buffers_.end())
        return;
    QByteArray& buffer = it->second;
    buffer += socket->readAll();
    qsizetype end = buffer.indexOf('\n');
    const bool peerGone = socket->state() != QLocalSocket::ConnectedState;
    if (end < 0 && !peerGone) {
        if (buffer.size() > kLongestLine)
            drop(socket);
        return;
    }
    // A programmer that closes without a line end still said its line.
    const QByteArray line = end < 0 ? buffer : buffer.left(end);
    const auto answer = line.size() <= kLongestLine ? parseAnswer(line) : std::nullopt;
    if (!answer) {
        drop(socket);
        return;
    }
    // The first answer ends the flash: nobody may answer it a second time.
    close();
    emit answered(answer->wParam, answer->lParam);
}

void ProgrammerIntercom::drop(QLocalSocket* socket)
{
    buffers_.erase(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace brenmo
