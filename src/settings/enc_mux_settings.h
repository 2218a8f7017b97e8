// The recording-format part of the settings: the EncMux and EncMux\MJPEGParam
// subkeys, and the encoder profile tables with their lookup by format class.
#pragma once

#include "dev_settings.h"
#include "reg_helper.h"

#include <string>

// Puts both profile tables back to their start contents.
void ResetProfileTables(DevSettings& s);

// Writes the EncMux defaults into a freshly created key.
void WriteEncMuxDefaults(const CRegHelper& reg, HKEY hEncMux);

// Reads the encoder and multiplexer names and starts the codec family at 0; a key
// that does not open changes nothing.
void LoadEncMux(const CRegHelper& reg, const std::wstring& path, DevSettings& s);
// Reads iQuality; a missing key is created holding the default.
void LoadMjpegParam(const CRegHelper& reg, const std::wstring& path, DevSettings& s);
// Each writes its part only when the key opens.
void SaveEncMux(const CRegHelper& reg, const std::wstring& path, const DevSettings& s);
void SaveMjpegParam(const CRegHelper& reg, const std::wstring& path, const DevSettings& s);

// Entry for a format class (input format index 2, 5, 9, 12 or 19) and a selection
// within it, bitrates in bit/s. A class key outside the five uses the selection as
// the entry index. False when pOut is null or the entry lies outside the table.
bool LookupMpeg2Profile(const DevSettings& s, int iClassKey, int iSel, Mpeg2EncProfile* pOut);
bool LookupAvcProfile(const DevSettings& s, int iClassKey, int iSel, AvcEncProfile* pOut);
