#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class QSerialPort;
class PortOwner;

// The one open port, owned by a thread of its own for its whole life. Every exchange, whether a
// short command from the window or a whole download, runs on that thread, one after the other, so
// two exchanges can never interleave on the wire and the port is only ever used from the thread it
// lives in. The window's commands wait for their exchange; a download runs as a background job.
//
// All public members are called from the thread that created the link (the GUI thread).
class SerialLink : public QObject {
    Q_OBJECT

public:
    using Exchange = std::function<void(QSerialPort &port)>;

    enum class Outcome {
        Done,       // the exchange ran; the port is still usable
        PortFailed, // the exchange ran but the port failed under it (unplugged, I/O error)
        Busy,       // refused: a background job holds the port
        NotOpen,    // refused: no port is open
    };

    SerialLink();
    ~SerialLink() override;
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    // Opens the named port with the logger's settings. Empty text on success, else the reason.
    QString open(const QString &name);
    // Waits for a running job to end, then closes the port.
    void close();

    bool is_open() const { return m_open; }
    bool busy() const { return m_busy; }
    QString port_name() const { return m_name; }
    // The system's words for the last port failure.
    QString last_error() const { return m_last_error; }

    // Every read of the exchanges that run() waits for gives up after this many milliseconds
    // (0: the process's read timeout). Background jobs keep the process's.
    void set_read_timeout_ms(int ms) { m_read_timeout_ms = ms; }

    // Runs the exchange on the link thread and waits for it.
    Outcome run(const Exchange &exchange);

    // Starts a background job on the link thread and returns at once; job_finished() follows.
    Outcome start(const Exchange &job);

    // Blocks until a running background job has ended (used when the window closes).
    void wait_for_job();

    // Looks on the link thread, without waiting for it, whether the open port has gone while no
    // exchange used it; port_gone() follows if so. Nothing while a job runs (it finds out itself)
    // or a look is still on its way.
    void check_port();

signals:
    // Emitted in the link's owner thread when a background job has ended.
    void job_finished(bool port_failed);
    // The port open since the look was asked for has gone; the reason is last_error() too. The
    // port stays open until close().
    void port_gone(const QString &reason);

private:
    void finish_job(bool port_failed, const QString &error);
    void finish_check(quint64 opened, const QString &reason);

    QThread m_thread;
    PortOwner *m_owner = nullptr;
    QString m_name;
    QString m_last_error;
    int m_read_timeout_ms = 0;
    bool m_open = false;
    bool m_busy = false;
    bool m_checking = false;
    // Counts the opens, so a look at a port closed since is not taken for one at the new port.
    quint64 m_opened = 0;
};
