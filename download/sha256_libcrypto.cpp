#include "download/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

// Fetched once: an implicit fetch on every reset would look the algorithm up again for each file.
const EVP_MD *sha256_method() {
    static EVP_MD *const method = [] {
        Sha256::start_library();
        return EVP_MD_fetch(nullptr, "SHA256", nullptr);
    }();
    return method;
}

// Nothing here can fail but for want of memory, or a libcrypto without SHA-256: neither leaves
// anything sensible to hash with, and a wrong digest in a receipt would be worse than stopping.
void require(int ok) {
    if (ok != 1) {
        qFatal("SHA-256 from libcrypto failed");
    }
}

} // namespace

struct Sha256::Context {
    EVP_MD_CTX *const md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

void Sha256::start_library() {
    // Without its exit handler: it frees libcrypto's locks while a thread that hashed may still be
    // ending (Qt's threads are detached, so the exit does not wait for their last steps, in which
    // libcrypto takes those locks to forget the thread). The process's end frees the memory anyway.
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    Q_UNUSED(started)
}

void Sha256::FreeContext::operator()(Context *context) const {
    delete context;
}

Sha256::Sha256() : m_context(new Context) {
    require(m_context->md && sha256_method() != nullptr ? 1 : 0);
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
    require(EVP_DigestInit_ex(m_context->md, sha256_method(), nullptr));
}

void Sha256::add(const char *data, qint64 length) {
    if (length > 0) {
        require(EVP_DigestUpdate(m_context->md, data, static_cast<size_t>(length)));
    }
}

QByteArray Sha256::result() const {
    // Finished on a copy, so the running hash can take more bytes afterwards.
    const Context copy;
    require(copy.md ? 1 : 0);
    require(EVP_MD_CTX_copy_ex(copy.md, m_context->md));
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(copy.md, reinterpret_cast<unsigned char *>(digest.data()), &length));
    return digest;
}
