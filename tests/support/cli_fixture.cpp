/*
 * Runs the command line tool as a child process against simulated loggers and gathers its exit
 * code and both output streams. The constructor builds one environment, with a temporary home and
 * the simulators' device paths, and each way of running hands that environment to the tool. The
 * calls that wait end in finish(), which applies the timeout, while start() returns the process
 * still running and leaves it to the caller. The simulators live as long as the fixture, so a
 * process from start() should be over before the fixture goes.
 */
#include "support/cli_fixture.h"

#include <QDir>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Blank lines are dropped, so "a\n\nb\n" gives two entries and an index here is not a line number
// of the raw output.
QStringList CliResult::out_lines() const {
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray CliResult::describe() const {
    return "exit " + QByteArray::number(exit_code) + (finished ? "" : " (killed)") +
           "\n--- stdout ---\n" + out + "\n--- stderr ---\n" + err;
}

// The first failure sets m_error and returns, leaving the rest undone: when a simulator fails to
// start, neither port variable below has been set.
CliFixture::CliFixture(const std::vector<SimState> &loggers, bool with_documents)
    : m_env(QProcessEnvironment::systemEnvironment()) {
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary home: ") + m_home.errorString();
        return;
    }
    if (with_documents && !QDir(m_home.path()).mkdir(QStringLiteral("Documents"))) {
        m_error = QStringLiteral("cannot create Documents");
        return;
    }
    m_env.insert(QStringLiteral("HOME"), m_home.path());
    // The test run's shortened read timeout reaches the tool through the inherited environment;
    // a run by hand gets one too, so a silent logger never costs the product's full wait.
    if (!m_env.contains(QStringLiteral("TALMUR_MOTION_READ_TIMEOUT_MS"))) {
        m_env.insert(QStringLiteral("TALMUR_MOTION_READ_TIMEOUT_MS"), QStringLiteral("200"));
    }
    QStringList paths;
    for (const SimState &state : loggers) {
        auto sim = std::make_unique<LoggerSimulator>(state);
        if (!sim->start()) {
            m_error = QStringLiteral("simulator: ") + sim->error();
            return;
        }
        // Both lists grow together, so port(i) belongs to the i-th state given.
        paths.append(sim->device_path());
        m_sims.push_back(std::move(sim));
    }
    m_env.insert(QStringLiteral("TALMUR_MOTION_EXTRA_PORTS"), paths.join(QDir::listSeparator()));
    // The machine's own serial ports are no business of a test, and tests running side by side
    // would otherwise find them held by each other's probes.
    m_env.insert(QStringLiteral("TALMUR_MOTION_SYSTEM_PORTS"), QStringLiteral("off"));
}

// This body runs before the members are destroyed, so the simulators stop while the temporary home
// still exists.
CliFixture::~CliFixture() {
    for (auto &sim : m_sims) {
        sim->stop();
    }
}

QString CliFixture::port(int index) const {
    return m_sims.at(static_cast<size_t>(index))->device_path();
}

QString CliFixture::documents_dir() const {
    return QDir(m_home.path()).filePath(QStringLiteral("Documents"));
}

// An empty value removes the variable. Only processes started afterwards see the change, as each
// gets its environment before it starts.
void CliFixture::set_env(const QString &name, const QString &value) {
    if (value.isEmpty()) {
        m_env.remove(name);
    } else {
        m_env.insert(name, value);
    }
}

QString CliFixture::executable() {
    return QStringLiteral(TALMUR_CLI_EXECUTABLE);
}

CliResult CliFixture::run(const QStringList &arguments, const QByteArray &input,
                          int timeout_ms) const {
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(m_home.path());
    process.start(executable(), arguments);
    if (!process.waitForStarted()) {
        CliResult result;
        result.err = process.errorString().toUtf8();
        return result;
    }
    process.write(input);
    // The channel closes once the pending input is written; the tool then reads end of file
    // instead of waiting for more.
    process.closeWriteChannel();
    return finish(process, timeout_ms);
}

std::unique_ptr<QProcess> CliFixture::start(const QStringList &arguments) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_env);
    process->setWorkingDirectory(m_home.path());
    process->start(executable(), arguments);
    process->waitForStarted();
    process->closeWriteChannel();
    return process;
}

// All processes are started before the first is waited for, so that they overlap. Results keep the
// order of `runs`. The timeout counts anew for each wait: three runs at 1000 ms may take about
// 3000 ms.
std::vector<CliResult> CliFixture::run_at_once(const std::vector<Concurrent> &runs,
                                               int timeout_ms) const {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const Concurrent &run : runs) {
        QProcessEnvironment env = m_env;
        for (const QString &setting : run.environment) {
            // Only the first '=' divides: "A=b=c" sets A to "b=c".
            env.insert(setting.section(QLatin1Char('='), 0, 0),
                       setting.section(QLatin1Char('='), 1));
        }
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(m_home.path());
        process->start(executable(), run.arguments);
        process->closeWriteChannel();
        processes.push_back(std::move(process));
    }
    std::vector<CliResult> results;
    for (auto &process : processes) {
        results.push_back(finish(*process, timeout_ms));
    }
    return results;
}

CliResult CliFixture::finish(QProcess &process, int timeout_ms) const {
    CliResult result;
    result.finished = process.waitForFinished(timeout_ms);
    if (!result.finished) {
        process.kill();
        // The killed process must be reaped before its exit status and last output are read below.
        process.waitForFinished();
    }
    // An exit by signal gives -1, which no normal exit can, as those codes run from 0 to 255.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// `typed` needs its newline, since a terminal hands over input by whole lines. The master side
// stays open until the tool has ended, so the tool sees no end of file after the typed text: a
// further read waits until the timeout.
CliResult CliFixture::run_at_terminal(const QStringList &arguments, const QByteArray &typed,
                                      int timeout_ms) const {
    CliResult result;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        result.err = "no pseudo-terminal for the keyboard";
        if (master >= 0) {
            ::close(master);
        }
        return result;
    }
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    // The line discipline keeps the typed line until the tool reads it.
    if (::write(master, typed.constData(), static_cast<size_t>(typed.size())) != typed.size()) {
        result.err = "cannot type on the pseudo-terminal";
        ::close(master);
        return result;
    }
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(m_home.path());
    // Only standard input is the terminal; both outputs remain pipes that finish() reads.
    process.setStandardInputFile(terminal);
    process.start(executable(), arguments);
    if (!process.waitForStarted()) {
        result.err = process.errorString().toUtf8();
        ::close(master);
        return result;
    }
    result = finish(process, timeout_ms);
    ::close(master);
    return result;
}
