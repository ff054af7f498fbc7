#pragma once

#include "cli/cli_streams.h"

#include <QByteArray>

#include <cstdio>

// A logger's text is kept apart while the loggers work side by side and printed in their order
// afterwards, so one logger's lines never land in the middle of another's.
class CapturedStreams final {
public:
    CapturedStreams() : m_out(std::tmpfile()), m_err(std::tmpfile()) {}
    ~CapturedStreams() {
        for (std::FILE *file : {m_out, m_err}) {
            if (file) {
                std::fclose(file);
            }
        }
    }
    CapturedStreams(const CapturedStreams &) = delete;
    CapturedStreams &operator=(const CapturedStreams &) = delete;

    bool ok() const { return m_out && m_err; }
    CliStreams streams() const { return CliStreams{nullptr, m_out, m_err}; }
    QByteArray out() const { return contents(m_out); }
    QByteArray err() const { return contents(m_err); }

private:
    static QByteArray contents(std::FILE *file) {
        QByteArray bytes;
        std::fflush(file);
        std::rewind(file);
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, static_cast<int>(got));
        }
        return bytes;
    }

    std::FILE *m_out;
    std::FILE *m_err;
};
