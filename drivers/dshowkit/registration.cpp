/*
 * Records a COM class and a DirectShow filter entry on the system and takes them off again. The
 * class part writes HKEY_CLASSES_ROOT directly, using the path of the module that holds this code;
 * the filter part goes through the system's filter mapper. The two parts share no state and
 * neither calls the other, so a caller that wants both must call both. Entries written before a
 * failure stay.
 */
#include "registration.h"

#include <dshow.h>
#include <wrl/client.h>

#include <vector>

using Microsoft::WRL::ComPtr;

namespace dsk {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // Lookup by an address inside the module finds the DLL even when an EXE has loaded it. The
  // reference count is unchanged, so callers must not free the handle.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::wstring GuidToString(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

namespace {

LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // REG_SZ data is counted in bytes with its terminator: "Both" takes (4 + 1) * 2 = 10.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

HRESULT RegisterComServer(const CLSID& clsid, const wchar_t* description) {
  wchar_t path[MAX_PATH] = {};
  DWORD len = GetModuleFileNameW(ThisModule(), path, MAX_PATH);
  // A path that does not fit is cut and reported as MAX_PATH long; registering it would name the
  // wrong file.
  if (len == 0 || len >= MAX_PATH) return E_FAIL;

  std::wstring keyName = L"CLSID\\" + GuidToString(clsid);
  HKEY key = nullptr;
  LSTATUS st = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                               &key, nullptr);
  if (st != ERROR_SUCCESS) return HRESULT_FROM_WIN32(st);
  st = SetString(key, nullptr, description);
  HKEY server = nullptr;
  if (st == ERROR_SUCCESS)
    st = RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
  if (st == ERROR_SUCCESS) {
    st = SetString(server, nullptr, path);
    if (st == ERROR_SUCCESS) st = SetString(server, L"ThreadingModel", L"Both");
    RegCloseKey(server);
  }
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(st);
}

HRESULT UnregisterComServer(const CLSID& clsid) {
  std::wstring keyName = L"CLSID\\" + GuidToString(clsid);
  LSTATUS st = RegDeleteTreeW(HKEY_CLASSES_ROOT, keyName.c_str());
  // Still a success code, so unregistering twice does not fail.
  if (st == ERROR_FILE_NOT_FOUND) return S_FALSE;
  return HRESULT_FROM_WIN32(st);
}

HRESULT RegisterFilter(const CLSID& clsid, const wchar_t* friendlyName, const CLSID& category,
                       const wchar_t* instanceName, DWORD merit, const PinRegistration* pins,
                       UINT pinCount) {
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&mapper));
  if (FAILED(hr)) return hr;

  // Sized in full before the loop, because each pin entry points into types and a growing vector
  // would move its elements.
  std::vector<REGPINTYPES> types(pinCount);
  std::vector<REGFILTERPINS2> regPins(pinCount);
  for (UINT i = 0; i < pinCount; ++i) {
    types[i].clsMajorType = pins[i].majorType;
    types[i].clsMinorType = pins[i].subType ? pins[i].subType : &GUID_NULL;
    REGFILTERPINS2& p = regPins[i];
    p = {};
    p.dwFlags = pins[i].output ? REG_PINFLAG_B_OUTPUT : 0;
    p.cInstances = 1;
    p.nMediaTypes = 1;
    p.lpMediaType = &types[i];
    p.clsPinCategory = pins[i].category;
  }
  REGFILTER2 rf = {};
  rf.dwVersion = 2;
  rf.dwMerit = merit;
  rf.cPins2 = pinCount;
  rf.rgPins2 = regPins.data();
  return mapper->RegisterFilter(clsid, friendlyName, nullptr, &category, instanceName, &rf);
}

HRESULT UnregisterFilter(const CLSID& clsid, const CLSID& category, const wchar_t* instanceName) {
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&mapper));
  if (FAILED(hr)) return hr;
  return mapper->UnregisterFilter(&category, instanceName, clsid);
}

}  // namespace dsk
