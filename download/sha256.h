#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <memory>

class QIODevice;

// SHA-256 of a data file, kept running while a download appends its blocks. The system's library
// does the hashing (libcrypto on Linux, CNG on Windows): each picks the processor's SHA
// instructions, or its vector code where there are none, and a hand-written loop cost the download
// more than all of its serial reads together on processors without them.
class Sha256 final {
public:
    // Starts the hashing library for the process. Called first thing in main(), before any thread
    // or library can start it otherwise; every Sha256 calls it too, for programs that do not.
    static void start_library();

    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void reset();
    void add(const char *data, qint64 length);
    void add(const QByteArray &bytes) { add(bytes.constData(), bytes.size()); }
    // Reads the device to its end. False when a read failed, or when `stop` was set: it is looked
    // at before every piece, so a check of gigabytes can be given up at once.
    bool add(QIODevice &device, const std::atomic_bool *stop = nullptr);
    // The 32-byte digest of everything added so far; more may be added afterwards.
    QByteArray result() const;

private:
    // The library's running hash; each library's file defines it.
    struct Context;
    struct FreeContext {
        void operator()(Context *context) const;
    };
    std::unique_ptr<Context, FreeContext> m_context;
};
