#pragma once
// Starts the external firmware programmer for one flash and waits for its outcome without
// blocking: the programmer is started directly (no shell) with the arguments
//   /p  /MasterID:<id>  <project file>
// where <id> is a fresh random decimal number of this flash; the programmer answers on the
// socket named from it (ProgrammerIntercom). The outcome is posted to the receiver as a
// ProgrammerAnswerEvent, or as a ProgrammerEndedEvent when the programmer exits or crashes
// before answering, so a step never waits for a programmer that is gone.
//
// Main thread only. A flash ends with its outcome or with cancel(); a programmer that is still
// running then is left alone (it may be writing a board) and no longer watched; the ones still
// running when the hand-off is destroyed are ended with it.

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include "platform/programmer/programmer_intercom.h"

namespace brenmo {

// The programmer could not be started; what() is the system's reason.
class ProgrammerStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ProgrammerHandOff : public QObject {
    Q_OBJECT
public:
    explicit ProgrammerHandOff(QObject* receiver, QObject* parent = nullptr);
    ~ProgrammerHandOff() override;

    static QStringList arguments(quint32 masterId, const QString& projectPath);

    // Starts the programmer for PROJECTPATH and returns at once; a flash still pending is
    // cancelled first. Throws ProgrammerStartError when it cannot be started (nothing is left
    // listening then).
    void start(const QString& program, const QString& projectPath);
    // Stops waiting: the socket goes, later answers and the programmer's exit are ignored.
    void cancel();

    bool pending() const { return pending_; }
    quint32 masterId() const { return masterId_; }
    QString socketPath() const { return intercom_.socketPath(); }
    // The pid of the programmer of the last start while it runs, else 0.
    qint64 processId() const;

private:
    void onAnswered(qint64 wParam, qint64 lParam);
    void onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status);
    void release(QProcess* process);
    void post(QEvent* event);

    QPointer<QObject> receiver_;
    ProgrammerIntercom intercom_;
    QProcess* process_ = nullptr; // the programmer of the pending or last flash
    quint32 masterId_ = 0;
    bool pending_ = false;
};

} // namespace brenmo
