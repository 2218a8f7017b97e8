/*
 * Takes bytes with their file offsets from an input pin and writes them to disk on a separate
 * thread. The pin turns samples and IStream calls into Enqueue, which copies the bytes into a
 * queue; Loop takes one piece at a time, opens the file if needed and writes it, and Drain waits
 * for both to finish. The queue, file handle, name and error are shared under cs_. One condition
 * variable wakes the thread, producers held at the limit and callers of Drain alike, so each
 * rechecks its own condition. The first write error sticks until SetFileName clears it.
 */
#include "file_writer.h"

#include <algorithm>
#include <cstring>

namespace kplat {
namespace {

// Bytes waiting for the disk: enough for about four seconds of 1080p60 uncompressed video,
// so a disk that stands still for a second or more does not hold up the capture, but never
// more than a quarter of the machine's memory.
size_t QueueLimit() {
  // Computed once. With 2 GiB of memory the quarter, 512 MiB, is used as it is; with 16 GiB it is
  // 4 GiB and gets cut to 1 GiB. If the query fails, the 64 MiB floor applies.
  static const size_t limit = [] {
    constexpr ULONGLONG kMost = 1ull << 30, kLeast = 64ull << 20;
    MEMORYSTATUSEX ms = {};
    ms.dwLength = sizeof(ms);
    ULONGLONG quarter = GlobalMemoryStatusEx(&ms) ? ms.ullTotalPhys / 4 : kLeast;
    return static_cast<size_t>(std::clamp(quarter, kLeast, kMost));
  }();
  return limit;
}
constexpr size_t kMergeLimit = 8u << 20;    // contiguous writes joined up to this size

// Releases the section on every return path. SleepConditionVariableCS gives up only one level of
// ownership, so Enqueue and Drain, which wait, must not be called with cs_ already held.
class CsLock {
public:
  explicit CsLock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~CsLock() { LeaveCriticalSection(&cs_); }
  CsLock(const CsLock&) = delete;
  CsLock& operator=(const CsLock&) = delete;

private:
  CRITICAL_SECTION& cs_;
};

}  // namespace

// --- Pin ---

FileWriterPin::FileWriterPin(FileWriter* filter) : InputPin(filter, L"in"), owner_(filter) {}

STDMETHODIMP FileWriterPin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IStream derives from ISequentialStream, so one pointer serves both.
  if (riid == IID_IStream || riid == IID_ISequentialStream) {
    *ppv = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  return InputPin::QueryInterface(riid, ppv);
}

HRESULT FileWriterPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP FileWriterPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  // Any result but S_OK, even a success code such as S_FALSE, ends the call with nothing queued.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  REFERENCE_TIME start = 0, stop = 0;
  // Sample times are byte offsets; untimed samples follow the last one.
  ULONGLONG offset = SUCCEEDED(sample->GetTime(&start, &stop)) ? static_cast<ULONGLONG>(start) : owner_->Size();
  // Enqueue copies the bytes, so the sample is no longer needed once this returns.
  return owner_->Enqueue(offset, data, static_cast<ULONG>(std::max(0L, sample->GetActualDataLength())));
}

STDMETHODIMP FileWriterPin::EndOfStream() {
  HRESULT hr = InputPin::EndOfStream();
  owner_->StreamEnded();
  return hr;
}

// S_OK means queued, not written: a disk error shows up in a later Write or in Commit. position_
// moves only once the bytes were accepted.
STDMETHODIMP FileWriterPin::Write(const void* data, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!data && size) return STG_E_INVALIDPOINTER;
  HRESULT hr = owner_->Enqueue(position_, static_cast<const BYTE*>(data), size);
  if (FAILED(hr)) return hr;
  position_ += size;
  if (written) *written = size;
  return S_OK;
}

