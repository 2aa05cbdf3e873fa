// SPDX-License-Identifier: MIT
#include "platform/gui/CStatusBar.h"

#include <QLabel>
#include <QMainWindow>
#include <QSizeGrip>
#include <QStatusBar>

#include "platform/gui/CFrameWndImpl.h"
#include "platform/gui/FrameworkIds.h"
#include "platform/gui/ResourceTable.h"

using qv::gui::WndPrivate;

namespace {

// Shows a row of text panes in a Qt status bar. Each pane exists twice: as a record in m_panes,
// which holds the truth, and as a QLabel named after its index, which ShowPane redraws from the
// record. Create must come first, as SetIndicators needs the bar to build both halves. After that,
// OnUpdateCmdUI wraps a command's pane in a PaneCmdUI, whose calls go back through SetPaneInfo and
// SetPaneText; these redraw only on a change.
constexpr int kPanePadding = 3;  // pixels left and right of a pane's text

}  // namespace

IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

namespace {

// The update target of a status-bar pane.
class PaneCmdUI final : public CCmdUI {
public:
    PaneCmdUI(UINT id, UINT index, CStatusBar* bar) : CCmdUI(id, index), m_bar(bar) {}
    void Enable(BOOL bOn) override {
        CCmdUI::Enable(bOn);
        UINT id = 0, style = 0;
        int width = 0;
        m_bar->GetPaneInfo(static_cast<int>(m_nIndex), id, style, width);
        // Only the disabled bit is touched, so the pane's other styles stay. The text remains in
        // the record and shows again when the pane is enabled.
        const UINT newStyle = bOn ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED);
        if (newStyle != style) m_bar->SetPaneInfo(static_cast<int>(m_nIndex), id, newStyle, width);
    }
    void SetCheck(int nCheck) override {
        UINT id = 0, style = 0;
        int width = 0;
        m_bar->GetPaneInfo(static_cast<int>(m_nIndex), id, style, width);
        const UINT newStyle = nCheck ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT);
        if (newStyle != style) m_bar->SetPaneInfo(static_cast<int>(m_nIndex), id, newStyle, width);
    }
    void SetText(const char* text) override { m_bar->SetPaneText(static_cast<int>(m_nIndex), text); }

private:
    CStatusBar* m_bar;
};

// The object name is the only link from an index to its label: index 2 is looked up as "pane2".
// Null when the bar has no widget or no such label.
QLabel* PaneLabel(const CStatusBar* bar, int index) {
    QWidget* w = WndPrivate::Widget(bar);
    return w ? w->findChild<QLabel*>(QStringLiteral("pane%1").arg(index)) : nullptr;
}

}  // namespace

CStatusBar::~CStatusBar() = default;

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd);
    // A bar that already has its window is refused, so a second Create cannot replace the first.
    if (!frame || !frame->m_impl->window || GetSafeHwnd()) return FALSE;
    auto* bar = new QStatusBar(frame->m_impl->window);
    WndPrivate::SetId(bar, static_cast<int>(nID));
    bar->setSizeGripEnabled(true);
    if (auto* grip = bar->findChild<QSizeGrip*>()) grip->setAccessibleName(QStringLiteral("Size Grip"));
    frame->m_impl->window->setStatusBar(bar);
    m_dwStyle = dwStyle & 0xFFFF;
    CREATESTRUCT cs;
    cs.hwndParent = pParentWnd;
    // Visibility is held back here and set from dwStyle once creation has succeeded.
    cs.style = dwStyle & ~WS_VISIBLE;
    if (!WndPrivate::Create(*this, bar, cs)) return FALSE;
    bar->setVisible((dwStyle & WS_VISIBLE) != 0);
    frame->AddControlBar(this);
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
    auto* bar = qobject_cast<QStatusBar*>(WndPrivate::Widget(this));
    // Checked before anything is deleted: a refused call leaves the old panes as they were. A
    // count of 0 is valid and removes them all.
    if (!bar || nIDCount < 0 || (nIDCount > 0 && !lpIDArray)) return FALSE;
    // Old labels go while m_panes still gives their number; one left behind would answer to the
    // same name as a new label.
    for (int i = 0; i < static_cast<int>(m_panes.size()); ++i) delete PaneLabel(this, i);
    m_panes.clear();
    for (int i = 0; i < nIDCount; ++i) {
        Pane pane;
        pane.id = lpIDArray[i];
        if (pane.id == ID_SEPARATOR) {
            pane.style = SBPS_NOBORDERS | SBPS_STRETCH;
            pane.width = 0;
        } else {
            const char* text = qv::gui::LoadResourceString(pane.id);
            // An id with no string still gets a pane, with empty text, so pane indices keep
            // matching lpIDArray.
            pane.text = text ? text : "";
            pane.style = SBPS_NORMAL;
            pane.width = WndPrivate::TextWidth(bar->font(), QString::fromUtf8(pane.text.GetString()));
        }
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("pane%1").arg(i));
        label->setContentsMargins(kPanePadding, 0, kPanePadding, 0);
        // A framed QLabel indents its text by half an "x" by default, which would cut off the
        // end of a pane sized exactly to its text.
        label->setIndent(0);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setTextFormat(Qt::PlainText);
        if (pane.style & SBPS_STRETCH) {
            // The message pane takes the room that is left and never asks for more: a long
            // prompt is cut at its edge instead of widening the window.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            label->setMinimumWidth(0);
            bar->addWidget(label, 1);
        } else {
            bar->addPermanentWidget(label, 0);
        }
        // The record must be in place first, since ShowPane reads m_panes[i].
        m_panes.push_back(pane);
        ShowPane(i);
    }
    return TRUE;
}

