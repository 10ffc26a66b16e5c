#pragma once

#include "gui/app/background.h"
#include "gui/widgets/text_area.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace tarvelo::gui {

// The miner output a text area keeps. A fast miner (thousands of lines a second) would otherwise
// grow the area without end; 5000 lines are hours of a miner's ordinary output and a few MB of
// text at most.
inline constexpr int MINER_OUTPUT_MAX_LINES = 5000;

// Lines of one run, collected on the output thread and handed to the GUI thread in batches: at
// most one hand-over is queued at a time, so a flood of lines costs the GUI thread one append per
// turn of its event loop instead of one per line. What waits is bounded like the area itself.
class OutputLines {
  public:
    // Output thread: queues the line and returns whether the caller must post a flush.
    bool add(QString line) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(line));
        if (pending_.size() > static_cast<std::size_t>(MINER_OUTPUT_MAX_LINES))
            pending_.pop_front();
        if (flush_posted_) return false;
        flush_posted_ = true;
        return true;
    }

    // GUI thread: appends everything waiting to the area and scrolls to the end.
    void flush_into(QPlainTextEdit& area) {
        QStringList lines;
        {
            std::lock_guard lock(mutex_);
            flush_posted_ = false;
            for (QString& line : pending_) lines.push_back(std::move(line));
            pending_.clear();
        }
        if (!lines.isEmpty()) append_text(area, lines.join(QLatin1Char('\n')));
    }

  private:
    std::mutex mutex_;
    std::deque<QString> pending_;
    bool flush_posted_ = false;
};

// Bounds a miner output area to the last MINER_OUTPUT_MAX_LINES lines.
inline void bound_output_area(QPlainTextEdit& area) {
    // One block more: the area always ends with the empty line after the last line feed.
    area.setMaximumBlockCount(MINER_OUTPUT_MAX_LINES + 1);
}

}  // namespace tarvelo::gui
