#pragma once
// The bench's end of the programmer's answer: a local socket named from the MasterID of one
// flash (intercom_address.h), listening only while that flash waits for its answer. Only
// processes of the bench's own user are heard (the socket file is 0600 and every peer's
// credentials are checked); each sends one line "<wParam> <lParam>". The first valid line is
// the answer: it is announced once and the socket is removed at once, so later or stray
// answers find nobody. Malformed lines are dropped with their connection.

#include <QObject>
#include <QString>

#include <sys/types.h>

#include <map>

class QLocalServer;
class QLocalSocket;

namespace brenmo {

class ProgrammerIntercom : public QObject {
    Q_OBJECT
public:
    // ALLOWEDUID: the user whose processes may answer; the bench's own by default.
    explicit ProgrammerIntercom(QObject* parent = nullptr);
    ProgrammerIntercom(uid_t allowedUid, QObject* parent);
    ~ProgrammerIntercom() override;

    // Starts listening for the answer to MASTERID; a stale socket file of that name is replaced.
    // Throws std::runtime_error with the reason when the socket cannot be made.
    void listen(quint32 masterId);
    // Stops listening and removes the socket; connections still open are dropped.
    void close();
    bool isListening() const;
    QString socketPath() const { return path_; }

    // Takes the connections and lines already queued on the socket, e.g. once the programmer
    // has ended: its answer may have been sent just before its exit was noticed.
    void drain();

signals:
    void answered(qint64 wParam, qint64 lParam);

private:
    void acceptPending();
    void readFrom(QLocalSocket* socket);
    bool peerAllowed(QLocalSocket* socket) const;
    void drop(QLocalSocket* socket);

    uid_t allowedUid_;
    QLocalServer* server_ = nullptr;
    QString path_;
    std::map<QLocalSocket*, QByteArray> buffers_;
};

} // namespace brenmo
