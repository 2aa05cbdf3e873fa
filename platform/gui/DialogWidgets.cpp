// SPDX-License-Identifier: MIT
#include "platform/gui/DialogWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <qdrawutil.h>
#include <QToolButton>

#include <vector>

#include "platform/base/MessageBox.h"
#include "platform/base/Scrub.h"
#include "platform/gui/DataExchangeRules.h"
#include "platform/gui/ResourceTable.h"

namespace qv::gui {

// ---- DialogWindow ----

DialogWindow::DialogWindow(QWidget* qtParent, DialogEvents* events)
    : QDialog(qtParent), m_events(events) {
    setSizeGripEnabled(false);
}

void DialogWindow::reject() {
    if (m_events) m_events->OnDialogCommand(IDCANCEL);
}

void DialogWindow::accept() {
    if (m_events) m_events->OnDialogCommand(IDOK);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier) {
        event->accept();
        if (!m_events) return;
        int id = IDOK;
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && focused->isEnabled() && isAncestorOf(focused)) {
            id = focused->objectName().toInt();
        } else {
            for (QPushButton* b : findChildren<QPushButton*>()) {
                if (b->isDefault() && b->isEnabled()) {
                    id = b->objectName().toInt();
                    break;
                }
            }
        }
        m_events->OnDialogCommand(id);
        return;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (m_events) m_events->OnDialogShown();
    }
}

// ---- edit field ----

QValidator::State ByteLimitValidator::validate(QString& input, int&) const {
    if (m_limit == 0) return Acceptable;
    QByteArray utf8 = input.toUtf8();
    const bool fits = static_cast<std::size_t>(utf8.size()) <= m_limit;
    qv::SecureScrub(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return fits ? Acceptable : Invalid;
}

LimitedLineEdit::LimitedLineEdit(QWidget* parent)
    : QLineEdit(parent), m_validator(new ByteLimitValidator(this)) {
    setValidator(m_validator);
}

void LimitedLineEdit::ScrubText() {
    QString held = text();
    setText(QString());  // drops the widget's copy and its undo history
    // held is now the only owner of the buffer, so writing to it does not copy.
    if (!held.isEmpty())
        qv::SecureScrub(held.data(), static_cast<std::size_t>(held.size()) * sizeof(QChar));
}

// ---- up-down ----

UpDownWidget::UpDownWidget(QWidget* parent, bool wrap, bool arrowKeys, bool setBuddyInt)
    : QWidget(parent),
      m_up(new QToolButton(this)),
      m_down(new QToolButton(this)),
      m_wrap(wrap),
      m_arrowKeys(arrowKeys),
      m_setBuddyInt(setBuddyInt) {
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setIconSize(QSize(6, 6));
    }
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    QObject::connect(m_up, &QToolButton::clicked, this, [this] { Step(+1); });
    QObject::connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::NoFocus);
}

void UpDownWidget::SetBuddy(QLineEdit* buddy, bool alignRight) {
    if (m_buddy) m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (!buddy) return;
    buddy->installEventFilter(this);
    if (alignRight) {
        // Beside the buddy's right edge; the buddy gives up the room.
        const QRect r = buddy->geometry();
        const int w = width();
        buddy->setGeometry(r.x(), r.y(), r.width() - w, r.height());
        setGeometry(r.x() + r.width() - w, r.y(), w, r.height());
    }
}

void UpDownWidget::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
}

int UpDownWidget::Pos() const {
    int value = m_pos;
    if (m_buddy && m_setBuddyInt) qv::ddx::ParseInt(m_buddy->text().toStdString(), value);
    return value;
}

void UpDownWidget::SetPos(int pos) {
    m_pos = pos;
    if (m_buddy && m_setBuddyInt) m_buddy->setText(QString::number(pos));
}

void UpDownWidget::Step(int delta) {
    if (!isEnabled()) return;
    SetPos(qv::ctl::UpDownStep(Pos(), delta, m_lower, m_upper, m_wrap));
}

bool UpDownWidget::eventFilter(QObject* watched, QEvent* event) {
    if (m_arrowKeys && event->type() == QEvent::KeyPress && watched == static_cast<QObject*>(m_buddy.data())) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDownWidget::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}

// ---- static text ----

namespace {
// The smallest font a text is shrunk to: in a wrapped box, and on one line (where a smaller
// font is the only way to show the whole text).
constexpr qreal kSmallestPointSize = 6.5;
constexpr qreal kSmallestOneLinePointSize = 6.0;
}  // namespace

