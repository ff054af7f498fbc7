/*
 * Each function walks the same constant table from the top, so a setting's places follow row
 * order, count from 0 and agree between the functions.
 */
#include "ui/setting_lists.h"

int list_count(const Setting &setting) {
    int n = 0;
    for (const ListItem &candidate : kListItems) {
        n += candidate.setting == setting.id ? 1 : 0;
    }
    return n;
}

const ListItem &list_item(const Setting &setting, int position) {
    const ListItem *first = nullptr;
    for (const ListItem &candidate : kListItems) {
        if (candidate.setting != setting.id) {
            continue;
        }
        if (!first) {
            first = &candidate;
        }
        // Only rows of this setting use up the position: AccRange at 2 passes two rows and returns
        // "±8 g Range".
        if (position-- == 0) {
            return candidate;
        }
    }
    return first ? *first : kListItems[0];
}

int list_position(const Setting &setting, std::optional<quint8> code) {
    int position = 0;
    for (const ListItem &candidate : kListItems) {
        if (candidate.setting != setting.id) {
            continue;
        }
        if (code && candidate.code == *code) {
            return position;
        }
        ++position;
    }
    return 0;
}
