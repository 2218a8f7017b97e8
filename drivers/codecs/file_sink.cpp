/*
 * Writes a file through a Win32 handle and keeps its own count of the write offset, which Create
 * sets to 0 and which then changes only after a complete write or a successful seek.
 */
#include "file_sink.h"

namespace kcodecs {

DWORD FileSink::Create(const std::wstring& path) {
  Close();
  // Other programs may open the file for reading while it is being written, but not for writing.
  file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  pos_ = 0;
  return file_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
}

void FileSink::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

bool FileSink::Write(const uint8_t* data, size_t size) {
  if (!IsOpen()) return false;
  size_t done = 0;
  while (done < size) {
    // WriteFile takes a 32-bit count, so a large buffer goes out in pieces of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file_, data + done, chunk, &written, nullptr) || written != chunk) return false;
    done += chunk;
  }
  pos_ += size;
  return true;
}

bool FileSink::Seek(uint64_t offset) {
  if (!IsOpen()) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) return false;
  pos_ = offset;
  return true;
}

}  // namespace kcodecs
