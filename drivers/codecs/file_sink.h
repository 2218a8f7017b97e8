// A seekable byte sink over a Win32 file. Writes go straight to the system, so what was
// written survives if the process is killed.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include "media/mp4/byte_io.h"

namespace kcodecs {

class FileSink final : public kmedia::SeekableByteSink {
public:
  FileSink() = default;
  ~FileSink() override { Close(); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates (or truncates) the file; the Win32 error code on failure, else ERROR_SUCCESS.
  DWORD Create(const std::wstring& path);
  void Close();
  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }

  bool write(std::span<const uint8_t> bytes) override;
  bool seek(uint64_t offset) override;
  uint64_t position() const override { return pos_; }

private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t pos_ = 0;
};

}  // namespace kcodecs
