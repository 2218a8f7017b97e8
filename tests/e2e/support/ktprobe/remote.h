// A block of memory inside the process that owns a window, for common-control messages
// whose pointers the system does not marshal (status bar, toolbar).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace ktprobe {

class RemoteBuffer {
public:
    RemoteBuffer() = default;
    ~RemoteBuffer();
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    // Allocates size bytes, zeroed, in the process of window; false with error set.
    bool Open(HWND window, size_t size, std::wstring& error);
    LPARAM Address() const { return reinterpret_cast<LPARAM>(address_); }
    bool Read(void* dst, size_t n) const;
    bool Write(const void* src, size_t n);
    bool Clear();

private:
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
    size_t size_ = 0;
};

}  // namespace ktprobe
