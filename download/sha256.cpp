#include "download/sha256.h"

#include <QIODevice>

// The part that is the same whichever library hashes; sha256_libcrypto.cpp and sha256_cng.cpp
// hold the rest.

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
