#include "gui/support/window_vars.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace tarvelo::gui {

TextVar::TextVar(QString initial, QObject* parent) : QObject(parent), value_(std::move(initial)) {}

void TextVar::set(const QString& value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value_);
}

BoolVar::BoolVar(bool initial, QObject* parent) : QObject(parent), value_(initial) {}

void BoolVar::set(bool value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value_);
}

void bind(TextVar& var, QLineEdit& entry) {
    entry.setText(var.get());
    QObject::connect(&var, &TextVar::changed, &entry, [&entry](const QString& value) {
        if (entry.text() != value) entry.setText(value);
    });
    QObject::connect(&entry, &QLineEdit::textChanged, &var,
                     [&var](const QString& value) { var.set(value); });
}

void bind(TextVar& var, QComboBox& box) {
    // A read-only box shows a text outside its choices too, as the variable may hold one.
    auto show = [&box](const QString& value) {
        if (box.isEditable()) {
            if (box.currentText() != value) box.setEditText(value);
            return;
        }
        const int index = box.findText(value);
        if (index >= 0) {
            box.setCurrentIndex(index);
        } else {
            box.setCurrentIndex(-1);
            box.setPlaceholderText(value);
        }
    };
    show(var.get());
    QObject::connect(&var, &TextVar::changed, &box, show);
    QObject::connect(&box, &QComboBox::currentTextChanged, &var,
                     [&var, &box](const QString& value) {
                         if (box.currentIndex() >= 0 || box.isEditable()) var.set(value);
                     });
}

void bind(TextVar& var, QLabel& label) {
    label.setText(var.get());
    QObject::connect(&var, &TextVar::changed, &label, &QLabel::setText);
}

void bind(BoolVar& var, QCheckBox& box) {
    box.setChecked(var.get());
    QObject::connect(&var, &BoolVar::changed, &box, [&box](bool value) {
        if (box.isChecked() != value) box.setChecked(value);
    });
    QObject::connect(&box, &QCheckBox::toggled, &var, [&var](bool value) { var.set(value); });
}

}  // namespace tarvelo::gui
