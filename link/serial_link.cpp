/*
 * Keeps a serial port on a thread of its own and reaches it through calls queued to an object
 * living there. open(), close(), run() and wait_for_job() block until their queued call has run;
 * start() and check_port() return at once and get their result through a second post, to
 * finish_job() or finish_check(). The open, busy and checking flags, the name and the error text
 * are touched only on the caller's side and the port only on the link thread, so neither needs a
 * lock.
 */
#include "link/serial_link.h"

#include "link/serial_io.h"
#include "link/thread_handoff.h"
#include "link/timeouts.h"

#include <QMetaObject>
#include <QSerialPort>

// Lives on the link thread and owns the QSerialPort there.
class PortOwner : public QObject {
public:
    std::unique_ptr<QSerialPort> port;
};

SerialLink::SerialLink() {
    m_thread.setObjectName(QStringLiteral("serial-link"));
    m_owner = new PortOwner;
    m_owner->moveToThread(&m_thread);
    // finished() is emitted on the link thread as it ends, so the owner, and a port it still
    // holds, is destroyed there and not on the caller's thread.
    connect(&m_thread, &QThread::finished, m_owner, &QObject::deleteLater);
    m_thread.start();
}

SerialLink::~SerialLink() {
    close();
    m_thread.quit();
    m_thread.wait();
}

QString SerialLink::open(const QString &name) {
    if (m_open) {
        close();
    }
    QString error;
    char token = 0;
    handoff_release(&token);
    // Capturing locals by reference is sound only because the call blocks. Made from the link
    // thread itself, it would deadlock.
    QMetaObject::invokeMethod(
        m_owner,
        [this, &name, &error, &token] {
            handoff_acquire(&token);
            auto port = std::make_unique<QSerialPort>();
            error = open_port(*port, name);
            if (error.isEmpty()) {
                m_owner->port = std::move(port);
            }
            handoff_release(&token);
        },
        Qt::BlockingQueuedConnection);
    handoff_acquire(&token);
    m_open = error.isEmpty();
    // Failed attempts count too; only a change of the number matters to finish_check().
    ++m_opened;
    m_name = m_open ? name : QString();
    m_last_error = error;
    return error;
}

void SerialLink::close() {
    if (!m_open) {
        return;
    }
    // Queued behind any running job, so a download ends and closes its file first.
    char token = 0;
    handoff_release(&token);
    QMetaObject::invokeMethod(
        m_owner,
        [this, &token] {
            handoff_acquire(&token);
            if (m_owner->port) {
                m_owner->port->close();
                m_owner->port.reset();
            }
            handoff_release(&token);
        },
        Qt::BlockingQueuedConnection);
    handoff_acquire(&token);
    m_open = false;
    // A finish_job() posted by the job that just ended may still be queued; while this is false it
    // does nothing, so job_finished() is not emitted.
    m_busy = false;
    m_name.clear();
}

SerialLink::Outcome SerialLink::run(const Exchange &exchange) {
    if (!m_open) {
        return Outcome::NotOpen;
    }
    if (m_busy) {
        return Outcome::Busy;
    }
    bool failed = false;
    QString error;
    char token = 0;
    handoff_release(&token);
    QMetaObject::invokeMethod(
        m_owner,
        [this, &exchange, &failed, &error, &token, timeout = m_read_timeout_ms] {
            handoff_acquire(&token);
            // Lives as long as this call, so jobs that run later on the same thread do not inherit
            // the timeout.
            const ThreadReadTimeout patience(timeout);
            QSerialPort &port = *m_owner->port;
            // A port that had failed before is not handed to the exchange, yet the outcome is
            // PortFailed all the same.
            if (!port_failed(port)) {
                exchange(port);
            }
            failed = port_failed(port);
            if (failed) {
                error = port.errorString();
            }
            handoff_release(&token);
        },
        Qt::BlockingQueuedConnection);
    handoff_acquire(&token);
    if (failed) {
        m_last_error = error;
        return Outcome::PortFailed;
    }
    return Outcome::Done;
}

SerialLink::Outcome SerialLink::start(const Exchange &job) {
    if (!m_open) {
        return Outcome::NotOpen;
    }
    if (m_busy) {
        return Outcome::Busy;
    }
    m_busy = true;
    // The job is copied into the call because start() returns before it runs.
    post_call(m_owner, [this, job] {
        QSerialPort &port = *m_owner->port;
        job(port);
        const bool failed = port_failed(port);
        const QString error = failed ? port.errorString() : QString();
        post_call(this, [this, failed, error] { finish_job(failed, error); });
    });
    return Outcome::Done;
}

void SerialLink::finish_job(bool port_failed, const QString &error) {
    if (!m_busy) {
        return;
    }
    // Cleared before the signal, so a slot can start the next job straight away.
    m_busy = false;
    if (port_failed) {
        m_last_error = error;
    }
    emit job_finished(port_failed);
}

// On return busy() is still true: finish_job() is only queued to this thread and runs once its
// event loop does.
void SerialLink::wait_for_job() {
    if (!m_busy) {
        return;
    }
    // An empty blocking call returns only once everything queued before it has run.
    char token = 0;
    QMetaObject::invokeMethod(
        m_owner, [&token] { handoff_release(&token); }, Qt::BlockingQueuedConnection);
    handoff_acquire(&token);
}

void SerialLink::check_port() {
    if (!m_open || m_busy || m_checking) {
        return;
    }
    m_checking = true;
    const quint64 opened = m_opened;
    const QString name = m_name;
    post_call(m_owner, [this, opened, name] {
        const QString reason = m_owner->port ? ::port_gone(*m_owner->port, name) : QString();
        post_call(this, [this, opened, reason] { finish_check(opened, reason); });
    });
}

void SerialLink::finish_check(quint64 opened, const QString &reason) {
    // Cleared even when the result is dropped below, or no further look could start.
    m_checking = false;
    // A job that started meanwhile tells of a failure itself, with its own words.
    if (reason.isEmpty() || !m_open || m_busy || opened != m_opened) {
        return;
    }
    m_last_error = reason;
    emit port_gone(reason);
}
