#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <optional>

// Whether saved data files still hold what their receipts vouch for, asked by every custody
// question of one command. Hashing is what custody costs (gigabytes for a full accelerometer
// region), so a command hashes each file at most once and remembers the answer for its later
// questions.
class IntactFiles final {
public:
    IntactFiles() = default;
    Q_DISABLE_COPY_MOVE(IntactFiles)

    // Whether the file matches its receipt (size, header, hash); nullopt once `stop` was set
    // before the answer was known (a hash cut short proves nothing, so nothing is remembered).
    std::optional<bool> intact(const QString &data_path, const std::atomic_bool *stop = nullptr);

    // Forgets what is known of a file, so its next question hashes it again: after the file was
    // written to, or when a question must not rest on an earlier answer.
    void forget(const QString &data_path);

private:
    QHash<QString, bool> m_known;
};
