// SPDX-License-Identifier: MIT
// Platform-only access to the widgets behind CWnd objects (includes Qt). The program's classes
// never include this header; the stand-in's own classes (frames, views, dialogs, controls) do.
#pragma once
#include <QObject>
#include <map>
#include <memory>
#include <vector>

#include "platform/gui/CWnd.h"

class QWidget;
class QFont;
class QString;
class QPixmap;
class CBitmap;

namespace qv::gui {

// Installed on every widget that a CWnd holds (a child QObject of the widget): forwards its
// events to the CWnd and runs its timers.
class WndBridge final : public QObject {
    Q_OBJECT  // findChild<WndBridge*> and qobject_cast need the class's own meta-object
public:
    WndBridge(CWnd* owner, QWidget* widget);
    ~WndBridge() override;  // the widget is being destroyed: tells its CWnd

    bool eventFilter(QObject* watched, QEvent* event) override;

    CWnd* owner = nullptr;             // where events go; nullptr once detached
    std::unique_ptr<CWnd> temporary;   // the wrapper GetDlgItem made for a widget without CWnd
    std::map<UINT_PTR, int> timers;    // our timer id -> Qt's timer id
    std::vector<CWnd*> aliases;        // CWnds that share the widget without its events
    QWidget* widget = nullptr;

protected:
    void timerEvent(QTimerEvent* event) override;
};

class WndPrivate {
public:
    static QWidget* Widget(const CWnd* wnd) { return wnd ? wnd->m_widget : nullptr; }
    static QWidget* Widget(HWND hwnd) { return reinterpret_cast<QWidget*>(hwnd); }
    // The widget of wnd as a W (nullptr when it has none or another kind).
    template <class W>
    static W* WidgetAs(const CWnd* wnd) { return dynamic_cast<W*>(Widget(wnd)); }
    static HWND Handle(QWidget* widget) { return reinterpret_cast<HWND>(widget); }

    // Gives wnd the widget (see Wnd.h). owns: DestroyWindow / the destructor delete it.
    static void Attach(CWnd& wnd, QWidget* widget, bool owns);
    // alias shares the widget of an attached CWnd (no events, never deletes it); it forgets the
    // widget when the widget is destroyed.
    static void Share(CWnd& alias, QWidget* widget);
    // Creation of a window whose widget the caller made: attaches it (owned), applies the
    // position and size of cs, runs OnCreate (on -1 the widget is deleted and FALSE returned),
    // then shows the widget when cs.style has WS_VISIBLE. PreCreateWindow is the caller's.
    static BOOL Create(CWnd& wnd, QWidget* widget, CREATESTRUCT& cs);
    static BOOL CallPreCreateWindow(CWnd& wnd, CREATESTRUCT& cs) { return wnd.PreCreateWindow(cs); }
    static int CallOnCreate(CWnd& wnd, CREATESTRUCT& cs) { return wnd.OnCreate(&cs); }
    static BOOL CallOnCommand(CWnd& wnd, UINT id, int code) { return wnd.OnCommand(id, code); }
    static void CallOnDropFiles(CWnd& wnd, HDROP drop) { wnd.OnDropFiles(drop); }

    // The CWnd attached to widget, or a temporary wrapper for it (nullptr for nullptr).
    static CWnd* FromWidget(QWidget* widget);
    // Only an attached CWnd (no wrapper is made).
    static CWnd* AttachedTo(const QWidget* widget);

    // Control ids: a widget's object name is its id in decimal.
    static void SetId(QWidget* widget, int id);
    static int IdOf(const QWidget* widget);  // 0 when it has none
    static QWidget* FindById(const QWidget* parent, int id);

    // Timers (tests fire them directly instead of waiting).
    static bool HasTimer(const CWnd& wnd, UINT_PTR id, int* intervalMs = nullptr);
    static bool FireTimer(CWnd& wnd, UINT_PTR id);

    // The font object that GetFont hands out, kept in step with the widget.
    static QFont& FontOf(CFont& font);
    // The picture a bitmap holds (null before LoadBitmap).
    static const QPixmap& PixmapOf(const CBitmap& bitmap);

    // The picture of a bitmap resource at the scale factor of the screen: the "@2x" file
    // beside path where the factor is above 1 and that file exists (its device pixel ratio 2,
    // so it is drawn at the size of the plain one), else the plain file. Null if neither loads.
    static QPixmap LoadScaledPixmap(const char* path);
    // The same picture at both sizes: the plain one and, when it exists, the "@2x" one.
    static bool LoadBothPixmaps(const char* path, QPixmap& plain, QPixmap& doubled);

    // The width in whole pixels that one line of text takes when a label draws it (its
    // fractional advance rounded up, so that a pane or control of this width shows it whole).
    static int TextWidth(const QFont& font, const QString& text);
};

}  // namespace qv::gui
