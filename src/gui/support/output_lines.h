#pragma once

#include <QPlainTextEdit>
#include <QScrollBar>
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

// Appends one line (or several, joined by line feeds) to a miner output area and scrolls to the
// end. Appending whole paragraphs keeps the cost of a line flat when the area drops its oldest
// lines, unlike inserting text at the cursor.
inline void append_line(QPlainTextEdit& area, const QString& text) {
    area.appendPlainText(text);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
}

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
        if (!lines.isEmpty()) append_line(area, lines.join(QLatin1Char('\n')));
    }

  private:
    std::mutex mutex_;
    std::deque<QString> pending_;
    bool flush_posted_ = false;
};

// Bounds a miner output area to the last MINER_OUTPUT_MAX_LINES lines.
inline void bound_output_area(QPlainTextEdit& area) {
    area.setMaximumBlockCount(MINER_OUTPUT_MAX_LINES);
}

}  // namespace tarvelo::gui