StaticText::StaticText(const QString& text, QWidget* parent, bool singleLine, Qt::TextElideMode ellipsis)
    : QLabel(text, parent), m_singleLine(singleLine), m_ellipsis(ellipsis) {
    setTextFormat(Qt::PlainText);
    setWordWrap(!singleLine);
}

namespace {
// Blanks at the end take no room on the line (a wrapped text drops them too).
QString WithoutTrailingBlanks(QString text) {
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}
}  // namespace

// Measured in fractions of a pixel, as the text is laid out: a text whose rounded width just
// fits may still be wider than its box.
QFont StaticText::DisplayFont() const {
    QFont f = font();
    if (m_ellipsis != Qt::ElideNone) return f;
    const qreal room = contentsRect().width();
    const QString shown = WithoutTrailingBlanks(text());
    while (QFontMetricsF(f, this).horizontalAdvance(shown) > room &&
           f.pointSizeF() > kSmallestOneLinePointSize)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    return f;
}

QString StaticText::DisplayText() const {
    const QFont f = DisplayFont();
    const QString shown = WithoutTrailingBlanks(text());
    if (QFontMetricsF(f, this).horizontalAdvance(shown) <= contentsRect().width()) return shown;
    const Qt::TextElideMode mode = m_ellipsis == Qt::ElideNone ? Qt::ElideRight : m_ellipsis;
    return QFontMetrics(f, this).elidedText(shown, mode, contentsRect().width());
}

void StaticText::paintEvent(QPaintEvent* event) {
    if (!m_singleLine) {
        QLabel::paintEvent(event);
        return;
    }
    const QString shown = DisplayText();
    const QString tip = shown == WithoutTrailingBlanks(text()) ? QString() : text();
    if (toolTip() != tip) setToolTip(tip);
    QPainter painter(this);
    drawFrame(&painter);
    painter.setFont(DisplayFont());
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

// ---- group box ----

QRect GroupBox::FrameRect() const {
    const int top = title().isEmpty() ? 0 : fontMetrics().height() / 2;
    return QRect(0, top, width(), height() - top);
}

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An etched line (the style's own group frame would leave room for the title above it).
    qDrawShadeRect(&painter, FrameRect(), palette(), true, 1, 0);
    if (title().isEmpty()) return;
    // The title over the frame's top line, on the dialog's background, one character in.
    const QFontMetrics fm = fontMetrics();
    const int indent = fm.averageCharWidth();
    const QRect text(indent, 0, fm.horizontalAdvance(title()) + 4, fm.height());
    painter.fillRect(text, palette().window());
    style()->drawItemText(&painter, text, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                          title(), QPalette::WindowText);
}

// ---- progress bar ----

ProgressWidget::ProgressWidget(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    Sync();
}

void ProgressWidget::Sync() {
    setRange(m_state.lower, m_state.upper);
    setValue(m_state.pos);
}

// ---- building a template ----

DialogUnits DialogUnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    const int advance =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits du;
    du.baseX = (advance / 26 + 1) / 2;
    du.baseY = fm.height();
    return du;
}

QFont DialogFont(int pointSize) {
    QFont font = QApplication::font();
    if (pointSize > 0) font.setPointSize(pointSize);
    return font;
}

