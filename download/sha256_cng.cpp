#include "download/sha256.h"

// Windows has no libcrypto of its own: its Cryptography API: Next Generation hashes, with the
// processor's SHA instructions where it has them.
#include <windows.h>

#include <bcrypt.h>

namespace {

// Nothing here can fail but for want of memory: it leaves nothing sensible to hash with, and a
// wrong digest in a receipt would be worse than stopping.
void require(NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status)) {
        qFatal("SHA-256 from CNG failed (status 0x%08lx)", static_cast<unsigned long>(status));
    }
}

// Opened once for the process and never closed: every thread's hashes share it, and one that is
// still hashing when the process ends must not find it gone.
BCRYPT_ALG_HANDLE sha256_algorithm() {
    static const BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        require(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
        return opened;
    }();
    return algorithm;
}

} // namespace

struct Sha256::Context {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Context() {
        if (hash) {
            BCryptDestroyHash(hash);
        }
    }
};

void Sha256::start_library() {
    sha256_algorithm();
}

void Sha256::FreeContext::operator()(Context *context) const {
    delete context;
}

Sha256::Sha256() : m_context(new Context) {
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
    if (m_context->hash) {
        BCryptDestroyHash(m_context->hash);
        m_context->hash = nullptr;
    }
    // CNG keeps the hash's working memory itself when given none.
    require(BCryptCreateHash(sha256_algorithm(), &m_context->hash, nullptr, 0, nullptr, 0, 0));
}

void Sha256::add(const char *data, qint64 length) {
    // CNG takes at most 4 GiB less one byte a call.
    constexpr qint64 most = 0x40000000;
    while (length > 0) {
        const qint64 piece = qMin(length, most);
        require(BCryptHashData(m_context->hash, reinterpret_cast<PUCHAR>(const_cast<char *>(data)),
                               static_cast<ULONG>(piece), 0));
        data += piece;
        length -= piece;
    }
}

QByteArray Sha256::result() const {
    // Finished on a copy, so the running hash can take more bytes afterwards.
    Context copy;
    require(BCryptDuplicateHash(m_context->hash, &copy.hash, nullptr, 0, 0));
    QByteArray digest(32, Qt::Uninitialized);
    require(BCryptFinishHash(copy.hash, reinterpret_cast<PUCHAR>(digest.data()),
                             static_cast<ULONG>(digest.size()), 0));
    return digest;
}
