/*
 * Allocates a scratch block inside the process that owns a window and copies bytes to and from it.
 * Open has to succeed first: it sets the handle, the address and the size that bounds Read and
 * Write, then zeroes the block through Clear.
 */
#include "remote.h"

#include <vector>

namespace ktprobe {

RemoteBuffer::~RemoteBuffer() {
    // The block is freed through the process handle, so this must come before the handle is
    // closed; MEM_RELEASE takes a size of 0.
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
}

bool RemoteBuffer::Open(HWND window, size_t size, std::wstring& error) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                               PROCESS_QUERY_INFORMATION,
                           FALSE, pid);
    if (!process_) {
        error = L"cannot open process " + std::to_wstring(pid) + L" (error " +
                std::to_wstring(GetLastError()) + L")";
        return false;
    }
    address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!address_) {
        error = L"cannot allocate memory in process " + std::to_wstring(pid);
        return false;
    }
    size_ = size;
    return Clear();
}

bool RemoteBuffer::Read(void* dst, size_t n) const {
    SIZE_T got = 0;
    return n <= size_ && ReadProcessMemory(process_, address_, dst, n, &got) && got == n;
}

bool RemoteBuffer::Write(const void* src, size_t n) {
    SIZE_T put = 0;
    return n <= size_ && WriteProcessMemory(process_, address_, src, n, &put) && put == n;
}

bool RemoteBuffer::Clear() {
    std::vector<unsigned char> zero(size_, 0);
    return Write(zero.data(), zero.size());
}

}  // namespace ktprobe
