// SPDX-License-Identifier: MIT
#include "platform/gui/DropFiles.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gui/CWnd.h"
#include "platform/gui/WndPrivate.h"

struct DropFilesTag {
    std::vector<std::string> paths;
    UINT nonLocal = 0;
};

UINT DragQueryFile(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch) {
    if (!hDrop) return 0;
    if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(hDrop->paths.size());
    if (iFile >= hDrop->paths.size()) return 0;
    const std::string& path = hDrop->paths[iFile];
    if (lpszFile && cch > 0) {
        const std::size_t n = std::min<std::size_t>(path.size(), cch - 1);
        std::memcpy(lpszFile, path.data(), n);
        lpszFile[n] = '\0';
        return static_cast<UINT>(n);
    }
    return static_cast<UINT>(path.size());
}

void DragFinish(HDROP) {}

UINT DragQueryNonLocalCount(HDROP hDrop) { return hDrop ? hDrop->nonLocal : 0; }

namespace {

using qv::gui::WndPrivate;

// On the widget that receives the drag events (a scroll area's viewport): accepts drags of
// URLs while the window takes input and hands a drop to the CWnd of the window's widget.
class DropTarget final : public QObject {
public:
    DropTarget(QWidget* windowWidget, QWidget* receiver) : QObject(receiver), m_window(windowWidget) {
        setObjectName(QStringLiteral("qv-drop-target"));
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            if (!TakesInput() || !drag->mimeData()->hasUrls() || !AsCopy(drag)) drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!WndPrivate::AttachedTo(m_window) || !TakesInput() || !drop->mimeData()->hasUrls() ||
                !AsCopy(drop)) {
                drop->ignore();
                return true;
            }
            DropFilesTag files;
            for (const QUrl& url : drop->mimeData()->urls()) {
                if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.paths.push_back(url.toLocalFile().toStdString());
                else ++files.nonLocal;
            }
            // Handled once the drag is over, as the Windows shell posts its message: the file
            // manager is not kept waiting while a message box of the handler is open.
            QPointer<QWidget> window = m_window;
            QMetaObject::invokeMethod(this, [this, window, files]() mutable {
                CWnd* wnd = window ? WndPrivate::AttachedTo(window) : nullptr;
                if (wnd && TakesInput()) WndPrivate::CallOnDropFiles(*wnd, &files);
            }, Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
        }
    }

private:
    // The list only names the files: a drop is taken as a copy (or a link), never as a move,
    // which would tell the file manager that the files went elsewhere.
    static bool AsCopy(QDropEvent* event) {
        if (event->possibleActions() & Qt::CopyAction) event->setDropAction(Qt::CopyAction);
        else if (event->possibleActions() & Qt::LinkAction) event->setDropAction(Qt::LinkAction);
        else return false;
        event->accept();
        return true;
    }

    // Not while a command has disabled the window (a batch runs) or a modal dialog is open.
    bool TakesInput() const {
        return m_window->isEnabled() && m_window->window()->isEnabled() && !QApplication::activeModalWidget();
    }

    QWidget* m_window;
};

}  // namespace

void CWnd::DragAcceptFiles(BOOL bAccept) {
    QWidget* widget = WndPrivate::Widget(this);
    if (!widget) return;
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    QWidget* receiver = area ? area->viewport() : widget;
    delete receiver->findChild<QObject*>(QStringLiteral("qv-drop-target"), Qt::FindDirectChildrenOnly);
    widget->setAcceptDrops(bAccept != FALSE);
    receiver->setAcceptDrops(bAccept != FALSE);
    if (bAccept) receiver->installEventFilter(new DropTarget(widget, receiver));
}

void CWnd::OnDropFiles(HDROP hDropInfo) { DragFinish(hDropInfo); }
