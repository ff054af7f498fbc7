#include "download/sha256.h"

#include <QIODevice>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define TALMUR_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

alignas(16) const quint32 kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const quint32 kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline quint32 rotr(quint32 x, int n) {
    return (x >> n) | (x << (32 - n));
}

void compress_portable(quint32 *state, const uchar *blocks, qint64 count) {
    for (; count > 0; --count, blocks += 64) {
        quint32 w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = (quint32(blocks[4 * i]) << 24) | (quint32(blocks[4 * i + 1]) << 16) |
                   (quint32(blocks[4 * i + 2]) << 8) | quint32(blocks[4 * i + 3]);
        }
        for (int i = 16; i < 64; ++i) {
            const quint32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const quint32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        quint32 a = state[0], b = state[1], c = state[2], d = state[3];
        quint32 e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const quint32 t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                               kRound[i] + w[i];
            const quint32 t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef TALMUR_SHA_X86

#define TALMUR_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds. `oldest` holds the message words of four groups back and becomes this group's;
// the others are the three groups in between, newest last.
TALMUR_SHA_TARGET inline void four_rounds(int group, const uchar *block, __m128i &oldest,
                                          __m128i older, __m128i old, __m128i newest, __m128i &abef,
                                          __m128i &cdgh) {
    const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    if (group < 4) {
        oldest = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * group)), byte_order);
    } else {
        oldest = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(oldest, older), _mm_alignr_epi8(newest, old, 4)),
            newest);
    }
    __m128i words = _mm_add_epi32(
        oldest, _mm_load_si128(reinterpret_cast<const __m128i *>(kRound + 4 * group)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
    words = _mm_shuffle_epi32(words, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
}

TALMUR_SHA_TARGET void compress_sha_ni(quint32 *state, const uchar *blocks, qint64 count) {
    // The instructions want the state as ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        __m128i w0 = _mm_setzero_si128();
        __m128i w1 = w0;
        __m128i w2 = w0;
        __m128i w3 = w0;
        for (int group = 0; group < 16; group += 4) {
            four_rounds(group, blocks, w0, w1, w2, w3, abef, cdgh);
            four_rounds(group + 1, blocks, w1, w2, w3, w0, abef, cdgh);
            four_rounds(group + 2, blocks, w2, w3, w0, w1, abef, cdgh);
            four_rounds(group + 3, blocks, w3, w0, w1, w2, abef, cdgh);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), hgfe);
}

bool cpu_has_sha() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) {
        return false;
    }
    const bool sse41 = (c & bit_SSE4_1) != 0;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        return false;
    }
    return sse41 && ssse3 && (b & (1u << 29)) != 0;
}

#endif

} // namespace

bool Sha256::hardware_available() {
#ifdef TALMUR_SHA_X86
    static const bool available = cpu_has_sha();
    return available;
#else
    return false;
#endif
}

Sha256::Sha256(Engine engine) : m_compress(&compress_portable) {
#ifdef TALMUR_SHA_X86
    if (engine == Engine::Fastest && hardware_available()) {
        m_compress = &compress_sha_ni;
    }
#else
    Q_UNUSED(engine);
#endif
    reset();
}

void Sha256::reset() {
    std::memcpy(m_state, kInitial, sizeof m_state);
    m_buffered = 0;
    m_length = 0;
}

void Sha256::add(const char *data, qint64 length) {
    if (length <= 0) {
        return;
    }
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    m_length += static_cast<quint64>(length);
    if (m_buffered > 0) {
        const int take = static_cast<int>(qMin<qint64>(64 - m_buffered, length));
        std::memcpy(m_buffer + m_buffered, bytes, static_cast<size_t>(take));
        m_buffered += take;
        bytes += take;
        length -= take;
        if (m_buffered < 64) {
            return;
        }
        m_compress(m_state, m_buffer, 1);
        m_buffered = 0;
    }
    const qint64 whole = length / 64;
    if (whole > 0) {
        m_compress(m_state, bytes, whole);
        bytes += whole * 64;
        length -= whole * 64;
    }
    if (length > 0) {
        std::memcpy(m_buffer, bytes, static_cast<size_t>(length));
        m_buffered = static_cast<int>(length);
    }
}

bool Sha256::add(QIODevice &device, const std::atomic_bool *stop) {
    char chunk[65536];
    for (;;) {
        if (stop && stop->load()) {
            return false;
        }
        const qint64 n = device.read(chunk, sizeof chunk);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return device.atEnd();
        }
        add(chunk, n);
    }
}

QByteArray Sha256::result() const {
    quint32 state[8];
    std::memcpy(state, m_state, sizeof state);
    uchar tail[128] = {};
    std::memcpy(tail, m_buffer, static_cast<size_t>(m_buffered));
    tail[m_buffered] = 0x80;
    const int tail_blocks = m_buffered < 56 ? 1 : 2;
    const quint64 bits = m_length * 8;
    for (int i = 0; i < 8; ++i) {
        tail[tail_blocks * 64 - 1 - i] = static_cast<uchar>(bits >> (8 * i));
    }
    m_compress(state, tail, tail_blocks);
    QByteArray digest(32, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<char>(state[i] >> 24);
        digest[4 * i + 1] = static_cast<char>(state[i] >> 16);
        digest[4 * i + 2] = static_cast<char>(state[i] >> 8);
        digest[4 * i + 3] = static_cast<char>(state[i]);
    }
    return digest;
}
