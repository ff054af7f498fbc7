#pragma once

#include "config/overview.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

// How a logger is to be set up: settings by the names of configure's options, e.g.
// "acc=on acc-rate=25 acc-range=4 mag=on mag-rate=20 mag-resolution=full light=on temp=on",
// and optionally "state=active" (or "state=standby"): whether it is to be recording. Settings a
// profile leaves out stay as the logger has them.
class Profile final {
public:
    // From `key=value` words (lines starting with '#' are comments); the error says which word
    // is wrong and is empty when the text is fine.
    static Profile parse(const QString &text, QString &error);

    bool empty() const { return m_settings.empty(); }
    // The values a configuration write needs: the logger's as read, with this profile's values.
    RecordingParameters applied_to(const RecordingParameters &current) const;
    // One setting the logger has otherwise, in configure's words.
    struct Difference {
        QString setting; // "acc-rate"
        QString logger;  // what the logger has: "10"
        QString wanted;  // what the profile or plan says: "25"
    };
    std::vector<Difference> difference_list(const RecordingParameters &current) const;
    // "acc-rate is 10, the profile says 25" (or "the plan says"), one per difference.
    QStringList differences(const RecordingParameters &current) const;
    // "acc=on acc-rate=25 ...": the profile as written.
    QString text() const;
    // Whether the logger is to be recording (state=active) or not (state=standby) when it leaves
    // the lab; nothing when the profile leaves its state open.
    std::optional<bool> wanted_active() const;
    // "state is standby, the profile says active"; empty when the state is as wanted.
    QString state_difference(std::optional<bool> active) const;

    void set(const QString &key, const QString &value);

private:
    friend class DeploymentPlan;
    std::vector<std::pair<QString, QString>> m_settings; // in the order given
    QString m_source = QStringLiteral("profile");        // what the settings came from
};

// A deployment sheet: a CSV with a header line "logger_id,acc,acc-rate,..." and one row per
// logger id; a row with the id "*" is the profile of every logger not listed, and the empty
// cells of a listed row take that row's values.
class DeploymentPlan final {
public:
    static DeploymentPlan parse(const QString &csv, QString &error);
    // Nothing when the logger has no row and there is no "*" row.
    std::optional<Profile> profile_for(quint32 logger_id) const;
    // A plan that is one profile for every logger.
    static DeploymentPlan from_profile(const Profile &profile);

private:
    std::optional<Profile> m_default;
    std::vector<std::pair<quint32, Profile>> m_rows;
};

// --profile FILE or --plan FILE.csv, read and checked before any logger is touched; the error
// is empty when the file is fine.
std::optional<DeploymentPlan> read_deployment(const QString &profile_path, const QString &plan_path,
                                              QString &error);
