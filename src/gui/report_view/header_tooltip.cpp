#include "gui/report_view/header_tooltip.h"

#include "gui/support/tip_window.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

namespace tarvelo::gui {

TreeviewHeaderTooltip::TreeviewHeaderTooltip(QTableView& tree,
                                             std::function<std::string(int)> key_at,
                                             std::map<std::string, QString> texts)
    : QObject(&tree),
      tree_(tree),
      header_viewport_(tree.horizontalHeader()->viewport()),
      key_at_(std::move(key_at)),
      texts_(std::move(texts)) {
    tree_.horizontalHeader()->setMouseTracking(true);
    header_viewport_->setMouseTracking(true);
    tree_.viewport()->setMouseTracking(true);
    header_viewport_->installEventFilter(this);
    tree_.viewport()->installEventFilter(this);
    tree_.installEventFilter(this);
}

TreeviewHeaderTooltip::~TreeviewHeaderTooltip() { hide_tip(); }

bool TreeviewHeaderTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched == header_viewport_) {
        return true;  // the own box below shows the heading's text; Qt's would repeat it
    }
    if (event->type() == QEvent::Leave && watched == &tree_) {
        hide_tip();
    } else if (event->type() == QEvent::MouseMove) {
        if (watched != header_viewport_) {
            hide_tip();
            return false;
        }
        const auto* move = static_cast<QMouseEvent*>(event);
        const int section = tree_.horizontalHeader()->logicalIndexAt(move->position().toPoint());
        const std::string key = section < 0 ? std::string() : key_at_(section);
        if (key.empty()) {
            hide_tip();
            return false;
        }
        if (key == key_ && window_ != nullptr) return false;
        hide_tip();
        const auto text = texts_.find(key);
        if (text == texts_.end() || text->second.isEmpty()) return false;
        key_ = key;
        window_ = open_tip_window(text->second, move->globalPosition().toPoint() + POINTER_OFFSET,
                                  WRAP_WIDTH);
    }
    return false;
}

void TreeviewHeaderTooltip::hide_tip() {
    if (window_ != nullptr) {
        window_->close();
        window_ = nullptr;
    }
    key_.clear();
}

}  // namespace tarvelo::gui
