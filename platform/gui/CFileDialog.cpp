// SPDX-License-Identifier: MIT
#include "platform/gui/CFileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <cstring>
#include <unistd.h>

#include "platform/base/MessageBox.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/WndPrivate.h"

namespace qv::gui {

namespace {

// Runs a file selection and hands the result back in the name buffer of m_ofn, in the layout of
// the Windows open dialog. The constructor splits the filter text and points m_ofn at the object's
// own buffer; DoModal turns m_ofn into a request, passes it to the chooser and packs the chosen
// paths. GetStartPosition and GetNextPathName then walk that same buffer, so a position holds only
// as long as the buffer is unchanged. A null g_chooser means the Qt dialog.
FileChooser* g_chooser = nullptr;

// Qt's filter text for one filter: the name without its own "(...)", then the patterns.
// "*.*" means every file, as it does in the Windows framework (Qt would require a dot). The
// dialog shows the template's own text instead (see below).
QString QtFilter(const std::string& name, const std::string& patterns) {
    QString n = QString::fromUtf8(name.c_str()).trimmed();
    const auto open = n.lastIndexOf('(');
    // Only a bracket at the end is cut, and not one that starts the name: "Text (*.txt)" with the
    // patterns "*.txt;*.log" becomes "Text (*.txt *.log)".
    if (open > 0 && n.endsWith(')')) n = n.left(open).trimmed();
    QStringList list;
    for (const QString& p : QString::fromUtf8(patterns.c_str()).split(';', Qt::SkipEmptyParts))
        list << (p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed());
    return QStringLiteral("%1 (%2)").arg(n, list.join(' '));
}

class QtFileChooser final : public FileChooser {
public:
    bool Choose(const FileChooserRequest& request, std::vector<std::string>& paths) override {
        QWidget* parent = WndPrivate::Widget(request.owner);
        if (!parent) parent = WndPrivate::Widget(AfxGetMainWnd());
        // Without an initial directory the dialog starts in the process's current directory, which
        // DoModal may have moved to the folder of an earlier choice.
        QFileDialog dialog(parent, request.title.empty() ? QStringLiteral("Open") : QString::fromUtf8(request.title.c_str()),
                           request.initialDirectory.empty() ? QDir::currentPath() : QString::fromUtf8(request.initialDirectory.c_str()));
        dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Multiple selection takes precedence, and it accepts existing files only, whatever
        // fileMustExist says.
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles
                           : request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // Qt's own dialog on every desktop: it starts with the name box's pattern and shows the
        // filters as the template words them, which a desktop's native dialog would not.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QStringList filters, shown;
        for (const auto& [name, patterns] : request.filters) {
            filters << QtFilter(name, patterns);
            shown << QString::fromUtf8(name.c_str());
        }
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            // The filter is selected by its Qt text, so this comes before the entries are renamed
            // below. An index out of range leaves Qt's own selection.
            if (request.selectedFilter >= 0 && request.selectedFilter < filters.size())
                dialog.selectNameFilter(filters[request.selectedFilter]);
            // The dialog matches with the filter it was given (by its index) and shows the
            // template's text.
            if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                for (int i = 0; i < types->count() && i < shown.size(); ++i) types->setItemText(i, shown[i]);
            }
        }
        if (!request.initialName.empty()) dialog.selectFile(QString::fromUtf8(request.initialName.c_str()));
        const int result = dialog.exec();
        if (parent) parent->window()->activateWindow();
        if (result != QDialog::Accepted) return false;
        paths.clear();
        for (const QString& file : dialog.selectedFiles()) paths.push_back(QDir::toNativeSeparators(file).toStdString());
        return !paths.empty();
    }
};

QtFileChooser g_qtChooser;

}  // namespace

// Returns the previous chooser so that the caller can put it back. Ownership does not pass: the
// chooser must live as long as it is installed, and null restores the Qt dialog.
FileChooser* SetFileChooser(FileChooser* chooser) noexcept {
    FileChooser* previous = g_chooser;
    g_chooser = chooser;
    return previous;
}

}  // namespace qv::gui

namespace {

constexpr std::size_t kDefaultBuffer = 4096;

// "/a/b" gives "/a", "/b" gives "/", and a name without a slash gives an empty string.
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    // The root already ends in a slash, so "/" and "a/x" join to "/a/x" without a double one.
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName,
                         DWORD dwFlags, const char* lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_defExt(lpszDefExt ? lpszDefExt : ""), m_pParentWnd(pParentWnd),
      m_ownBuffer(kDefaultBuffer, '\0') {
    m_ofn.Flags = dwFlags;
    // m_ofn holds bare pointers into m_ownBuffer and m_defExt, so neither may be resized or
    // reassigned while they are in use.
    m_ofn.lpstrFile = m_ownBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_ownBuffer.size());
    m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    // Copies at most size - 1 bytes; the buffer was filled with zeros, so the last byte still ends
    // the string.
    if (lpszFileName) std::strncpy(m_ownBuffer.data(), lpszFileName, m_ownBuffer.size() - 1);
    if (lpszFilter) {
        std::vector<std::string> parts;
        std::string current;
        for (const char* p = lpszFilter; *p; ++p) {
            if (*p == '|') {
                parts.push_back(current);
                current.clear();
            } else {
                current += *p;
            }
        }
        if (!current.empty()) parts.push_back(current);
        // Parts go in pairs of name and patterns. "Text|*.txt|All|*.*||" splits into five parts,
        // the last empty: pairs start at 0 and 2, and the odd part left over is ignored.
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
            if (!parts[i].empty()) m_filters.emplace_back(parts[i], parts[i + 1]);
    }
}

