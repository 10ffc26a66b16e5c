#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <string>

class QTableView;

namespace tarvelo::gui {

// Heading help that follows the pointer from heading to heading without delay, in the look of
// every other hover help. The headings also carry their texts as tool tips for screen readers.
class TreeviewHeaderTooltip : public QObject {
  public:
    // Lines wrap at this width; the box opens this far right of and below the pointer.
    static constexpr int WRAP_WIDTH = 360;
    static constexpr QPoint POINTER_OFFSET{14, 16};

    TreeviewHeaderTooltip(QTableView& tree, std::function<std::string(int)> key_at,
                          std::map<std::string, QString> texts);
    ~TreeviewHeaderTooltip() override;
    QLabel* tip_window() const { return window_; }
    const std::string& shown_key() const { return key_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void hide_tip();

    QTableView& tree_;
    // Kept from the start: while the table is being destroyed its children still send events
    // here, and the table itself may no longer be asked anything.
    QWidget* header_viewport_ = nullptr;
    std::function<std::string(int)> key_at_;
    std::map<std::string, QString> texts_;
    std::string key_;
    QPointer<QLabel> window_;
};

}  // namespace tarvelo::gui
