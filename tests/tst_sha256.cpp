// The data file's running SHA-256 gives the digests the standard gives, however the bytes are
// split into pieces, and can be read while it goes on.
#include "download/sha256.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QTest>

#include <atomic>

namespace {

QByteArray pattern(int length) {
    QByteArray bytes(length, '\0');
    quint32 x = 0x9E3779B9u ^ static_cast<quint32>(length);
    for (int i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

// Sets the flag while it hands out piece `stop_at` (counting from 1), and counts the pieces asked
// for.
class StoppingBuffer final : public QBuffer {
public:
    StoppingBuffer(QByteArray *contents, std::atomic_bool &stop, int stop_at)
        : QBuffer(contents), m_stop(stop), m_stop_at(stop_at) {}

    int reads() const { return m_reads; }

protected:
    qint64 readData(char *data, qint64 max_length) override {
        if (++m_reads == m_stop_at) {
            m_stop = true;
        }
        return QBuffer::readData(data, max_length);
    }

private:
    std::atomic_bool &m_stop;
    const int m_stop_at;
    int m_reads = 0;
};

} // namespace

class tst_sha256 : public QObject {
    Q_OBJECT

private slots:
    void standard_vectors();
    void any_split_gives_the_same_digest();
    void result_leaves_the_hash_running();
    void device_is_read_to_its_end();
    void device_read_stops_when_asked_data();
    void device_read_stops_when_asked();
};

void tst_sha256::standard_vectors() {
    const struct {
        QByteArray message;
        QByteArray digest;
    } vectors[] = {
        {QByteArray(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {QByteArray("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &v : vectors) {
        Sha256 hash;
        hash.add(v.message);
        QCOMPARE(hash.result().toHex(), v.digest);
    }
}

void tst_sha256::any_split_gives_the_same_digest() {
    // Lengths around the block and padding edges, a data file's header, and a header with blocks.
    for (int length : {1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 512, 512 + 16384 * 2 + 7}) {
        const QByteArray message = pattern(length);
        const QByteArray expected = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
        for (int piece : {1, 3, 64, 100, 512, length}) {
            Sha256 hash;
            for (int at = 0; at < length; at += piece) {
                hash.add(message.mid(at, piece));
            }
            QVERIFY2(hash.result() == expected,
                     qPrintable(QStringLiteral("length %1, pieces of %2").arg(length).arg(piece)));
        }
    }
}

void tst_sha256::result_leaves_the_hash_running() {
    Sha256 hash;
    hash.add(pattern(700));
    QCOMPARE(hash.result(), QCryptographicHash::hash(pattern(700), QCryptographicHash::Sha256));
    hash.add(QByteArray("more"));
    QCOMPARE(hash.result(),
             QCryptographicHash::hash(pattern(700) + "more", QCryptographicHash::Sha256));
    hash.reset();
    QCOMPARE(hash.result(), QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256));
}

void tst_sha256::device_is_read_to_its_end() {
    QByteArray contents = pattern(200000);
    QBuffer buffer(&contents);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    Sha256 hash;
    QVERIFY(hash.add(buffer));
    QCOMPARE(hash.result(), QCryptographicHash::hash(contents, QCryptographicHash::Sha256));
}

void tst_sha256::device_read_stops_when_asked_data() {
    QTest::addColumn<int>("stop_at");
    QTest::addColumn<int>("reads");
    // Ten pieces of the hash's 64 KiB and the read that finds the end.
    QTest::newRow("never") << 0 << 11;
    QTest::newRow("while the first piece is read") << 1 << 1;
    QTest::newRow("while the third piece is read") << 3 << 3;
    QTest::newRow("while the last piece is read") << 10 << 10;
}

void tst_sha256::device_read_stops_when_asked() {
    QFETCH(int, stop_at);
    QFETCH(int, reads);
    QByteArray contents = pattern(10 * 65536);
    std::atomic_bool stop{false};
    StoppingBuffer device(&contents, stop, stop_at);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    Sha256 hash;
    // A file of gigabytes is given up after the piece in hand, not read to its end.
    QCOMPARE(hash.add(device, &stop), stop_at == 0);
    QCOMPARE(device.reads(), reads);
    if (stop_at == 0) {
        QCOMPARE(hash.result(), QCryptographicHash::hash(contents, QCryptographicHash::Sha256));
    }
}

QTEST_GUILESS_MAIN(tst_sha256)
#include "tst_sha256.moc"
