#pragma once

#include <QApplication>
#include <QFont>

namespace tarvelo::gui {

// A font a Windows layout names ("Segoe UI" at `points`); elsewhere the platform's own family at
// the same size, since that family is missing or looks foreign there.
inline QFont ui_font(int points, QFont::Weight weight = QFont::Normal) {
#ifdef _WIN32
    return QFont(QStringLiteral("Segoe UI"), points, weight);
#else
    QFont font = QApplication::font();
    font.setPointSize(points);
    font.setWeight(weight);
    return font;
#endif
}

}  // namespace tarvelo::gui
