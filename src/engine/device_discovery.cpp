/*
 * Looks for boards by two routes: DirectShow filter categories, searched by numbered name, and
 * SetupAPI, searched by device description. CountDevices probes the names with a temporary CDSCap,
 * whereas CDSCap::FindDevice keeps the crossbar and capture filters of one index and adds them to
 * the engine's graph. DeviceChangeMeansLoss only combines the values passed to it, so its caller
 * must supply the current presence and lost flags.
 */
#include "src/engine/device_discovery.h"

#include <dbt.h>
#include <setupapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interfaces/board.h"
#include "src/engine/dscap.h"

namespace kestrel {

using namespace kestrel_board;

namespace {

std::wstring LowerAscii(const wchar_t* s) {
    std::wstring out = s ? s : L"";
    for (auto& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

std::wstring Formatted(const wchar_t* format, int n) {
    wchar_t name[128];
    std::swprintf(name, 128, format, n);
    return name;
}

} // namespace

bool DescriptionContains(const wchar_t* strDescription, const wchar_t* strName) {
    // A null or empty name matches any description, because LowerAscii turns null into empty text
    // and that is found at position 0.
    return LowerAscii(strDescription).find(LowerAscii(strName)) != std::wstring::npos;
}

bool CountDevices(int* pCount) {
    CDSCap probe;
    int count = 0;
    for (int n = 0; n < 10; ++n) {
        const std::wstring name = Formatted(kCaptureName, n);
        // Stops at the first missing number: with boards 0, 1 and 3 the probe for 2 fails and the
        // count is 2.
        if (!probe.FindFilterByName(CLSID_VideoInputDeviceCategory, false, name.c_str(), 0)) break;
        ++count;
    }
    if (pCount) *pCount = count;
    return true;
}

bool DevicePresent(const wchar_t* strName, const wchar_t* strClassText) {
    if (!strName || !strClassText) return false;
    std::wstring braced = L"{" + std::wstring(strClassText) + L"}";
    GUID cls{};
    if (FAILED(CLSIDFromString(braced.data(), &cls))) return false;
    HDEVINFO set = SetupDiGetClassDevsW(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    for (DWORD i = 0; !found; ++i) {
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof(iface);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &cls, i, &iface)) break;
        DWORD needed = 0;
        // This call only asks for the size and is expected to fail, so needed is checked instead
        // of the result.
        SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<BYTE> detail_buf(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail_buf.data());
        // SetupAPI wants the size of the fixed structure here, not the size of the allocated
        // buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA dev{};
        dev.cbSize = sizeof(dev);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, &dev)) continue;
        wchar_t desc[150] = {};  // 300 bytes
        // Offers 298 of the 300 bytes, so the last zeroed character stays as terminator.
        if (!SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_DEVICEDESC, nullptr,
                                               reinterpret_cast<BYTE*>(desc), sizeof(desc) - sizeof(wchar_t),
                                               nullptr))
            continue;
        found = DescriptionContains(desc, strName);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

bool DeviceChangeMeansLoss(WPARAM wEvent, bool bPresent, bool bDeviceLost) {
    return wEvent == DBT_DEVNODES_CHANGED && !bPresent && !bDeviceLost;
}

bool CDSCap::FindDevice() {
    if (!pGraph) return false;
    // One row per filter, crossbar first. The member reference makes the search below fill the
    // engine's own pointers, and the second name is tried only when the first finds nothing.
    struct Step {
        const GUID& category;
        const wchar_t* first;
        const wchar_t* second;
        DWORD not_found, add_failed;
        ComPtr<IBaseFilter>& member;
    } steps[] = {
        {AM_KSCATEGORY_CROSSBAR, kCrossbarName, kOldCrossbarName, 0x10000300, 0x10000500, pXbarFilter},
        {CLSID_VideoInputDeviceCategory, kCaptureName, kOldCaptureName, 0x10000400, 0x10000600,
         pCapFilter},
    };
    std::wstring names[2];
    for (int i = 0; i < 2; ++i) {
        names[i] = Formatted(steps[i].first, iDeviceIndex);
        steps[i].member = FindFilterByName(steps[i].category, false, names[i].c_str(), 0);
        if (!steps[i].member) {
            names[i] = Formatted(steps[i].second, iDeviceIndex);
            steps[i].member = FindFilterByName(steps[i].category, false, names[i].c_str(), 0);
        }
        if (!steps[i].member) {
            iLastError = steps[i].not_found;
            return false;
        }
    }
    // Filters are added only after both were found, so a missing capture filter leaves the graph
    // without a lone crossbar. names[i] holds whichever name matched.
    for (int i = 0; i < 2; ++i) {
        if (FAILED(pGraph->AddFilter(steps[i].member.Get(), names[i].c_str()))) {
            iLastError = steps[i].add_failed;
            return false;
        }
    }
    return true;
}

} // namespace kestrel
