// Table walks shared by the parts of the settings store: one registry key, one
// field table, one direction.
#pragma once

#include "reg_helper.h"
#include "settings_fields.h"

#include <span>

// Writes the preparation defaults of every field marked kFieldDefaulted.
void WriteFieldDefaults(const CRegHelper& reg, HKEY key, std::span<const TextField> texts,
                        std::span<const NumberField> numbers);

// Reads every loaded field; a failed read gives the field its load default.
void LoadFields(const CRegHelper& reg, HKEY key, DevSettings& s,
                std::span<const TextField> texts, std::span<const NumberField> numbers);

// Writes every saved field from the record.
void SaveFields(const CRegHelper& reg, HKEY key, const DevSettings& s,
                std::span<const TextField> texts, std::span<const NumberField> numbers);

// Gives every loaded field of the tables its load default.
void ApplyLoadDefaults(DevSettings& s, std::span<const TextField> texts,
                       std::span<const NumberField> numbers);