CFileDialog::~CFileDialog() = default;

int CFileDialog::DoModal() {
    // Even an empty result needs two bytes, for the two closing zeros.
    if (!m_ofn.lpstrFile || m_ofn.nMaxFile < 2) return IDCANCEL;
    qv::gui::FileChooserRequest request;
    request.open = m_bOpenFileDialog != FALSE;
    request.multiple = (m_ofn.Flags & OFN_ALLOWMULTISELECT) != 0;
    request.fileMustExist = (m_ofn.Flags & OFN_FILEMUSTEXIST) != 0;
    request.pathMustExist = (m_ofn.Flags & OFN_PATHMUSTEXIST) != 0;
    if (m_ofn.lpstrTitle) request.title = m_ofn.lpstrTitle;
    if (m_ofn.lpstrInitialDir) request.initialDirectory = m_ofn.lpstrInitialDir;
    // The search for the end is bounded by nMaxFile, so a buffer without a terminator is not read
    // past its size.
    request.initialName.assign(m_ofn.lpstrFile, strnlen(m_ofn.lpstrFile, m_ofn.nMaxFile));
    request.defaultExtension = m_defExt;
    request.filters = m_filters;
    // nFilterIndex counts from 1 and the request from 0: 2 becomes 1, and 0 (not set) selects the
    // first filter.
    request.selectedFilter = m_ofn.nFilterIndex > 0 ? static_cast<int>(m_ofn.nFilterIndex) - 1 : 0;
    request.owner = m_pParentWnd;

    qv::gui::FileChooser* chooser = qv::gui::g_chooser ? qv::gui::g_chooser : &qv::gui::g_qtChooser;
    std::vector<std::string> paths;
    if (!chooser->Choose(request, paths) || paths.empty()) return IDCANCEL;
    // A chooser may return more than was asked for; only the first path counts then.
    if (!request.multiple) paths.resize(1);

    // The result as the name buffer holds it.
    std::string result;
    if (paths.size() == 1) {
        result = paths.front();
        result += '\0';
    } else {
        // Several files are stored as their folder, then each name, all ended by a zero: "/d/x"
        // and "/d/y" become "/d", "x", "y". If the folders differ, the root serves as the common
        // one and the names keep the rest of their path: "/a/x" and "/b/y" become "/", "a/x",
        // "b/y".
        std::string dir = DirectoryOf(paths.front());
        for (const auto& p : paths)
            if (DirectoryOf(p) != dir) dir = "/";
        result = dir;
        result += '\0';
        for (const auto& p : paths) {
            std::string name = dir == "/" ? p.substr(p.find_first_not_of('/')) : p.substr(dir.size() + 1);
            result += name;
            result += '\0';
        }
    }
    // A second zero closes the list; it also lets GetNextPathName recognise a single path.
    result += '\0';
    // The size includes the closing zeros, so a single path may have at most nMaxFile - 2 bytes. A
    // refusal leaves the buffer as it was.
    if (result.size() > m_ofn.nMaxFile) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "The names of the selected files are too long together: at most %lu bytes fit. "
                      "Select fewer files at a time.",
                      static_cast<unsigned long>(m_ofn.nMaxFile));
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return IDCANCEL;
    }
    std::memcpy(m_ofn.lpstrFile, result.data(), result.size());
    if (!(m_ofn.Flags & OFN_NOCHANGEDIR)) {
        // The next dialog opens there, and the About box tells that folder's free space.
        const std::string folder = DirectoryOf(paths.front());
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            // a folder that cannot be entered leaves the current folder as it was
        }
    }
    return IDOK;
}

POSITION CFileDialog::GetStartPosition() const {
    // A position is a pointer into the name buffer; an empty buffer has none.
    return m_ofn.lpstrFile && m_ofn.lpstrFile[0] ? reinterpret_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
    const char* buffer = m_ofn.lpstrFile;
    const char* current = reinterpret_cast<const char*>(pos);
    if (!buffer || !current) {
        pos = nullptr;
        return CString();
    }
    const std::size_t firstLen = std::strlen(buffer);
    // Text after the first zero means a folder followed by names. One file chosen with multiple
    // selection allowed has a second zero there and is returned as a whole path.
    const bool multiple = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && buffer[firstLen + 1] != '\0';
    if (!multiple) {
        pos = nullptr;
        return CString(buffer);
    }
    if (current == buffer) current = buffer + firstLen + 1;  // the first name after the folder
    const std::string name = current;
    const char* next = current + name.size() + 1;
    // Stepping past the name's zero reaches either the next name or the closing zero, which ends
    // the walk with a null position.
    pos = *next ? reinterpret_cast<POSITION>(const_cast<char*>(next)) : nullptr;
    return CString(Join(buffer, name));
}
