#pragma once

// PostgreSQL servers for the history tests. scripts/test.sh starts one for the whole suite and
// names it in TALMUR_TEST_POSTGRES (with its password in PGPASSWORD); a test run without it
// starts a private one the same way. Where no server is installed, the server cases are left out
// with one line that says so. A test that stops and starts its server has one of its own.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pg_test {

#ifdef _WIN32
// No server starts on Windows (server_bin_dir() is empty there); this only lets Server compile.
inline unsigned geteuid() {
    return 1;
}
#endif

// A local TCP port nobody listens on now; 0 when none was found.
inline quint16 free_port() {
#ifdef _WIN32
    // The Windows build's Qt has no PostgreSQL driver: its tests start no server.
    return 0;
#else
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
#endif
}

// The newest installed server's programs; empty when there is none.
inline QString server_bin_dir() {
#ifdef _WIN32
    return QString();
#endif
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QString best;
    int best_version = -1;
    for (const QString &version : versions) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (QFile::exists(bin + QStringLiteral("/initdb")) && version.toInt() > best_version) {
            best = bin;
            best_version = version.toInt();
        }
    }
    return best;
}

inline QString not_installed_text() {
#ifdef _WIN32
    return QStringLiteral("The Windows build's Qt has no PostgreSQL driver: the history is tested "
                          "on SQLite only.");
#endif
    return QStringLiteral("No PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb): the "
                          "history is tested on SQLite only.");
}

// One server in a temporary folder on a free local port, owned by an unprivileged user: the
// server refuses to run as root.
class Server final {
public:
    Server() = default;
    ~Server() { stop(); }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Creates the cluster and starts it; false with error() when it cannot.
    bool create() {
        m_bin = server_bin_dir();
        if (m_bin.isEmpty() || !m_dir.isValid()) {
            m_error = not_installed_text();
            return false;
        }
        // The suite's password where one is set: the client library reads one PGPASSWORD for
        // every server a test talks to.
        m_password = qEnvironmentVariable("PGPASSWORD");
        if (m_password.isEmpty()) {
            m_password = QUuid::createUuid().toString(QUuid::Id128);
        }
        QFile password(m_dir.filePath(QStringLiteral("password")));
        if (!password.open(QIODevice::WriteOnly) || password.write(m_password.toUtf8()) < 0) {
            m_error = QStringLiteral("cannot write the password file");
            return false;
        }
        password.close();
        if (geteuid() == 0) {
            m_user = QStringLiteral("postgres");
            if (!run({QStringLiteral("id"), m_user})) {
                m_user = QStringLiteral("nobody");
            }
            if (!run({QStringLiteral("chown"), QStringLiteral("-R"), m_user, m_dir.path()})) {
                return false;
            }
        }
        if (!run_as_owner({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), data_dir(),
                           QStringLiteral("-U"), QStringLiteral("talmur"),
                           QStringLiteral("--pwfile=") + password.fileName(), QStringLiteral("-A"),
                           QStringLiteral("scram-sha-256"), QStringLiteral("-E"),
                           QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                           QStringLiteral("--no-sync")})) {
            return false;
        }
        m_port = free_port();
        if (m_port == 0) {
            m_error = QStringLiteral("no free local port");
            return false;
        }
        return start();
    }

    bool start() {
        const QString options =
            QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                           "-c synchronous_commit=off -c full_page_writes=off")
                .arg(m_port)
                .arg(m_dir.path());
        m_running = run_as_owner(
            {m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data_dir(),
             QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
             QStringLiteral("-w"), QStringLiteral("-o"), options, QStringLiteral("start")});
        return m_running;
    }

    // A fast stop: the connections are cut as a crash or a restart would cut them.
    bool stop() {
        if (!m_running) {
            return true;
        }
        m_running = !run_as_owner({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                                   data_dir(), QStringLiteral("-m"), QStringLiteral("fast"),
                                   QStringLiteral("-w"), QStringLiteral("stop")});
        return !m_running;
    }

    QString error() const { return m_error; }
    QString password() const { return m_password; }
    QString location(const QString &database = QStringLiteral("postgres")) const {
        return QStringLiteral("postgresql://talmur@127.0.0.1:%1/%2").arg(m_port).arg(database);
    }

private:
    QString data_dir() const { return m_dir.filePath(QStringLiteral("data")); }

    bool run_as_owner(QStringList command) {
        if (!m_user.isEmpty()) {
            command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), m_user,
                                  QStringLiteral("--")} +
                      command;
        }
        return run(command);
    }

    bool run(const QStringList &command) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            m_error = command.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                      QString::fromLocal8Bit(process.readAll());
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/talmur-pg-XXXXXX")};
    QString m_bin;
    QString m_user;
    QString m_password;
    QString m_error;
    quint16 m_port = 0;
    bool m_running = false;
};

inline std::unique_ptr<Server> &own_server() {
    static std::unique_ptr<Server> own;
    return own;
}

// The server the suite shares: the one test.sh names, else one started for this test program
// and stopped with its application object. Empty, with the reason, where there is none.
inline QString shared_location(QString *why_not = nullptr) {
    static QString location;
    static QString problem;
    static bool tried = false;
    std::unique_ptr<Server> &own = own_server();
    if (!tried) {
        tried = true;
        location = qEnvironmentVariable("TALMUR_TEST_POSTGRES");
        if (location.isEmpty()) {
            own = std::make_unique<Server>();
            if (own->create()) {
                // Stopped while the program can still wait for the server to go; static
                // destructors run too late for that.
                qAddPostRoutine([] { own_server().reset(); });
                location = own->location();
                // As a station gives it: the client library reads it, and the programs a test
                // starts inherit it.
                qputenv("PGPASSWORD", own->password().toUtf8());
            } else {
                problem = own->error();
            }
        }
    }
    if (why_not) {
        *why_not = problem;
    }
    return location;
}

// Runs one statement on the server as its administrator.
inline bool admin_exec(const QString &server_location, const QString &statement,
                       QString *error = nullptr) {
    const QString name = QStringLiteral("pg-test-admin");
    bool ok = false;
    {
        const QUrl url(server_location);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(statement);
            if (!ok && error) {
                *error = query.lastError().text();
            }
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A new, empty database on that server for one test, and its location.
inline QString fresh_database(const QString &server_location, QString *error = nullptr) {
    const QString database =
        QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    if (!admin_exec(server_location, QStringLiteral("CREATE DATABASE ") + database, error)) {
        return QString();
    }
    QString location = server_location;
    location.truncate(location.lastIndexOf(QLatin1Char('/')) + 1);
    return location + database;
}

} // namespace pg_test

// In a test function: `location` names a new database on the suite's server. Skips where no
// server is installed; fails where one is but cannot be had.
#define PG_TEST_FRESH_DATABASE(location)                                                           \
    QString location;                                                                              \
    do {                                                                                           \
        if (!qEnvironmentVariableIsSet("TALMUR_TEST_POSTGRES") &&                                  \
            pg_test::server_bin_dir().isEmpty()) {                                                 \
            QSKIP(qPrintable(pg_test::not_installed_text()));                                      \
        }                                                                                          \
        QString problem;                                                                           \
        const QString shared = pg_test::shared_location(&problem);                                 \
        QVERIFY2(!shared.isEmpty(), qPrintable(problem));                                          \
        location = pg_test::fresh_database(shared, &problem);                                      \
        QVERIFY2(!location.isEmpty(), qPrintable(problem));                                        \
    } while (false)
