#include "media/h264/row_deblocker.h"

#include <algorithm>

#include "media/h264/deblock.h"

namespace kmedia::h264 {

namespace {
constexpr int kBatch = 8;  // macroblock rows
}

RowDeblocker::~RowDeblocker() {
    {
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RowDeblocker::begin(Picture* pic, const MbGrid* grid, bool reference) {
    std::lock_guard<std::mutex> g(lock_);
    if (!thread_.joinable()) thread_ = std::thread(&RowDeblocker::loop, this);
    pic_ = pic;
    grid_ = grid;
    allowed_ = 0;
    filtered_ = 0;
    active_ = true;
    reference_ = reference;
    sides_done_ = 0;
    subpel_done_ = kSubpelFrom;
    if (reference) pic->prepare_half_planes();
}

void RowDeblocker::follow_up(int to) {
    if (!reference_) return;
    Picture& p = *pic_;
    const int h = p.height();
    // Filtering the next macroblock row still changes the last lines of this one.
    const int final_rows = to >= grid_->height() ? h : std::max(0, (to - 1) * 16);
    if (final_rows > sides_done_) {
        p.y.extend_side_edges(sides_done_, final_rows);
        p.u.extend_side_edges(sides_done_ / 2, final_rows / 2);
        p.v.extend_side_edges(sides_done_ / 2, final_rows / 2);
        sides_done_ = final_rows;
    }
    // Half-sample rows reach three rows down; the ones by the borders wait for them.
    const int end = std::min(final_rows, h) - 3;
    if (end > subpel_done_) {
        p.build_subpel_rows(subpel_done_, end, scratch_);
        subpel_done_ = end;
    }
}

void RowDeblocker::rows_rebuilt(int rows) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // The row above the last rebuilt one is the last that may be filtered.
        const int allowed = std::min(rows - 1, grid_ ? grid_->height() : 0);
        if (!active_ || allowed <= allowed_) return;
        allowed_ = allowed;
        // Waking the thread costs more than a row takes: hand rows over in batches.
        if (allowed_ - filtered_ < kBatch) return;
    }
    wake_.notify_one();
}

void RowDeblocker::finish() {
    std::unique_lock<std::mutex> g(lock_);
    if (!active_) return;
    allowed_ = grid_->height();
    wake_.notify_one();
    done_.wait(g, [&] { return filtered_ >= grid_->height(); });
    active_ = false;
}

void RowDeblocker::settle() {
    std::unique_lock<std::mutex> g(lock_);
    if (!active_) return;
    wake_.notify_one();  // rows may wait for a batch to fill
    done_.wait(g, [&] { return filtered_ >= allowed_; });
}

void RowDeblocker::loop() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        wake_.wait(g, [&] { return quit_ || (active_ && filtered_ < allowed_); });
        if (quit_) return;
        const int from = filtered_, to = allowed_;
        Picture* pic = pic_;
        const MbGrid* grid = grid_;
        g.unlock();
        deblock_rows(*pic, *grid, from, to);
        follow_up(to);
        g.lock();
        filtered_ = to;
        done_.notify_all();
    }
}

} // namespace kmedia::h264
