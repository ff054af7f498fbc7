/*
 * Parses recording settings from key=value text or from a CSV plan with a row per logger, and
 * compares them with a logger's parameters or applies them. Both parsers pass each value through
 * check() before storing it, and apply() relies on that when it looks up a word's row. Settings
 * stay as words, in order, until then. The state key travels in the same list but is no recording
 * parameter, so setting() does not find it and it has its own methods. Failure shows only in the
 * error string, because the parsers return an object either way.
 */
#include "config/profile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <vector>

namespace {

// One setting of a profile: configure's option name, and the sensor it switches or the setting
// it sets; the values are the setting's words.
struct ProfileSetting {
    const char *key;
    const SensorMemory *sensor; // a switch: the sensor's bit of the device mode
    // Supplies the words and their codes; for a switch this is kSwitch, whose codes are 1 and 0
    // rather than the sensor's bit.
    const Setting *setting;
    QStringList values;

    // The word of the current value, "?" for a value no row has.
    QString word(const RecordingParameters &current) const {
        const std::optional<quint8> code =
            sensor ? std::optional<quint8>(switched_on(current.device_mode, *sensor) ? 1 : 0)
                   : current.*setting->code;
        const SettingRow *row = setting->row(code);
        return row ? QString::fromLatin1(row->word) : QStringLiteral("?");
    }
    void apply(RecordingParameters &wanted, const QString &value) const {
        // The row is dereferenced untested, so the value must be a word of this setting; for
        // parsed profiles check() has established that.
        const quint8 code = setting->row_of_word(value)->code;
        if (sensor) {
            set_switch(wanted, *sensor, code == 1);
        } else {
            wanted.*setting->code = code;
        }
    }
};

// Each sensor's switch, then its rate and range, as configure takes them.
const std::vector<ProfileSetting> &settings() {
    // Built once on first use and not changed afterwards, so the pointers setting() hands out stay
    // valid.
    static const std::vector<ProfileSetting> table = [] {
        std::vector<ProfileSetting> rows;
        for (const SensorMemory *sensor : kSensors) {
            rows.push_back({sensor->key, sensor, &kSwitch, kSwitch.words()});
            for (const Setting *parameter : {sensor->rate, sensor->range}) {
                if (parameter) {
                    rows.push_back({parameter->option, nullptr, parameter, parameter->words()});
                }
            }
        }
        return rows;
    }();
    return table;
}

// Not a recording setting: whether the logger records, which activate and deactivate change.
const QString kProfileStateKey = QStringLiteral("state");
const QString kProfileActive = QStringLiteral("active");
const QString kProfileStandby = QStringLiteral("standby");

// Null means an unknown key or the state key, which has no row here; callers that care tell the
// two apart themselves.
const ProfileSetting *setting(const QString &key) {
    for (const ProfileSetting &candidate : settings()) {
        if (key == QLatin1String(candidate.key)) {
            return &candidate;
        }
    }
    return nullptr;
}

// The error for a value, empty when the key knows it.
QString check(const QString &key, const QString &value) {
    // An unknown key is reported before the value is looked at, so the plan parser can pass an
    // empty value to get the key's message.
    const ProfileSetting *known = setting(key);
    if (!known && key != kProfileStateKey) {
        QStringList keys;
        for (const ProfileSetting &candidate : settings()) {
            keys << QString::fromLatin1(candidate.key);
        }
        keys << kProfileStateKey;
        return QStringLiteral("'%1' is no setting (one of %2)")
            .arg(key, keys.join(QStringLiteral(", ")));
    }
    const QStringList values = known ? known->values : QStringList{kProfileActive, kProfileStandby};
    if (!values.contains(value)) {
        return QStringLiteral("'%1' is not a value of %2 (one of %3)")
            .arg(value, key, values.join(QStringLiteral(", ")));
    }
    return QString();
}

std::optional<QString> read_text(const QString &path, QString &error) {
    QFile file(path);
    // Text mode turns CRLF line ends into a plain newline, which both parsers split on.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

Profile Profile::parse(const QString &text, QString &error) {
    Profile profile;
    error.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int number = 1; number <= lines.size(); ++number) {
        // A '#' starts a comment, also after the settings of a line.
        const QString line = lines.at(number - 1).section(QLatin1Char('#'), 0, 0);
        // A run of blanks separates settings, so a line may hold several, while "key = value"
        // fails because its first word has no equals sign.
        for (const QString &word :
             line.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            const int equals = word.indexOf(QLatin1Char('='));
            // Catches a missing sign (-1) and an empty key (0). Only the first sign splits, so
            // a=b=c has the value b=c.
            if (equals <= 0) {
                error = QStringLiteral("line %1: '%2' is not key=value").arg(number).arg(word);
                return Profile();
            }
            const QString key = word.left(equals);
            const QString value = word.mid(equals + 1);
            error = check(key, value);
            if (!error.isEmpty()) {
                error = QStringLiteral("line %1: %2").arg(number).arg(error);
                return Profile();
            }
            profile.set(key, value);
        }
    }
    if (profile.empty()) {
        error = QStringLiteral("the profile sets nothing");
    }
    return profile;
}

// A repeated key keeps its first place and takes the latest value: a=1 b=2 a=3 is stored as a=3
// b=2. DeploymentPlan::parse() relies on this to lay a row over the defaults.
void Profile::set(const QString &key, const QString &value) {
    const auto found = std::find_if(m_settings.begin(), m_settings.end(),
                                    [&key](const auto &entry) { return entry.first == key; });
    if (found != m_settings.end()) {
        found->second = value;
    } else {
        m_settings.emplace_back(key, value);
    }
}

// Settings the profile does not name keep their current value; the state key finds no
// ProfileSetting and is passed over.
RecordingParameters Profile::applied_to(const RecordingParameters &current) const {
    RecordingParameters wanted = current;
    for (const auto &[key, value] : m_settings) {
        if (const ProfileSetting *known = setting(key)) {
            known->apply(wanted, value);
        }
    }
    return wanted;
}

std::vector<Profile::Difference>
Profile::difference_list(const RecordingParameters &current) const {
    std::vector<Difference> differences;
    for (const auto &[key, value] : m_settings) {
        const ProfileSetting *known = setting(key);
        if (!known) {
            continue; // the state is no recording parameter: see state_difference()
        }
        // Compares words, not codes; a code without a row reads "?" and so shows up as a
        // difference.
        const QString now = known->word(current);
        if (now != value) {
            differences.push_back({key, now, value});
        }
    }
    return differences;
}

QStringList Profile::differences(const RecordingParameters &current) const {
    QStringList texts;
    for (const Difference &difference : difference_list(current)) {
        texts << QStringLiteral("%1 is %2, the %3 says %4")
                     .arg(difference.setting, difference.logger, m_source, difference.wanted);
    }
    return texts;
}

std::optional<bool> Profile::wanted_active() const {
    for (const auto &[key, value] : m_settings) {
        if (key == kProfileStateKey) {
            return value == kProfileActive;
        }
    }
    return std::nullopt;
}

QString Profile::state_difference(std::optional<bool> active) const {
    const std::optional<bool> wanted = wanted_active();
    // No wish means no difference. An unknown state is not equal to either wish, so it is reported
    // as "unknown".
    if (!wanted || active == wanted) {
        return QString();
    }
    return QStringLiteral("state is %1, the %2 says %3")
        .arg(active ? (*active ? kProfileActive : kProfileStandby) : QStringLiteral("unknown"),
             m_source, *wanted ? kProfileActive : kProfileStandby);
}

QString Profile::text() const {
    QStringList words;
    for (const auto &[key, value] : m_settings) {
        words << key + QLatin1Char('=') + value;
    }
    return words.join(QLatin1Char(' '));
}

// Works in stages: collect the lines that count, check the header, read the rows, then merge the
// defaults into them. The plan is filled only in the last stage, so an error returns an empty one.
DeploymentPlan DeploymentPlan::parse(const QString &csv, QString &error) {
    DeploymentPlan plan;
    error.clear();
    // The file's own line numbers, past blank lines and '#' comments, so that an error points
    // where the person will look.
    std::vector<std::pair<int, QString>> lines;
    const QStringList all = csv.split(QLatin1Char('\n'));
    for (int number = 1; number <= all.size(); ++number) {
        // A '#' starts a comment only at the beginning of a plan line; after a cell it is part of
        // that cell.
        const QString line = all.at(number - 1).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            lines.emplace_back(number, line);
        }
    }
    if (lines.empty()) {
        error = QStringLiteral("the plan is empty");
        return plan;
    }
    const int header_line = lines.front().first;
    const QStringList header = lines.front().second.split(QLatin1Char(','));
    if (header.value(0).trimmed() != QLatin1String("logger_id")) {
        error = QStringLiteral("line %1 of the plan: its first column must be logger_id")
                    .arg(header_line);
        return plan;
    }
    for (int c = 1; c < header.size(); ++c) {
        const QString name = header.at(c).trimmed();
        // The key is known to be wrong here, so check() gives its message with the list of keys
        // and ignores the empty value.
        if (!setting(name) && name != kProfileStateKey) {
            error = QStringLiteral("line %1 of the plan (its header): %2")
                        .arg(header_line)
                        .arg(check(name, QString()));
            return plan;
        }
    }
    std::vector<std::pair<QString, Profile>> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
        const int number = lines[i].first;
        const QStringList cells = lines[i].second.split(QLatin1Char(','));
        // Cells are split at plain commas, without quoting; a trailing empty cell still counts, so
        // "12,on," has three.
        if (cells.size() != header.size()) {
            error = QStringLiteral("line %1 of the plan has %2 cells, its header %3")
                        .arg(number)
                        .arg(cells.size())
                        .arg(header.size());
            return plan;
        }
        const QString id = cells.at(0).trimmed();
        bool is_id = false;
        // The number is what counts later: 0012 and 12 name the same logger.
        id.toUInt(&is_id);
        if (id != QLatin1String("*") && !is_id) {
            error = QStringLiteral("line %1 of the plan: '%2' is not a logger id or *")
                        .arg(number)
                        .arg(id);
            return plan;
        }
        Profile profile;
        profile.m_source = QStringLiteral("plan");
        for (int c = 1; c < cells.size(); ++c) {
            const QString value = cells.at(c).trimmed();
            // An empty cell sets nothing, so the logger takes that setting from the * row, if that
            // has one.
            if (value.isEmpty()) {
                continue;
            }
            const QString problem = check(header.at(c).trimmed(), value);
            if (!problem.isEmpty()) {
                error = QStringLiteral("line %1 of the plan: %2").arg(number).arg(problem);
                return plan;
            }
            profile.set(header.at(c).trimmed(), value);
        }
        rows.emplace_back(id, profile);
    }
    // The * row is found in a pass of its own, so it may stand before or after the rows that build
    // on it.
    for (const auto &[id, profile] : rows) {
        if (id == QLatin1String("*")) {
            plan.m_default = profile;
        }
    }
    for (const auto &[id, profile] : rows) {
        if (id == QLatin1String("*")) {
            continue;
        }
        // Starts from a copy of the defaults and overwrites what the row names: with * giving a=1
        // b=2, a row with b=3 becomes a=1 b=3.
        Profile merged = plan.m_default.value_or(Profile());
        merged.m_source = QStringLiteral("plan");
        for (const auto &[key, value] : profile.m_settings) {
            merged.set(key, value);
        }
        plan.m_rows.emplace_back(id.toUInt(), merged);
    }
    return plan;
}