namespace {

using qv::res::ControlKind;
using qv::res::ControlTemplate;

bool Has(const ControlTemplate& c, std::uint32_t style) { return (c.styles & style) != 0; }

QWidget* NewPushButton(DialogWindow* window, const ControlTemplate& c, const QString& text) {
    auto* b = new QPushButton(text, window);
    b->setAutoDefault(false);
    b->setDefault(Has(c, qv::res::kDefaultButton));
    const int id = c.id;
    QObject::connect(b, &QPushButton::clicked, window, [window, id] { window->Command(id); });
    return b;
}

QWidget* NewEdit(DialogWindow* window, const ControlTemplate& c, const QString& text) {
    auto* e = new LimitedLineEdit(window);
    e->setText(text);
    if (Has(c, qv::res::kPassword)) e->setEchoMode(QLineEdit::Password);
    e->setReadOnly(Has(c, qv::res::kReadOnly));
    e->setFrame(Has(c, qv::res::kBorder));
    return e;
}

QWidget* NewStaticText(DialogWindow* window, const ControlTemplate& c, const QString& text,
                       const DialogUnits& du) {
    // Boxes of one line keep their text on it; taller ones wrap at blanks.
    const bool singleLine = du.Y(c.cy) < 2 * QFontMetrics(window->font()).height();
    const Qt::TextElideMode ellipsis = Has(c, qv::res::kPathEllipsis) ? Qt::ElideMiddle
                                       : Has(c, qv::res::kEndEllipsis) ? Qt::ElideRight
                                                                       : Qt::ElideNone;
    auto* l = new StaticText(text, window, singleLine, ellipsis);
    Qt::Alignment h = Qt::AlignLeft;
    if (Has(c, qv::res::kCenter)) h = Qt::AlignHCenter;
    if (Has(c, qv::res::kRight)) h = Qt::AlignRight;
    l->setAlignment(h | Qt::AlignTop);
    if (Has(c, qv::res::kSunken)) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

QWidget* NewFrame(DialogWindow* window, int shape) {
    auto* f = new QFrame(window);
    f->setFrameStyle(shape | QFrame::Sunken);
    return f;
}

QWidget* NewIcon(DialogWindow* window, const QString& text) {
    // The icon's small size, drawn from its larger ones where the screen's scale factor
    // is above 1.
    auto* l = new QLabel(window);
    const int id = static_cast<int>(text.toUInt());
    if (const char* path = qv::gui::FindIconPath(id)) {
        QIcon icon;
        for (const char* size : qv::gui::FindIconPaths(id)) icon.addFile(QString::fromUtf8(size));
        const QSize small = QPixmap(QString::fromUtf8(path)).size();
        l->setPixmap(icon.pixmap(small, qApp->devicePixelRatio()));
    }
    return l;
}

// The widget of the template's kind, with its text and styles, not yet placed.
QWidget* NewControl(DialogWindow* window, const ControlTemplate& c, const QString& text,
                    const DialogUnits& du) {
    switch (c.kind) {
    case ControlKind::PushButton:
        return NewPushButton(window, c, text);
    case ControlKind::Edit:
        return NewEdit(window, c, text);
    case ControlKind::CheckBox:
        return new QCheckBox(text, window);
    case ControlKind::StaticText:
        return NewStaticText(window, c, text, du);
    case ControlKind::EtchedFrame:
        return NewFrame(window, QFrame::Box);
    case ControlKind::EtchedHorz:
        return NewFrame(window, QFrame::HLine);
    case ControlKind::GroupBox:
        return new GroupBox(text, window);
    case ControlKind::Icon:
        return NewIcon(window, text);
    case ControlKind::UpDown:
        return new UpDownWidget(window, Has(c, qv::res::kWrap), Has(c, qv::res::kArrowKeys),
                                Has(c, qv::res::kSetBuddyInt));
    case ControlKind::Progress:
        return new ProgressWidget(window);
    }
    return nullptr;
}

// The template's boxes were measured with a font that sets running text narrower than ours for
// the same dialog units: a text that would be cut off at the bottom gets a slightly smaller
// font instead (the Wipe Info warning needs 6 of our lines, not 5).
void ShrinkToFit(QLabel* l) {
    QFont f = l->font();
    while (l->heightForWidth(l->width()) > l->height() && f.pointSizeF() > kSmallestPointSize) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        l->setFont(f);
    }
}

QWidget* MakeControl(DialogWindow* window, const ControlTemplate& c, const DialogUnits& du,
                     QWidget* previous) {
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = NewControl(window, c, text, du);
    w->setObjectName(QString::number(c.id));
    int height = du.Y(c.cy);
    if (c.kind == ControlKind::EtchedHorz) height = std::max(height, 2);
    w->setGeometry(du.X(c.x), du.Y(c.y), du.X(c.cx), height);
    if (c.kind == ControlKind::StaticText && !text.isEmpty() &&
        !static_cast<StaticText*>(w)->SingleLine()) {
        ShrinkToFit(static_cast<QLabel*>(w));
    }
    if (c.kind == ControlKind::Icon) {
        // An icon control takes the size of its icon.
        auto* l = static_cast<QLabel*>(w);
        const QSize s = l->pixmap().isNull() ? QSize(32, 32) : l->pixmap().deviceIndependentSize().toSize();
        l->setGeometry(du.X(c.x), du.Y(c.y), s.width(), s.height());
    }
    if (c.kind == ControlKind::UpDown && Has(c, qv::res::kAutoBuddy)) {
        // The buddy is the control just before it in template order.
        auto* up = static_cast<UpDownWidget*>(w);
        up->SetBuddy(qobject_cast<QLineEdit*>(previous), Has(c, qv::res::kAlignRight));
    }
    const bool focusable = c.kind == ControlKind::PushButton || c.kind == ControlKind::Edit ||
                           c.kind == ControlKind::CheckBox;
    if (focusable) w->setFocusPolicy(Has(c, qv::res::kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    w->setEnabled(!Has(c, qv::res::kDisabled));
    w->setVisible(Has(c, qv::res::kVisible));
    return w;
}

// The static text that names an edit field as the templates pair them: the nearest one on the
// same line to its left, else the nearest one just above it.
const ControlTemplate* LabelOf(const qv::res::DialogTemplate& t, const ControlTemplate& field) {
    const ControlTemplate* left = nullptr;
    const ControlTemplate* above = nullptr;
    const int middle = field.y + field.cy / 2;
    for (const ControlTemplate& c : t.controls) {
        if (c.kind != ControlKind::StaticText || !*c.text) continue;
        if (c.y <= middle && middle < c.y + c.cy && c.x + c.cx <= field.x + 2) {
            if (!left || c.x + c.cx > left->x + left->cx) left = &c;
        }
        const int gap = field.y - (c.y + c.cy);
        const bool overlaps = c.x < field.x + field.cx && field.x < c.x + c.cx;
        if (gap >= -1 && gap <= 8 && overlaps) {
            if (!above || c.y + c.cy > above->y + above->cy) above = &c;
        }
    }
    return left ? left : above;
}

// A label's first sentence: what a screen reader says for the field it names.
QString FirstSentence(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if ((c == QLatin1Char('.') || c == QLatin1Char('?') || c == QLatin1Char('!')) && text[i + 1] == QLatin1Char(' '))
            return text.left(i + 1);
    }
    return text.trimmed();
}

// Every edit field and up-down control gets the name of its label: the label is the field's
// buddy, the up-down shares its buddy field's name, its arrows are "Up" and "Down".
void NameFields(const qv::res::DialogTemplate& t, const std::vector<QWidget*>& made) {
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        if (c.kind == ControlKind::Edit) {
            const ControlTemplate* label = LabelOf(t, c);
            if (!label) continue;
            const auto at = static_cast<std::size_t>(label - t.controls.data());
            if (auto* l = qobject_cast<QLabel*>(made[at])) l->setBuddy(made[i]);
            made[i]->setAccessibleName(FirstSentence(QString::fromUtf8(label->text)));
        } else if (auto* upDown = dynamic_cast<UpDownWidget*>(made[i])) {
            if (upDown->Buddy()) upDown->setAccessibleName(upDown->Buddy()->accessibleName());
            upDown->UpButton()->setAccessibleName(QStringLiteral("Up"));
            upDown->DownButton()->setAccessibleName(QStringLiteral("Down"));
        }
    }
}

}  // namespace

