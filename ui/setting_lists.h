#pragma once

#include "logger/settings.h"

#include <QtGlobal>

#include <optional>

// The window's lists of the settings: which value sits at which place, and what the list item
// says. A value the logger can take is added in logger/settings.h and here.
struct ListItem {
    SettingId setting;
    quint8 code;      // the value's code, as in logger/settings.h
    const char *item; // the window's list item: "[2] 25 Hz", "±4 g Range"
};

inline constexpr ListItem kListItems[] = {
    {SettingId::AccRate, 1, "[1] 10 Hz"},
    {SettingId::AccRate, 2, "[2] 25 Hz"},
    {SettingId::AccRate, 3, "[3] 50 Hz"},
    {SettingId::AccRange, 0, "±2 g Range"},
    {SettingId::AccRange, 1, "±4 g Range"},
    {SettingId::AccRange, 2, "±8 g Range"},
    {SettingId::AccRange, 3, "±16 g Range"},
    {SettingId::MagRate, 1, "[1] 10 Hz"},
    {SettingId::MagRate, 2, "[2] 20 Hz"},
    {SettingId::MagRate, 3, "[3] 50 Hz"},
    {SettingId::MagResolution, 0xAA, "Half Resolution"},
    {SettingId::MagResolution, 0x55, "Full Resolution"},
    {SettingId::Switch, 0, "[0] OFF"},
    {SettingId::Switch, 1, "[1] ON"},
};

int list_count(const Setting &setting);
// The item at a place of the setting's list (the first for a place the list does not have).
const ListItem &list_item(const Setting &setting, int position);
// The place of a code in the setting's list; a code the list does not have selects the first.
int list_position(const Setting &setting, std::optional<quint8> code);
