// A seekable Win32 file. Writes go straight to the system, so what was written survives if
// the process is killed. Each multiplexer adapts it to its container library's sink.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include <cstddef>
#include <cstdint>

namespace kcodecs {

class FileSink final {
public:
  FileSink() = default;
  ~FileSink() { Close(); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates (or truncates) the file; the Win32 error code on failure, else ERROR_SUCCESS.
  DWORD Create(const std::wstring& path);
  void Close();
  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }

  bool Write(const uint8_t* data, size_t size);
  bool Seek(uint64_t offset);
  uint64_t Position() const { return pos_; }

private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t pos_ = 0;
};

}  // namespace kcodecs
