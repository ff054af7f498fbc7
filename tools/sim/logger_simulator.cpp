#include "tools/sim/logger_simulator.h"

#include "link/timeouts.h"
#include "tools/sim/sim_engine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrainQuiet = std::chrono::milliseconds(150);
constexpr int kMaxWrite = 65536;

QString system_error(const char *what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

void close_fd(int &fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Raw mode: no echo, no line editing, no CR/LF translation, every byte passes as it is.
bool make_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

int millis_until(Clock::time_point now, Clock::time_point when) {
    if (when <= now) {
        return 0;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, 60000));
}

} // namespace

int default_frame_gap_ms() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TALMUR_MOTION_SIM_FRAME_GAP_MS", &ok);
    return ok && ms > 0 ? ms : read_timeout_ms() * 3 / 2;
}

LoggerSimulator::LoggerSimulator(const SimState &state)
    : m_engine(std::make_unique<Engine>(state)) {}

LoggerSimulator::~LoggerSimulator() {
    stop();
}

bool LoggerSimulator::start() {
    if (m_running) {
        return true;
    }
    m_error.clear();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        m_error = system_error("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        m_error = system_error("pty set-up");
        ::close(master);
        return false;
    }
    // Held open for the simulator's whole life: without an open slave the master reports a
    // hang-up before the tool has opened its end, and between the tool's connections.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        m_error = system_error("open pty slave");
        ::close(master);
        return false;
    }
    if (!make_raw(slave)) {
        m_error = system_error("raw mode");
        ::close(slave);
        ::close(master);
        return false;
    }
    // Not every system lets the master carry its own settings; the slave's are the ones that count.
    make_raw(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_error = system_error("pipe");
        ::close(slave);
        ::close(master);
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_master = master;
        m_slave = slave;
        m_path = QString::fromLocal8Bit(name);
        m_engine->unplugged = false;
        m_engine->unplug_requested = false;
        // A restart is a new line: nothing of a frame cut off by the last unplug may linger.
        m_engine->abandon_partial_frame();
        m_engine->out.clear();
    }
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void LoggerSimulator::stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    close_fd(m_master);
    close_fd(m_slave);
    close_fd(m_wake[0]);
    close_fd(m_wake[1]);
    m_changed.notify_all();
}

bool LoggerSimulator::running() const {
    return m_running;
}

QString LoggerSimulator::error() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

QString LoggerSimulator::device_path() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

SimState LoggerSimulator::state() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine->current_state(Clock::now());
}

void LoggerSimulator::update_state(const std::function<void(SimState &)> &change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto now = Clock::now();
    SimState s = m_engine->current_state(now);
    change(s);
    m_engine->set_state(s, now);
}

SimFaults LoggerSimulator::faults() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine->faults;
}

void LoggerSimulator::set_faults(const SimFaults &faults) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_engine->set_faults(faults);
    }
    wake();
}

std::optional<SimClockSet> LoggerSimulator::last_clock_set() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine->clock_set;
}

QList<QByteArray> LoggerSimulator::transcript() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine->transcript;
}

void LoggerSimulator::clear_transcript() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_engine->transcript.clear();
}

bool LoggerSimulator::other_logger_took_port() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine->other_logger_took_port;
}

int LoggerSimulator::exchange_count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine->exchanges;
}

bool LoggerSimulator::interleaving_detected() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine->interleaved;
}

void LoggerSimulator::clear_interleaving() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_engine->interleaved = false;
}

void LoggerSimulator::send_raw(const QByteArray &bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_engine->out.push_back(Engine::Out{bytes, 0, false});
    }
    wake();
}

void LoggerSimulator::unplug() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_running) {
        m_engine->unplugged = true;
        close_fd(m_master);
        close_fd(m_slave);
        return;
    }
    m_engine->unplug_requested = true;
    lock.unlock();
    wake();
    lock.lock();
    m_changed.wait(lock, [this] { return m_engine->unplugged || !m_running; });
}

bool LoggerSimulator::unplugged() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine->unplugged;
}

