#pragma once

// What a person does with the window and what they read from it: clicking buttons, tabs and
// menu entries, typing into fields, reading labels and the status bar. Every window test acts
// through these.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace tarvelo::test {

// The window's button with this caption, as a person finds it.
inline QPushButton& button_captioned(QWidget& root, const QString& caption) {
    QPushButton* found = nullptr;
    for (QPushButton* b : root.findChildren<QPushButton*>())
        if (b->text() == caption) found = b;
    EXPECT_NE(found, nullptr) << caption.toStdString();
    if (found == nullptr) throw std::runtime_error("Schaltfläche fehlt");
    return *found;
}

// Clicks the tab of the page that holds `widget`, so the person can reach it.
inline void bring_to_front(QWidget& widget) {
    auto* tabs = widget.window()->findChild<QTabWidget*>(QStringLiteral("pages"));
    if (tabs == nullptr) return;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(&widget) && tabs->currentIndex() != i) {
            QTabBar* bar = tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            EXPECT_EQ(tabs->currentIndex(), i);
        }
}

// Clicks the button with this caption with the mouse.
inline void click(QWidget& root, const char* caption) {
    QPushButton& button = button_captioned(root, QString::fromUtf8(caption));
    bring_to_front(button);
    QTest::mouseClick(&button, Qt::LeftButton);
}

// The window's control of this type with this object name.
template <class Widget>
inline Widget& control(QWidget& root, const char* name) {
    auto* w = root.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    if (w == nullptr) throw std::runtime_error("Bedienelement fehlt");
    return *w;
}

// The text a labelled control of the window shows, found by its object name.
template <class Widget>
inline QString shown_text(QWidget& root, const char* name) {
    auto& w = control<Widget>(root, name);
    if constexpr (std::is_same_v<Widget, QComboBox>)
        return w.currentText();
    else if constexpr (std::is_same_v<Widget, QPlainTextEdit>)
        return w.toPlainText();
    else
        return w.text();
}

// The entry beside the caption `caption` in one of the window's forms.
inline QLineEdit& entry_labelled(QWidget& root, const char* caption) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() != QString::fromUtf8(caption)) continue;
        for (QGridLayout* grid : root.findChildren<QGridLayout*>()) {
            const int index = grid->indexOf(label);
            if (index < 0) continue;
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            QLayoutItem* beside = grid->itemAtPosition(row, column + columns);
            if (auto* entry = beside ? qobject_cast<QLineEdit*>(beside->widget()) : nullptr)
                return *entry;
        }
    }
    ADD_FAILURE() << "no entry beside " << caption;
    throw std::runtime_error("Eingabefeld fehlt");
}

// What the status bar says.
inline QString status_bar(QWidget& root) { return shown_text<QLabel>(root, "status_bar"); }

// Ticks or clears the consent box with a click on its box, as a person does.
inline void set_consent(QWidget& root, bool ticked) {
    auto& box = control<QCheckBox>(root, "consent_box");
    if (box.isChecked() == ticked) return;
    bring_to_front(box);
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator =
        box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    QTest::mouseClick(&box, Qt::LeftButton, {}, indicator.center());
    EXPECT_EQ(box.isChecked(), ticked);
}

// Replaces what the entry holds by typing `text` into it.
inline void type_into(QLineEdit& entry, const QString& text) {
    bring_to_front(entry);
    entry.selectAll();
    QTest::keyClick(&entry, Qt::Key_Backspace);
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(&entry, text);
    else
        entry.insert(text);  // as a keyboard layout or input method enters "ß" or "€"
    EXPECT_EQ(entry.text(), text);
}
inline void type_into(QWidget& root, const char* entry, const QString& text) {
    type_into(control<QLineEdit>(root, entry), text);
}
inline void type_into(QWidget& root, const char* entry, const std::string& text) {
    type_into(root, entry, QString::fromStdString(text));
}
inline void type_into(QWidget& root, const char* entry, const char* text) {
    type_into(root, entry, QString::fromUtf8(text));
}

// Replaces the text of an editable box by typing.
inline void type_into_box(QWidget& root, const char* box, const char* text) {
    type_into(*control<QComboBox>(root, box).lineEdit(), QString::fromUtf8(text));
}

// Chooses `text` in a read-only box with the arrow keys, one step at a time as a person does.
inline void choose(QComboBox& box, const char* text) {
    const int target = box.findText(QString::fromUtf8(text));
    ASSERT_GE(target, 0) << text;
    bring_to_front(box);
    while (box.currentIndex() != target) {
        const int before = box.currentIndex();
        QTest::keyClick(&box, before < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_NE(box.currentIndex(), before) << "the box did not move";
    }
}

// Chooses a menu entry, as a click on it does.
inline void choose_menu(QMainWindow& window, const char* menu, const char* entry) {
    QAction* found = nullptr;
    for (QAction* top : window.menuBar()->actions())
        if (top->text() == QString::fromUtf8(menu) && top->menu() != nullptr)
            for (QAction* action : top->menu()->actions())
                if (action->text() == QString::fromUtf8(entry)) found = action;
    ASSERT_NE(found, nullptr) << entry;
    found->trigger();
}

// Shows the window and clicks the tab with this caption.
inline void show_page(QMainWindow& window, const char* caption) {
    window.show();
    auto& tabs = control<QTabWidget>(window, "pages");
    QTabBar* bar = tabs.tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == QString::fromUtf8(caption))
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    EXPECT_EQ(tabs.tabText(tabs.currentIndex()).toStdString(), caption);
}

}  // namespace tarvelo::test