void BuildDialog(DialogWindow* window, const qv::res::DialogTemplate& t) {
    const QFont font = DialogFont(t.pointSize);
    window->setFont(font);
    const DialogUnits du = DialogUnitsOf(font);
    window->setWindowTitle(QString::fromUtf8(t.caption));
    window->setFixedSize(du.X(t.cx), du.Y(t.cy));
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (t.hasSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);

    std::vector<QWidget*> made;
    QWidget* previous = nullptr;
    for (const ControlTemplate& c : t.controls) {
        QWidget* w = MakeControl(window, c, du, previous);
        made.push_back(w);
        previous = w;
    }
    NameFields(t, made);
    // Focus order = template order among the controls that take the focus.
    QWidget* lastFocusable = nullptr;
    for (QWidget* w : made) {
        if (w->focusPolicy() == Qt::NoFocus) continue;
        if (lastFocusable) QWidget::setTabOrder(lastFocusable, w);
        lastFocusable = w;
    }
    // Frames and group boxes lie beneath the controls they surround.
    for (QWidget* w : made)
        if (qobject_cast<QGroupBox*>(w) || (qobject_cast<QFrame*>(w) && !qobject_cast<QLabel*>(w) &&
                                            !qobject_cast<QProgressBar*>(w)))
            w->lower();
}

QWidget* FindControl(const QWidget* window, int id) {
    const QString name = QString::number(id);
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->objectName() == name) return w;
    }
    return nullptr;
}

}  // namespace qv::gui