void LoggerSimulator::wake() {
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

void LoggerSimulator::serve() {
    // The front of the output queue: when it may go out, and how much of it has gone.
    bool front_timed = false;
    Clock::time_point front_ready;
    int front_offset = 0;
    Clock::time_point next_write = Clock::now();
    Clock::time_point drained_since;
    std::vector<char> buffer(65536);
    bool reply_just_made = false;

    // Called with the lock held.
    const auto unread_by_tool = [this] {
        int pending = 0;
        if (m_slave < 0 || ioctl(m_slave, FIONREAD, &pending) != 0) {
            return 0;
        }
        return pending;
    };
    const auto pull_plug = [this, &front_timed] {
        close_fd(m_master);
        close_fd(m_slave);
        m_engine->out.clear();
        m_engine->unplugged = true;
        m_engine->unplug_requested = false;
        front_timed = false;
        m_changed.notify_all();
    };

    while (!m_stop) {
        auto now = Clock::now();
        int timeout = -1;
        bool want_out = false;
        int master = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_engine->unplug_requested && !m_engine->unplugged) {
                pull_plug();
            }
            if (!m_engine->unplugged) {
                m_engine->check_gap(now);
                Clock::time_point gap;
                if (m_engine->gap_deadline(gap)) {
                    timeout = millis_until(now, gap);
                }
                if (m_engine->out.empty()) {
                    m_engine->prepare_next_block();
                }
                if (!m_engine->out.empty()) {
                    const Engine::Out &front = m_engine->out.front();
                    if (!front_timed) {
                        front_timed = true;
                        front_ready = now + std::chrono::milliseconds(front.delay_ms);
                        front_offset = 0;
                        drained_since = front_ready;
                    }
                    Clock::time_point ready = front_ready;
                    if (m_engine->faults.bytes_per_second > 0) {
                        ready = std::max(ready, next_write);
                    }
                    if (front.unplug && now >= front_ready) {
                        // Closing the master discards what the tool has not read yet; let it read
                        // the bytes sent before the plug comes out, as a cable would have.
                        // The bytes pass through a kernel buffer before the tool's end counts
                        // them, so an empty count must hold for a while to mean "all read".
                        if (unread_by_tool() > 0) {
                            drained_since = now;
                        }
                        if (now - drained_since >= kDrainQuiet ||
                            now >= front_ready +
                                       std::chrono::milliseconds(m_engine->state.frame_gap_ms)) {
                            pull_plug();
                            continue;
                        }
                        timeout = 5;
                    } else if (now >= ready) {
                        want_out = true;
                    } else {
                        const int wait = millis_until(now, ready);
                        timeout = timeout < 0 ? wait : std::min(timeout, wait);
                    }
                }
            }
            master = m_master;
        }

        pollfd fds[2] = {{m_wake[0], POLLIN, 0},
                         {master, static_cast<short>(POLLIN | (want_out ? POLLOUT : 0)), 0}};
        int ready = 0;
        if (want_out && reply_just_made && master >= 0) {
            // A request has just been answered and the pty almost always has room: write first
            // and poll afterwards. Only once per request, so a full pty never makes this spin.
            fds[1].revents = POLLOUT;
            ready = 1;
        } else {
            ready = ::poll(fds, master >= 0 ? 2 : 1, timeout);
        }
        reply_just_made = false;
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (master < 0) {
            continue;
        }
        now = Clock::now();
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer.data(), buffer.size());
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                const bool had_output = !m_engine->out.empty();
                m_engine->input_utc = std::chrono::system_clock::now();
                m_engine->feed(QByteArray(buffer.data(), static_cast<int>(n)), now);
                reply_just_made = !had_output && !m_engine->out.empty();
            }
        }
        if (want_out && (fds[1].revents & POLLOUT)) {
            // Replies that follow each other without a pause go out in one write: a reply and
            // its completion acknowledge reach the tool together, as from a logger's UART.
            std::vector<iovec> pieces;
            int rate = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_engine->out.empty()) {
                    continue;
                }
                rate = m_engine->faults.bytes_per_second;
                const QByteArray &front = m_engine->out.front().bytes;
                const int size = rate > 0 ? std::max(1, rate / 50) : kMaxWrite;
                pieces.push_back(
                    iovec{const_cast<char *>(front.constData()) + front_offset,
                          static_cast<size_t>(std::min(size, front.size() - front_offset))});
                for (size_t i = 1; rate == 0 && i < m_engine->out.size() && pieces.size() < 8;
                     ++i) {
                    const Engine::Out &next = m_engine->out[i];
                    if (next.delay_ms > 0 || next.unplug) {
                        break;
                    }
                    pieces.push_back(iovec{const_cast<char *>(next.bytes.constData()),
                                           static_cast<size_t>(next.bytes.size())});
                }
            }
            // The queue's byte arrays are only ever released by this thread, so the pieces stay
            // valid without the lock.
            const ssize_t n = ::writev(master, pieces.data(), static_cast<int>(pieces.size()));
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                qint64 left = n;
                while (left > 0 && !m_engine->out.empty()) {
                    const int pending = m_engine->out.front().bytes.size() - front_offset;
                    if (left < pending) {
                        front_offset += static_cast<int>(left);
                        break;
                    }
                    left -= pending;
                    m_engine->out.pop_front();
                    front_offset = 0;
                    if (left > 0) {
                        // Part of a zero-delay follower went out with it: that one is under way.
                        front_ready = Clock::now();
                        drained_since = front_ready;
                    } else {
                        front_timed = false;
                    }
                }
                if (rate > 0) {
                    next_write = Clock::now() + std::chrono::microseconds(n * 1000000LL / rate);
                }
            }
        }
        if ((fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) {
            // Our own slave descriptor keeps the pty alive, so this is a passing state; do not
            // spin.
            ::poll(nullptr, 0, 10);
        }
    }
}
