#pragma once

#include <QObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tarvelo::gui {

// An observable text value: controls bound to it show it and write the user's edits back;
// set() from code updates every bound control. Lives on the GUI thread.
class TextVar : public QObject {
    Q_OBJECT
  public:
    explicit TextVar(QString initial = {}, QObject* parent = nullptr);
    const QString& get() const { return value_; }
    std::string text() const { return value_.toStdString(); }
    void set(const QString& value);
    void set(const std::string& value) { set(QString::fromStdString(value)); }

  signals:
    void changed(const QString& value);

  private:
    QString value_;
};

class BoolVar : public QObject {
    Q_OBJECT
  public:
    explicit BoolVar(bool initial = false, QObject* parent = nullptr);
    bool get() const { return value_; }
    void set(bool value);

  signals:
    void changed(bool value);

  private:
    bool value_;
};

// Two-way bindings (the label only shows the value).
void bind(TextVar& var, QLineEdit& entry);
void bind(TextVar& var, QComboBox& box);
void bind(TextVar& var, QLabel& label);
void bind(BoolVar& var, QCheckBox& box);

}  // namespace tarvelo::gui
