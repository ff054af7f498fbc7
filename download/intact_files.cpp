#include "download/intact_files.h"

#include "download/receipt.h"

std::optional<bool> IntactFiles::intact(const QString &data_path, const std::atomic_bool *stop) {
    const auto known = m_known.constFind(data_path);
    if (known != m_known.constEnd()) {
        return known.value();
    }
    const bool whole = verify_data_file(data_path, stop).intact();
    if (stop && stop->load()) {
        return std::nullopt;
    }
    m_known.insert(data_path, whole);
    return whole;
}

void IntactFiles::forget(const QString &data_path) {
    m_known.remove(data_path);
}
