#include "platform/programmer/programmer_hand_off.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include "platform/programmer/programmer_events.h"

namespace brenmo {
namespace {

// Starting is the fork and exec of a local program; the bound only guards a stuck system.
constexpr int kStartTimeoutMs = 30000;

quint32 freshMasterId()
{
    // Positive and within 31 bits, so a programmer reading it as a signed number reads it right.
    return QRandomGenerator::system()->bounded(1u, 0x7FFFFFFFu);
}

QString endedText(int exitCode, QProcess::ExitStatus status)
{
    if (status == QProcess::CrashExit)
        return QStringLiteral("БренмоПрог аварийно завершился, не сообщив результат прошивки.");
    return QStringLiteral("БренмоПрог завершился (код %1), не сообщив результат прошивки.").arg(exitCode);
}

} // namespace

ProgrammerHandOff::ProgrammerHandOff(QObject* receiver, QObject* parent)
    : QObject(parent), receiver_(receiver), intercom_(this)
{
    connect(&intercom_, &ProgrammerIntercom::answered, this, &ProgrammerHandOff::onAnswered);
}

ProgrammerHandOff::~ProgrammerHandOff()
{
    pending_ = false;
    intercom_.close();
    // The processes die with their parent, this object: their last signals must not reach it.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        process->disconnect(this);
}

QStringList ProgrammerHandOff::arguments(quint32 masterId, const QString& projectPath)
{
    return {QStringLiteral("/p"), QStringLiteral("/MasterID:%1").arg(masterId), projectPath};
}

void ProgrammerHandOff::start(const QString& program, const QString& projectPath)
{
    cancel();
    masterId_ = freshMasterId();
    try {
        intercom_.listen(masterId_);
    } catch (const std::exception& e) {
        throw ProgrammerStartError(e.what());
    }
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments(masterId_, projectPath));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) { onFinished(process, exitCode, status); });
    process->start();
    if (!process->waitForStarted(kStartTimeoutMs)) {
        const QString reason = process->errorString();
        intercom_.close();
        process->disconnect(this);
        delete process;
        throw ProgrammerStartError(reason.toStdString());
    }
    process_ = process;
    pending_ = true;
}

void ProgrammerHandOff::cancel()
{
    pending_ = false;
    intercom_.close();
    if (process_)
        release(process_);
    process_ = nullptr;
}

qint64 ProgrammerHandOff::processId() const
{
    return process_ ? process_->processId() : 0;
}

void ProgrammerHandOff::onAnswered(qint64 wParam, qint64 lParam)
{
    if (!pending_)
        return;
    pending_ = false;
    post(new ProgrammerAnswerEvent(masterId_, wParam, lParam));
}

void ProgrammerHandOff::onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status)
{
    if (process != process_) {
        process->deleteLater();
        return;
    }
    if (pending_) {
        // Its answer may be queued on the socket still: the exit can be seen first.
        intercom_.drain();
    }
    if (pending_) {
        pending_ = false;
        intercom_.close();
        post(new ProgrammerEndedEvent(masterId_, endedText(exitCode, status)));
    }
    process_ = nullptr;
    process->deleteLater();
}

void ProgrammerHandOff::release(QProcess* process)
{
    // No longer watched; it is deleted once it ends (or with the hand-off).
    process->disconnect(this);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (process->state() == QProcess::NotRunning)
        process->deleteLater();
}

void ProgrammerHandOff::post(QEvent* event)
{
    if (receiver_)
        QCoreApplication::postEvent(receiver_, event);
    else
        delete event;
}

} // namespace brenmo
