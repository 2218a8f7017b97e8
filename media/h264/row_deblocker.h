// Deblocks a picture's macroblock rows on a thread of its own while the picture is still being
// decoded: row r is filtered once row r + 1 is rebuilt (intra prediction of row r + 1 needs
// row r unfiltered), in order, each after the one above.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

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

    // A new picture; the grid and picture stay untouched by others until finish().
    void begin(Picture* pic, const MbGrid* grid);
    void rows_rebuilt(int rows) override;
    // Waits until the rows allowed so far are filtered (before slices that do not follow on).
    void settle();
    // Filters what is left and returns when the whole picture is filtered.
    void finish();

private:
    void loop();

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    Picture* pic_ = nullptr;
    const MbGrid* grid_ = nullptr;
    int allowed_ = 0;  // rows that may be filtered
    int filtered_ = 0;
    bool active_ = false, quit_ = false;
};

} // namespace kmedia::h264
