#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

class QIODevice;

// SHA-256 of a data file, kept running while a download appends its blocks. Uses the processor's
// SHA instructions where it has them: the generic code costs the link thread more than all of a
// block's serial reads together.
class Sha256 final {
public:
    enum class Engine {
        Fastest,  // the processor's SHA instructions when there are any
        Portable, // plain code everywhere (the tests compare the two)
    };

    explicit Sha256(Engine engine = Engine::Fastest);

    void reset();
    void add(const char *data, qint64 length);
    void add(const QByteArray &bytes) { add(bytes.constData(), bytes.size()); }
    // Reads the device to its end. False when a read failed, or when `stop` was set: it is looked
    // at before every piece, so a check of gigabytes can be given up at once.
    bool add(QIODevice &device, const std::atomic_bool *stop = nullptr);
    // The 32-byte digest of everything added so far; more may be added afterwards.
    QByteArray result() const;

    // True when Engine::Fastest runs on the processor's SHA instructions here.
    static bool hardware_available();

private:
    using Compress = void (*)(quint32 *state, const uchar *blocks, qint64 count);

    Compress m_compress;
    quint32 m_state[8];
    uchar m_buffer[64];
    int m_buffered = 0;
    quint64 m_length = 0;
};
