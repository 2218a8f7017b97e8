// The File Writer stand-in: IFileSinkFilter, and an input pin that offers IStream (seek
// and write) to a multiplexer, or takes samples whose times are byte offsets. Writes are
// queued and done by a thread of the filter, so a slow disk does not hold up the stream
// until the queue (up to 1 GB, a quarter of memory at most) is full; a failed write (a full disk) is sent to the graph as
// EC_ERRORABORT and fails every later write.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "dshowkit/filter.h"
#include "dshowkit/pin.h"

namespace kplat {

class FileWriter;

class FileWriterPin : public dsk::InputPin, public IStream {
public:
  explicit FileWriterPin(FileWriter* filter);
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return InputPin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return InputPin::Release(); }
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;

  // ISequentialStream / IStream
  STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Write(const void* data, ULONG size, ULONG* written) override;
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return S_OK; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD flags) override;
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
  FileWriter* owner_;
  ULONGLONG position_ = 0;  // of the stream's next write (IStream users are serialised)
};

class FileWriter : public dsk::BaseFilter, public IFileSinkFilter, public IAMFilterMiscFlags {
public:
  FileWriter();
  ~FileWriter() override;
  static HRESULT Create(REFIID riid, void** ppv);
  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override;
  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  // Queues bytes for offset; waits only while the queue is full. Fails after a write error.
  HRESULT Enqueue(ULONGLONG offset, const BYTE* data, ULONG size);
  // Waits until everything queued is on disk (and closes the file when stopped).
  HRESULT Drain();
  ULONGLONG Size();
  void StreamEnded();

protected:
  HRESULT OnStop() override;
  HRESULT OnPause() override;
  HRESULT OnRun(REFERENCE_TIME start) override;

private:
  struct Op {
    ULONGLONG offset;
    std::vector<BYTE> bytes;
  };
  static DWORD WINAPI ThreadMain(void* self);
  void Loop();
  void Fail(HRESULT hr);

  FileWriterPin* pin_;
  std::wstring name_;
  CRITICAL_SECTION cs_;
  CONDITION_VARIABLE changed_;
  std::deque<Op> queue_;
  size_t queuedBytes_ = 0;
  bool busy_ = false;          // the thread is writing an op it took
  bool truncate_ = true;       // the next open starts a new file
  bool closeWhenIdle_ = false;
  bool quit_ = false;
  HRESULT error_ = S_OK;
  ULONGLONG size_ = 0;         // end of the data written or queued
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE thread_ = nullptr;
  bool eosPending_ = false;
};

}  // namespace kplat
