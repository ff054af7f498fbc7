// Feeds arbitrary text to the deployment profile and plan parsers, as a file a person typed could
// read. A text either fails with a message that names its line, or gives settings that read back
// the same from their own words.
#include "config/profile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool names_a_line(const QString &error) {
    return error.startsWith(QLatin1String("line ")) ||
           error == QLatin1String("the profile sets nothing") ||
           error == QLatin1String("the plan is empty");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));

    QString error;
    const Profile profile = Profile::parse(text, error);
    if (!error.isEmpty()) {
        if (!names_a_line(error)) {
            std::abort();
        }
    } else {
        QString again_error;
        const Profile again = Profile::parse(profile.text(), again_error);
        if (!again_error.isEmpty() || again.text() != profile.text()) {
            std::abort();
        }
    }

    QString plan_error;
    const DeploymentPlan plan = DeploymentPlan::parse(text, plan_error);
    if (!plan_error.isEmpty()) {
        if (!names_a_line(plan_error)) {
            std::abort();
        }
        return 0;
    }
    // Every logger gets a profile or none, whatever the rows held.
    for (const quint32 id : {0u, 1u, 298u, 4294967295u}) {
        plan.profile_for(id);
    }
    return 0;
}
