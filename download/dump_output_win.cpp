#include "download/dump_output.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

namespace {

// Pipes on this system cannot say whether a write would wait, so a waiting write is interrupted
// instead; smaller pieces only keep each one short.
constexpr qint64 kChunk = 4096;

} // namespace

DumpOutput::~DumpOutput() {
    if (void *thread = m_thread.load()) {
        CloseHandle(static_cast<HANDLE>(thread));
    }
}

void DumpOutput::prepare_writer_thread() {
    HANDLE thread = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0,
                        FALSE, DUPLICATE_SAME_ACCESS)) {
        m_thread = thread;
    }
}

qint64 DumpOutput::write_some(const char *data, qint64 size) {
    if (m_cancelled) {
        return -1;
    }
    // Through the system's handle, not the C library's descriptor: in text mode that one would
    // put a CR before every LF, and the lines would differ from the other platforms'.
    const intptr_t handle = _get_osfhandle(m_fd);
    // -2: the descriptor exists but leads nowhere, as standard output does in a window program
    // whose output was not redirected.
    if (handle == -1 || handle == -2) {
        return -1;
    }
    const auto out = reinterpret_cast<HANDLE>(handle);
    DWORD written = 0;
    // Fails with ERROR_OPERATION_ABORTED once cancelled, and with ERROR_NO_DATA or
    // ERROR_BROKEN_PIPE when the reader has gone.
    if (!WriteFile(out, data, static_cast<DWORD>(qMin(size, kChunk)), &written, nullptr)) {
        return -1;
    }
    return written;
}

void DumpOutput::cancel() {
    m_cancelled = true;
    if (void *thread = m_thread.load()) {
        CancelSynchronousIo(static_cast<HANDLE>(thread));
    }
}