// Moves position_ only; Loop sets the real file pointer for each piece. The end includes bytes
// still queued, so STREAM_SEEK_END need not wait for the disk. A target before 0 is refused and
// leaves the position as it was.
STDMETHODIMP FileWriterPin::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) {
  LONGLONG base = 0;
  switch (origin) {
  case STREAM_SEEK_SET: base = 0; break;
  case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
  case STREAM_SEEK_END: base = static_cast<LONGLONG>(owner_->Size()); break;
  default: return STG_E_INVALIDFUNCTION;
  }
  const LONGLONG to = base + move.QuadPart;
  if (to < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<ULONGLONG>(to);
  if (pos) pos->QuadPart = position_;
  return S_OK;
}

STDMETHODIMP FileWriterPin::Commit(DWORD) { return owner_->Drain(); }

STDMETHODIMP FileWriterPin::Stat(STATSTG* stat, DWORD) {
  if (!stat) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = owner_->Size();
  return S_OK;
}

// --- Filter ---

FileWriter::FileWriter() : BaseFilter(CLSID_FileWriter) {
  InitializeCriticalSection(&cs_);
  InitializeConditionVariable(&changed_);
  pin_ = static_cast<FileWriterPin*>(AddPin(new FileWriterPin(this)));
  // Started last, because Loop uses cs_ and changed_ at once.
  thread_ = CreateThread(nullptr, 0, &FileWriter::ThreadMain, this, 0, nullptr);
}

FileWriter::~FileWriter() {
  Drain();
  {
    CsLock lock(cs_);
    quit_ = true;
    WakeAllConditionVariable(&changed_);
  }
  if (thread_) {
    // The thread must be gone before the file handle and the lock it uses are destroyed.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  DeleteCriticalSection(&cs_);
}

HRESULT FileWriter::Create(REFIID riid, void** ppv) { return dsk::CreateInstance<FileWriter>(riid, ppv); }

HRESULT FileWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSinkFilter) return dsk::GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return dsk::GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP FileWriter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  if (!*name) return E_INVALIDARG;
  if (State() != State_Stopped) return VFW_E_WRONG_STATE;
  Drain();
  CsLock lock(cs_);
  // Drain leaves the file open after a write error, so it may still have to be closed here.
  if (file_ != INVALID_HANDLE_VALUE) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  name_ = name;
  truncate_ = true;
  // Lets Enqueue accept data again after an earlier failure.
  error_ = S_OK;
  size_ = 0;
  return S_OK;
}

STDMETHODIMP FileWriter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  *name = nullptr;
  CsLock lock(cs_);
  if (name_.empty()) return E_FAIL;
  // Counts the terminator: a name of 5 characters takes 12 bytes. The caller frees the block with
  // CoTaskMemFree.
  const size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  std::memcpy(*name, name_.c_str(), bytes);
  if (mt) {
    *mt = AM_MEDIA_TYPE{};
    mt->majortype = MEDIATYPE_Stream;
  }
  return S_OK;
}

HRESULT FileWriter::OnPause() {
  CsLock lock(cs_);
  if (name_.empty()) return E_FAIL;  // nowhere to write
  closeWhenIdle_ = false;
  // Drops an end of stream that was held back earlier, so OnRun does not report it for the new
  // run.
  eosPending_ = false;
  return S_OK;
}

// Sends the completion that StreamEnded held back because the filter was not running. The flag is
// taken under the lock and the event sent outside it.
HRESULT FileWriter::OnRun(REFERENCE_TIME) {
  bool eos;
  {
    CsLock lock(cs_);
    eos = eosPending_;
    eosPending_ = false;
  }
  if (eos) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  return S_OK;
}

HRESULT FileWriter::OnStop() {
  // The multiplexer may still write its index while it stops after us: the file stays
  // open until it commits (Drain) or the next run starts a new file.
  CsLock lock(cs_);
  closeWhenIdle_ = true;
  // Looked at only when Loop opens a file, so late writes still go into the one already open.
  truncate_ = true;
  WakeAllConditionVariable(&changed_);
  return S_OK;
}

void FileWriter::StreamEnded() {
  // Complete only once the data is on disk; a write error has been reported instead.
  if (FAILED(Drain())) return;
  if (State() == State_Running) {
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  } else {
    CsLock lock(cs_);
    eosPending_ = true;
  }
}

ULONGLONG FileWriter::Size() {
  CsLock lock(cs_);
  return size_;
}

