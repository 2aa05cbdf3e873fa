// SPDX-License-Identifier: MIT
#include "platform/gui/ResourceTable.h"

namespace qv::gui {

namespace {

const ResourceTable* g_table = nullptr;

// FindIconPaths returns a reference, so the empty list has to outlive the call, which a static
// does.
const std::vector<const char*>& NoIcons() {
    static const std::vector<const char*> none;
    return none;
}

}  // namespace

const ResourceTable* SetResourceTable(const ResourceTable* table) noexcept {
    const ResourceTable* previous = g_table;
    g_table = table;
    return previous;
}

const char* LoadResourceString(unsigned id) {
    // The table and its single entry are both tested, so a table may leave loadString null and get
    // the same nullptr as without a table.
    return g_table && g_table->loadString ? g_table->loadString(id) : nullptr;
}

const qv::res::DialogTemplate* FindDialogTemplate(int id) {
    return g_table && g_table->findDialog ? g_table->findDialog(id) : nullptr;
}

const std::vector<qv::res::MenuEntry>* FindMenu(int id) {
    return g_table && g_table->findMenu ? g_table->findMenu(id) : nullptr;
}

const qv::res::ToolbarResource* FindToolbar(int id) {
    return g_table && g_table->findToolbar ? g_table->findToolbar(id) : nullptr;
}

const char* FindBitmapPath(int id) {
    return g_table && g_table->findBitmap ? g_table->findBitmap(id) : nullptr;
}

const std::vector<const char*>& FindIconPaths(int id) {
    // Both branches are lvalues of one type, so no copy is made; a temporary here would leave the
    // caller a dangling reference.
    return g_table && g_table->findIcons ? g_table->findIcons(id) : NoIcons();
}

const char* FindIconPath(int id) {
    const auto& paths = FindIconPaths(id);
    // front() on an empty vector is undefined, hence the test.
    return paths.empty() ? nullptr : paths.front();
}

}  // namespace qv::gui
