// What both windows do alike: the product name and the application title, the files beside the
// program, colours, the optional skin, the hand cursor, the icon and the window's pointer value.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QWidget>
#include <optional>

namespace tessaloom {

inline constexpr char kProductName[] = "Tessaloom Software";

// Pointer values of a window.
enum PointerValue : int {
    kPointerDefault = 0,
    kPointerBusy = 11,  // the hourglass; a window showing it counts as busy
    kPointerCustom = 99,
};

// Files beside the program, named from the program's folder.
inline constexpr char kHandCursorFile[] = "HAND-M.CUR";
inline constexpr char kSkinFile[] = "x/o.cjs";

// The title for a product name: cut at the last blank, and again while longer than 40
// characters. "Tessaloom Software" gives "Tessaloom".
QString MakeApplicationTitle(const QString& productName);

// Sets the application title from the product name; every message box without a caption of its
// own shows it.
void SetApplicationTitle();
QString ApplicationTitle();

// The folder holding the files beside the program, without a trailing separator, in native
// form: the running program's own folder, or for an installed program its data folder
// (ProgramFilesFolder).
QString ApplicationFolder();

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