// The limit is tested before adding, so one write may take the queue past it. queuedBytes_ also
// counts the piece being written until that is done.
HRESULT FileWriter::Enqueue(ULONGLONG offset, const BYTE* data, ULONG size) {
  CsLock lock(cs_);
  if (FAILED(error_)) return error_;
  if (name_.empty()) return E_UNEXPECTED;
  while (queuedBytes_ >= QueueLimit() && SUCCEEDED(error_)) SleepConditionVariableCS(&changed_, &cs_, INFINITE);
  // The wait also ends when a write fails, and then nothing more may be queued.
  if (FAILED(error_)) return error_;
  if (size == 0) return S_OK;
  // Join a write that continues the last queued one.
  if (!queue_.empty() && queue_.back().offset + queue_.back().bytes.size() == offset &&
      queue_.back().bytes.size() + size <= kMergeLimit) {
    // The piece being written has already left the queue, so joining never touches bytes the
    // thread is reading. 4 KiB at offset 0 and 4 KiB at 4096 become one piece of 8 KiB.
    Op& last = queue_.back();
    last.bytes.insert(last.bytes.end(), data, data + size);
  } else {
    queue_.push_back(Op{offset, std::vector<BYTE>(data, data + size)});
  }
  queuedBytes_ += size;
  // A patch inside the data keeps the end: with size_ at 1000, 4 bytes written at offset 4 leave
  // it at 1000.
  size_ = std::max(size_, offset + size);
  WakeAllConditionVariable(&changed_);
  return S_OK;
}

HRESULT FileWriter::Drain() {
  CsLock lock(cs_);
  while ((!queue_.empty() || busy_) && SUCCEEDED(error_)) SleepConditionVariableCS(&changed_, &cs_, INFINITE);
  // With the queue empty and busy_ false the thread is not using the handle, so it can be closed
  // here.
  if (SUCCEEDED(error_) && State() == State_Stopped && file_ != INVALID_HANDLE_VALUE) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  return error_;
}

// Discards the queue and wakes all waiters so that they see the error. Only the first failure is
// sent to the graph, after the lock is released.
void FileWriter::Fail(HRESULT hr) {
  bool first;
  {
    CsLock lock(cs_);
    first = SUCCEEDED(error_);
    if (first) error_ = hr;
    queue_.clear();
    queuedBytes_ = 0;
    WakeAllConditionVariable(&changed_);
  }
  if (first) NotifyEvent(EC_ERRORABORT, hr, 0);
}

DWORD WINAPI FileWriter::ThreadMain(void* self) {
  static_cast<FileWriter*>(self)->Loop();
  return 0;
}

void FileWriter::Loop() {
  for (;;) {
    Op op;
    std::wstring name;
    bool truncate = false;
    HANDLE file;
    {
      CsLock lock(cs_);
      while (queue_.empty() && !quit_) SleepConditionVariableCS(&changed_, &cs_, INFINITE);
      // quit_ takes effect only with an empty queue, so pieces queued before it are still handled.
      if (queue_.empty()) return;
      op = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock that removed the piece, so Drain cannot see an empty queue while a
      // write is outstanding.
      busy_ = true;
      name = name_;
      file = file_;
      if (file == INVALID_HANDLE_VALUE) {
        truncate = truncate_;
        // Used up by this open: if the file is closed and reopened before the flag is set again,
        // OPEN_ALWAYS keeps the earlier bytes.
        truncate_ = false;
      }
    }
    HRESULT hr = S_OK;
    if (file == INVALID_HANDLE_VALUE) {
      // Opening and writing happen without the lock, so producers can go on queuing during a slow
      // disk call.
      file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, truncate ? CREATE_ALWAYS : OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) hr = HRESULT_FROM_WIN32(GetLastError());
      CsLock lock(cs_);
      file_ = file;
    }
    if (SUCCEEDED(hr)) {
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(op.offset);
      size_t done = 0;
      // Needed for each piece, since a multiplexer goes back to patch its header.
      if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) hr = HRESULT_FROM_WIN32(GetLastError());
      while (SUCCEEDED(hr) && done < op.bytes.size()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit count, so a piece goes out in slices of at most 1 GiB, and a
        // short write continues at done. Success with zero bytes is treated as a full disk, or the
        // loop would not end.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(op.bytes.size() - done, 1u << 30));
        if (!WriteFile(file, op.bytes.data() + done, chunk, &wrote, nullptr))
          hr = HRESULT_FROM_WIN32(GetLastError());
        else if (wrote == 0)
          hr = STG_E_MEDIUMFULL;
        done += wrote;
      }
    }
    if (FAILED(hr)) Fail(hr);
    CsLock lock(cs_);
    busy_ = false;
    // Fail may have reset queuedBytes_ to 0 already; taking the minimum keeps the subtraction from
    // wrapping.
    queuedBytes_ -= std::min(queuedBytes_, op.bytes.size());
    WakeAllConditionVariable(&changed_);
  }
}

}  // namespace kplat