// The first row with the id wins; rows already carry the defaults, so the * profile is returned
// only for ids without a row. Nothing comes back when there is no such profile either.
std::optional<Profile> DeploymentPlan::profile_for(quint32 logger_id) const {
    for (const auto &[id, profile] : m_rows) {
        if (id == logger_id) {
            return profile;
        }
    }
    return m_default;
}

DeploymentPlan DeploymentPlan::from_profile(const Profile &profile) {
    DeploymentPlan plan;
    plan.m_default = profile;
    return plan;
}

std::optional<DeploymentPlan> read_deployment(const QString &profile_path, const QString &plan_path,
                                              QString &error) {
    if (profile_path.isEmpty() == plan_path.isEmpty()) {
        error = QStringLiteral("give --profile FILE or --plan FILE.csv, one of them");
        return std::nullopt;
    }
    const QString &path = profile_path.isEmpty() ? plan_path : profile_path;
    const std::optional<QString> text = read_text(path, error);
    if (!text) {
        return std::nullopt;
    }
    if (!profile_path.isEmpty()) {
        const Profile profile = Profile::parse(*text, error);
        // The error string is the only sign of failure: parse() clears it first and returns a
        // profile in either case.
        if (!error.isEmpty()) {
            error = QStringLiteral("%1: %2").arg(path, error);
            return std::nullopt;
        }
        return DeploymentPlan::from_profile(profile);
    }
    DeploymentPlan plan = DeploymentPlan::parse(*text, error);
    if (!error.isEmpty()) {
        error = QStringLiteral("%1: %2").arg(path, error);
        return std::nullopt;
    }
    return plan;
}
