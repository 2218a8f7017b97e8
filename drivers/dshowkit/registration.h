// Registration of COM servers and of filters with the filter mapper.
#pragma once

#include <windows.h>

#include <string>

namespace dsk {

// The module (DLL or EXE) this kit is linked into.
HMODULE ThisModule();

// "{xxxxxxxx-...}" in upper case, as the registry spells CLSIDs.
std::wstring GuidToString(const GUID& guid);

// HKCR\CLSID\{clsid} with the description and InprocServer32 = this module,
// ThreadingModel Both. Unregister deletes the whole key.
HRESULT RegisterComServer(const CLSID& clsid, const wchar_t* description);
HRESULT UnregisterComServer(const CLSID& clsid);

// One pin of a filter-mapper registration: direction, one media type, optional category.
struct PinRegistration {
  bool output;
  const GUID* majorType;
  const GUID* subType;          // may be null (any)
  const GUID* category;         // may be null
};

// Registers a filter through IFilterMapper2 in a category (CLSID_LegacyAmFilterCategory,
// CLSID_VideoInputDeviceCategory, AM_KSCATEGORY_CROSSBAR, ...). The instance name
// distinguishes several entries of one CLSID in a category; null uses the CLSID text.
// COM must be initialised on the calling thread.
HRESULT RegisterFilter(const CLSID& clsid, const wchar_t* friendlyName, const CLSID& category,
                       const wchar_t* instanceName, DWORD merit, const PinRegistration* pins,
                       UINT pinCount);
HRESULT UnregisterFilter(const CLSID& clsid, const CLSID& category, const wchar_t* instanceName);

}  // namespace dsk
