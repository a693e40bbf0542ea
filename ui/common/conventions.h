// What both windows do alike: colours, the optional skin, the hand cursor, the icon and the
// window's pointer value.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/window_conventions.h"

namespace tessaloom {

// The window and its frames, labels, option buttons and check boxes take the platform's
// button-face colour as background.
void ApplyButtonFaceColor(QWidget* window);

// Gives the window and the given children a white background (their look before any skin).
void PaintWhite(QWidget* window);

// Looks for the skin beside the program; when it is there, applies the button-face colours and
// then the skin (a Qt style sheet) to the main window. Returns whether a skin was applied.
// Throws tessaloom::Failure when the skin file cannot be read or used.
bool ApplySkin(QWidget* mainWindow, const QString& skinPath);

// Loads a cursor in the standard .cur format, hot spot included. Throws tessaloom::Failure when
// the file cannot be read as a cursor.
QCursor LoadCursorFile(const QString& path);

// The application's icon, drawn in code: two overlapping waves.
QIcon ApplicationIcon();

// The pointer value of one window (0 arrow, 11 hourglass, 99 the window's custom cursor) and
// the pointer handlers: moving over a "custom" control switches the window to 99, over a
// "default" control to 0, and neither happens while the window shows the hourglass.
class WindowPointer : public QObject {
  public:
    explicit WindowPointer(QWidget* window);

    int value() const { return value_; }
    void set(int value);
    bool busy() const { return value_ == kPointerBusy; }

    void setCustomCursor(const QCursor& cursor) { custom_ = cursor; }
    bool hasCustomCursor() const { return custom_.has_value(); }

    // Pointer movement over `control` sets the default (0) or the custom (99) pointer.
    void watchDefault(QWidget* control);
    void watchCustom(QWidget* control);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch(QWidget* control, int value);

    QWidget* window_;
    int value_ = kPointerDefault;
    std::optional<QCursor> custom_;
};

}  // namespace tessaloom
