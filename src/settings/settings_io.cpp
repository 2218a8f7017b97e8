/*
 * Walks the field tables to move values between an open key and the record, reaching each field
 * through its member pointer. The use flags decide which number rows take part in a walk; text
 * rows have no flags and always do. Results of writes are not checked, so one failed value does
 * not stop the rest.
 */
#include "settings_io.h"

void WriteFieldDefaults(const CRegHelper& reg, HKEY key, std::span<const TextField> texts,
                        std::span<const NumberField> numbers) {
    for (const TextField& f : texts) reg.WriteString(key, f.pszName, f.pszDefault);
    // The written default can differ from the load default: iLastVidRes is written as 99, but a
    // failed read gives -1.
    for (const NumberField& f : numbers)
        if (f.uUse & kFieldDefaulted) reg.WriteNumber(key, f.pszName, f.iWriteDefault);
}

void LoadFields(const CRegHelper& reg, HKEY key, DevSettings& s,
                std::span<const TextField> texts, std::span<const NumberField> numbers) {
    for (const TextField& f : texts) {
        // A stored empty text counts as read and does not bring in the default.
        if (reg.ReadString(key, f.pszName, s.*f.pMember) == kRegMissing) s.*f.pMember = f.pszDefault;
    }
    for (const NumberField& f : numbers) {
        // Skipped rows keep the record's current value.
        if (!(f.uUse & kFieldLoaded)) continue;
        const int v = reg.ReadNumber(key, f.pszName);
        s.*f.pMember = (v == kRegMissing) ? f.iLoadDefault : v;
    }
}

void SaveFields(const CRegHelper& reg, HKEY key, const DevSettings& s,
                std::span<const TextField> texts, std::span<const NumberField> numbers) {
    for (const TextField& f : texts) reg.WriteString(key, f.pszName, s.*f.pMember);
    for (const NumberField& f : numbers)
        if (f.uUse & kFieldSaved) reg.WriteNumber(key, f.pszName, s.*f.pMember);
}

void ApplyLoadDefaults(DevSettings& s, std::span<const TextField> texts,
                       std::span<const NumberField> numbers) {
    for (const TextField& f : texts) s.*f.pMember = f.pszDefault;
    // Uses the same flag test as LoadFields, so both set the same fields.
    for (const NumberField& f : numbers)
        if (f.uUse & kFieldLoaded) s.*f.pMember = f.iLoadDefault;
}
