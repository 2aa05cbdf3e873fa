// SPDX-License-Identifier: MIT
// The Qt widgets behind the dialogs: the dialog window with its keyboard interface, the edit
// field with a limit in bytes, the up-down arrows beside a buddy field, and the builder that
// lays out a dialog template in dialog units. Internal to platform/gui: the program's classes
// see CDialog and the control classes only.
#pragma once
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QValidator>
#include <QWidget>

#include <cstddef>
#include <string>

#include "platform/gui/ControlsRules.h"

class QToolButton;

namespace qv::res {
struct DialogTemplate;
}

namespace qv::gui {

// What the dialog window reports to its CDialog.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    // A push button was clicked, or the keyboard interface chose a command (IDOK, IDCANCEL, the
    // default button's id).
    virtual void OnDialogCommand(int id) = 0;
    // The window was shown for the first time.
    virtual void OnDialogShown() = 0;
};

// The dialog window. Escape, the close box and reject() raise IDCANCEL; Enter raises the
// command of the focused push button, else of the default push button, else IDOK. Nothing
// closes the window but the owner's done().
class DialogWindow : public QDialog {
public:
    DialogWindow(QWidget* qtParent, DialogEvents* events);
    void Detach() { m_events = nullptr; }
    // A push button's click: its id is the command.
    void Command(int id) {
        if (m_events) m_events->OnDialogCommand(id);
    }
    void reject() override;
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    DialogEvents* m_events;
    bool m_shownOnce = false;
};

// Refuses any edit that would make the text longer than a number of bytes of UTF-8 (0 = no
// limit). Text set by the program is not refused.
class ByteLimitValidator : public QValidator {
public:
    explicit ByteLimitValidator(QObject* parent) : QValidator(parent) {}
    void SetLimit(std::size_t bytes) { m_limit = bytes; }
    std::size_t Limit() const { return m_limit; }
    State validate(QString& input, int& pos) const override;

private:
    std::size_t m_limit = 0;
};

class LimitedLineEdit : public QLineEdit {
public:
    explicit LimitedLineEdit(QWidget* parent);
    void SetByteLimit(std::size_t bytes) { m_validator->SetLimit(bytes); }
    std::size_t ByteLimit() const { return m_validator->Limit(); }
    // Replaces the text and overwrites the buffer that held it, as far as the widget lets go of it.
    void ScrubText();

private:
    ByteLimitValidator* m_validator;
};

// Two small arrows that step the integer of a buddy field. With SetBuddyInt the buddy shows the
// position after each step; a buddy text that is no integer leaves the position as it was and
// steps from there.
class UpDownWidget : public QWidget {
public:
    UpDownWidget(QWidget* parent, bool wrap, bool arrowKeys, bool setBuddyInt);
    void SetBuddy(QLineEdit* buddy, bool alignRight);
    QLineEdit* Buddy() const { return m_buddy; }
    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    int Pos() const;  // the buddy's integer when it holds one, else the last position
    void SetPos(int pos);
    void Step(int delta);  // +1 up, -1 down
    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_up;
    QToolButton* m_down;
    QPointer<QLineEdit> m_buddy;
    bool m_wrap;
    bool m_arrowKeys;
    bool m_setBuddyInt;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
};

// A static text. A box one line high keeps its text on that line (wrapping would push the rest
// out of sight below the box): a text too wide for it is drawn smaller, down to 6 points, and
// cut off with an ellipsis only beyond that. With an ellipsis style the text keeps the dialog's
// font, in line with its neighbours, and is cut off at once instead: at its end (Qt::ElideRight,
// SS_ENDELLIPSIS) or in its middle (Qt::ElideMiddle, SS_PATHELLIPSIS). A text cut off shows
// whole as the box's tool tip; the text itself (text()) stays whole. A taller box wraps at
// blanks.
class StaticText : public QLabel {
public:
    StaticText(const QString& text, QWidget* parent, bool singleLine, Qt::TextElideMode ellipsis = Qt::ElideNone);
    bool SingleLine() const { return m_singleLine; }
    // What a one-line box draws for its current text and width.
    QFont DisplayFont() const;
    QString DisplayText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_singleLine;
    Qt::TextElideMode m_ellipsis;
};

// A group box drawn as the classic platform drew it: the frame's top line runs through the
// middle of the title, so the box's first line of text, a line below its top, stays clear of
// the frame.
class GroupBox : public QGroupBox {
public:
    GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}
    // The frame's rectangle in the box's coordinates.
    QRect FrameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The progress bar with the bar control's own state (16-bit range and position).
class ProgressWidget : public QProgressBar {
public:
    explicit ProgressWidget(QWidget* parent);
    qv::ctl::ProgressState& State() { return m_state; }
    void Sync();  // shows the state

private:
    qv::ctl::ProgressState m_state;
};

// Dialog units of a font: baseX = (advance of "A..Za..z" / 26 + 1) / 2, baseY = line height.
struct DialogUnits {
    int baseX = 0;
    int baseY = 0;
    int X(int du) const { return du * baseX / 4; }
    int Y(int du) const { return du * baseY / 8; }
};
DialogUnits DialogUnitsOf(const QFont& font);

// The platform's default GUI font at pointSize.
QFont DialogFont(int pointSize);

// Builds the controls of the template into window (client size, font, controls in template
// order, which is also the focus order); each widget's object name is its decimal id.
void BuildDialog(DialogWindow* window, const qv::res::DialogTemplate& dialogTemplate);

// The widget of control id, or nullptr (the first in template order when several share it).
QWidget* FindControl(const QWidget* window, int id);

}  // namespace qv::gui
