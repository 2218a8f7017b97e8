// "Kestrel Xbar n": the board's crossbar. Four inputs (video 0/1, audio 2/3) that nothing
// connects to, and the video and audio decoder outputs that connect straight to the
// capture filter's analog inputs. No data flows through it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "board_ids.h"
#include "dshowkit/filter.h"

namespace kboard {

class CrossbarFilter final : public dsk::BaseFilter, public IAMCrossbar, public IKestrelBoardFilter {
public:
  explicit CrossbarFilter(int board);
  template <int N>
  static HRESULT Create(REFIID riid, void** ppv) {
    return dsk::CreateInstance<CrossbarFilter>(riid, ppv, N);
  }

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMCrossbar
  STDMETHODIMP get_PinCounts(long* outputs, long* inputs) override;
  STDMETHODIMP CanRoute(long output, long input) override;
  STDMETHODIMP Route(long output, long input) override;
  STDMETHODIMP get_IsRoutedTo(long output, long* input) override;
  STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, long index, long* related, long* physicalType) override;

  LONG STDMETHODCALLTYPE BoardIndex() override { return board_; }

private:
  int board_;
  long routes_[2] = {0, 2};
};

}  // namespace kboard
