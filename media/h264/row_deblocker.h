// Deblocks a picture's macroblock rows on a thread of its own while the picture is still being
// decoded: row r is filtered once row r + 1 is rebuilt (intra prediction of row r + 1 needs
// row r unfiltered), in order, each after the one above. For a reference picture the thread
// then extends the side borders of the rows that are final and builds their half-sample rows,
// so that little is left to do when the picture ends.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/h264/macroblock.h"
#include "media/h264/picture.h"

namespace kmedia::h264 {

// Told by the slice decoder each time a macroblock row is complete.
class RowProgress {
public:
    virtual ~RowProgress() = default;
    // Every macroblock of rows [0, rows) is rebuilt.
    virtual void rows_rebuilt(int rows) = 0;
};

class RowDeblocker final : public RowProgress {
public:
    RowDeblocker() = default;
    ~RowDeblocker() override;
    RowDeblocker(const RowDeblocker&) = delete;
    RowDeblocker& operator=(const RowDeblocker&) = delete;

    // A new picture; the grid and picture stay untouched by others until finish(). A
    // reference picture gets its side borders and half-sample rows as rows become final.
    void begin(Picture* pic, const MbGrid* grid, bool reference);
    void rows_rebuilt(int rows) override;
    // Waits until the rows allowed so far are filtered (before slices that do not follow on).
    void settle();
    // Filters what is left and returns when the whole picture is filtered; a reference
    // picture then has the side borders of every row.
    void finish();
    // After finish(): half-sample rows [kSubpelFrom, subpel_end()) are built.
    static constexpr int kSubpelFrom = 2;
    int subpel_end() const { return subpel_done_; }

private:
    void loop();
    // The thread's share after rows [0, to) are filtered.
    void follow_up(int to);

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    Picture* pic_ = nullptr;
    const MbGrid* grid_ = nullptr;
    int allowed_ = 0;  // rows that may be filtered
    int filtered_ = 0;
    bool active_ = false, quit_ = false;
    bool reference_ = false;
    int sides_done_ = 0;  // luma rows with side borders (chroma: half as many)
    int subpel_done_ = kSubpelFrom;
    std::vector<int16_t> scratch_;
};

} // namespace kmedia::h264