void CStatusBar::ShowPane(int index) {
    QLabel* label = PaneLabel(this, index);
    if (!label) return;
    const Pane& pane = m_panes[static_cast<std::size_t>(index)];
    // SBPS_NOBORDERS wins over SBPS_POPOUT when both are set.
    label->setFrameStyle((pane.style & SBPS_NOBORDERS) ? QFrame::NoFrame
                         : (pane.style & SBPS_POPOUT) ? (QFrame::Panel | QFrame::Raised)
                                                      : (QFrame::Panel | QFrame::Sunken));
    const QString text = (pane.style & SBPS_DISABLED) ? QString() : QString::fromUtf8(pane.text.GetString());
    if (label->text() != text) label->setText(text);
    // A lock-key pane is empty while its key is off: a screen reader says which key and its
    // state. The other panes are named by their text.
    const char* key = pane.id == ID_INDICATOR_CAPS ? "Caps Lock"
                      : pane.id == ID_INDICATOR_NUM ? "Num Lock"
                      : pane.id == ID_INDICATOR_SCRL ? "Scroll Lock" : nullptr;
    if (key) label->setAccessibleName(QStringLiteral("%1 %2").arg(QLatin1String(key), text.isEmpty() ? "off" : "on"));
    // Needs the frame style set above, which decides frameWidth. A text width of 40 with a frame
    // of 1 gives 40 + 2 * 3 + 2 * 1 = 48 pixels. A stretching pane is left to the layout.
    if (!(pane.style & SBPS_STRETCH)) label->setFixedWidth(pane.width + 2 * kPanePadding + 2 * label->frameWidth());
}

int CStatusBar::GetCount() const { return static_cast<int>(m_panes.size()); }

int CStatusBar::CommandToIndex(UINT nIDFind) const {
    // With duplicate ids the lowest index wins.
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == nIDFind) return static_cast<int>(i);
    return -1;
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
    if (nIndex < 0 || nIndex >= GetCount()) {
        // The outputs are set even for a bad index. 0 is also the id of a message pane, so nID
        // alone does not tell the two apart.
        nID = 0;
        nStyle = 0;
        cxWidth = 0;
        return;
    }
    const Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    nID = pane.id;
    nStyle = pane.style;
    cxWidth = pane.width;
}

void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
    if (nIndex < 0 || nIndex >= GetCount()) return;
    Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    if (pane.id == nID && pane.style == nStyle && pane.width == cxWidth) return;
    pane.id = nID;
    pane.style = nStyle;
    pane.width = cxWidth < 0 ? 0 : cxWidth;
    ShowPane(nIndex);
}

BOOL CStatusBar::SetPaneText(int nIndex, const char* lpszNewText, BOOL) {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    const CString text = lpszNewText ? lpszNewText : "";
    // The same text again counts as success but leaves the label alone. Null was turned into empty
    // text above.
    if (pane.text == text) return TRUE;
    pane.text = text;
    ShowPane(nIndex);
    return TRUE;
}

CString CStatusBar::GetPaneText(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetCount()) return CString();
    return m_panes[static_cast<std::size_t>(nIndex)].text;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL) {
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        // ID_SEPARATOR marks a message pane and not a command, so there is no handler to ask for.
        if (m_panes[i].id == ID_SEPARATOR) continue;
        PaneCmdUI ui(m_panes[i].id, static_cast<UINT>(i), this);
        ui.DoUpdate(pTarget, FALSE);  // a pane without a handler keeps its text
    }
}
