// A push source: an output pin with its own streaming thread that fills and delivers
// samples while the filter is paused or running.
#pragma once

#include <windows.h>

#include "filter.h"
#include "pin.h"

namespace dsk {

class SourcePin : public OutputPin {
public:
  SourcePin(BaseFilter* filter, const wchar_t* name, const GUID* category = nullptr);
  ~SourcePin() override;

  // Commits the allocator and starts the thread / stops the thread and decommits.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Streaming thread, no filter lock held. Fill the sample (data, length, times).
  // S_OK delivers it; S_FALSE ends the stream (end of stream is sent, the thread ends);
  // an error ends the thread after EC_ERRORABORT. Long waits should use WaitForStop.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  // Streaming thread, before the first and after the last FillBuffer.
  virtual void OnThreadStart() {}
  virtual void OnThreadStop() {}

protected:
  // Waits up to ms; true when the thread has been asked to stop.
  bool WaitForStop(DWORD ms);
  bool StopRequested() const;

private:
  static DWORD WINAPI ThreadProc(void* self);
  void Loop();

  HANDLE thread_ = nullptr;
  HANDLE stopEvent_ = nullptr;
};

}  // namespace dsk
