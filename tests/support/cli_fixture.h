#pragma once

#include "tools/sim/logger_simulator.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// What one run of the command-line tool left behind.
struct CliResult {
    bool finished = false; // false: it did not end in time and was killed
    int exit_code = -1;
    QByteArray out;
    QByteArray err;

    QStringList out_lines() const;
    // For a failed check: the command's exit status, stdout and stderr.
    QByteArray describe() const;
};

// The real talmur-motion-cli executable against simulated loggers, as a lab's script runs it: a
// temporary HOME with a Documents folder, one or more simulators on ptys, the tool started as a
// process with that environment. Create it inside a test function.
class CliFixture {
public:
    explicit CliFixture(const std::vector<SimState> &loggers = {SimState()},
                        bool with_documents = true);
    ~CliFixture();
    CliFixture(const CliFixture &) = delete;
    CliFixture &operator=(const CliFixture &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    LoggerSimulator &sim(int index = 0) { return *m_sims.at(static_cast<size_t>(index)); }
    QString port(int index = 0) const;
    QString home_dir() const { return m_home.path(); }
    QString documents_dir() const;

    // Added to the tool's environment (an empty value removes the variable).
    void set_env(const QString &name, const QString &value);

    // Runs the tool with these arguments; `input` is fed to its standard input, which is a pipe
    // and never a terminal.
    CliResult run(const QStringList &arguments, const QByteArray &input = QByteArray(),
                  int timeout_ms = 60000) const;

    // Runs several command lines at once, as programs on different computers would, each with
    // its own additions to the environment ("NAME=VALUE"), and returns once all have ended.
    struct Concurrent {
        QStringList arguments;
        QStringList environment;
    };
    std::vector<CliResult> run_at_once(const std::vector<Concurrent> &runs,
                                       int timeout_ms = 60000) const;

    // Runs the tool with a terminal as its standard input, on which `typed` has been typed
    // already, as a person at the keyboard answers a question. Its stderr stays a pipe.
    CliResult run_at_terminal(const QStringList &arguments, const QByteArray &typed,
                              int timeout_ms = 60000) const;

    // Starts the tool and returns while it runs, for a test that acts on it meanwhile (a signal,
    // a logger that records on); finish() waits for its end and collects what it left.
    std::unique_ptr<QProcess> start(const QStringList &arguments) const;
    CliResult finish(QProcess &process, int timeout_ms = 60000) const;

    static QString executable();

private:
    QTemporaryDir m_home;
    std::vector<std::unique_ptr<LoggerSimulator>> m_sims;
    QProcessEnvironment m_env;
    QString m_error;
};
