// The program's resource table: menu templates and icons registered by the
// program, found by LoadMenuA and LoadIconA through their identifiers.
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/resources.h"

namespace {

// Keeps the program's own copies of registered menus and icons by integer id and turns them into
// handles on request. Registration fills the tables; LoadMenuA then builds new menus from them,
// while LoadIconA records which id a handle stands for so that plat::IconImages can find its
// pixels. All of them share the one table that R() returns, with no locking.
struct Resources {
    std::map<int, std::vector<MenuTemplateItem>> menus;
    std::map<int, std::vector<std::string>> menuTexts;  // owns the texts
    std::map<int, std::vector<PlatformIconPixels>> icons;
    std::map<HICON, int> loaded;  // handle -> icon id (0: the system's)
};

// Built on first use, so registration also works from static initialisers.
Resources &R() {
    static Resources r;
    return r;
}

}  // namespace

void PlatformRegisterMenuResource(int id, const MenuTemplateItem *items, int count) {
    auto &list = R().menus[id];
    auto &texts = R().menuTexts[id];
    list.clear();
    texts.clear();
    texts.reserve((size_t)(count > 0 ? count : 0));
    for (int i = 0; items && i < count; ++i) {
        texts.push_back(items[i].text ? items[i].text : "");
        list.push_back(items[i]);
    }
    // Pointers are set only once texts has stopped growing, since a reallocation would leave
    // earlier c_str() results dangling. A null text stays null; its empty entry in texts just
    // keeps the indexes equal.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].text) list[i].text = texts[i].c_str();
}

void PlatformRegisterIconResource(int id, const PlatformIconImage *images, int count) {
    auto &list = R().icons[id];
    list.clear();
    for (int i = 0; images && i < count; ++i) {
        const PlatformIconImage &src = images[i];
        // Unusable images are skipped; if none remain, LoadIconA returns NULL for this id.
        if (src.width <= 0 || src.height <= 0 || !src.pixels || !src.palette || src.paletteSize <= 0) continue;
        PlatformIconPixels img{src.width, src.height, {}};
        img.argb.resize((size_t)src.width * (size_t)src.height);
        for (size_t k = 0; k < img.argb.size(); ++k) {
            unsigned index = src.pixels[k];
            // An index past the palette gives black: 20 with 16 colours becomes 0xFF000000 unless
            // masked.
            unsigned rgb = index < (unsigned)src.paletteSize ? src.palette[index] & 0xFFFFFF : 0;
            bool clear = src.mask && src.mask[k];
            img.argb[k] = clear ? 0u : (0xFF000000u | rgb);
        }
        list.push_back(std::move(img));
    }
}

HMENU LoadMenuA(HINSTANCE, LPCSTR name) {
    if (!IS_INTRESOURCE(name) || PlatformCallFails("LoadMenuA", nullptr)) return NULL;
    auto it = R().menus.find((int)(uintptr_t)name);
    if (it == R().menus.end()) return NULL;
    HMENU bar = CreateMenu();
    if (!bar) return NULL;
    // stack[d] is the menu that takes items of depth d.
    std::vector<HMENU> stack{bar};
    for (const MenuTemplateItem &item : it->second) {
        if (item.depth < 0 || item.depth >= (int)stack.size()) continue;  // malformed: no parent
        // Closes deeper popups. After a depth 0 popup the stack is {bar, popup}; the next depth 0
        // item cuts it back to {bar}.
        stack.resize((size_t)item.depth + 1);
        HMENU parent = stack.back();
        UINT state = ((item.flags & MENU_TEMPLATE_CHECKED) ? MF_CHECKED : 0) |
                     ((item.flags & MENU_TEMPLATE_GRAYED) ? MF_GRAYED : 0);
        if (item.flags & MENU_TEMPLATE_POPUP) {
            HMENU popup = CreatePopupMenu();
            // Nothing is pushed, so the items under this popup fail the depth check and are
            // skipped too.
            if (!popup) continue;
            AppendMenuA(parent, MF_POPUP | state, (UINT_PTR)popup, item.text);
            stack.push_back(popup);
        } else if (item.flags & MENU_TEMPLATE_SEPARATOR) {
            AppendMenuA(parent, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuA(parent, MF_STRING | state, item.id, item.text);
        }
    }
    return bar;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (!IS_INTRESOURCE(name)) return NULL;
    int id = (int)(uintptr_t)name;
    // The same icon comes back for every call, as Windows shares loaded icons.
    HICON h = (HICON)(uintptr_t)(0x50000 + id);
    if (!instance && name == IDI_APPLICATION) {
        R().loaded[h] = 0;
        return h;
    }
    auto it = R().icons.find(id);
    if (it == R().icons.end() || it->second.empty()) return NULL;
    R().loaded[h] = id;
    return h;
}

namespace plat {
const std::vector<PlatformIconPixels> *IconImages(HICON icon) {
    auto it = R().loaded.find(icon);
    if (it == R().loaded.end()) return nullptr;
    // For id 0 with nothing registered, this adds an empty list, so the result is not null. Map
    // entries do not move, so registering the id again changes the list behind this pointer.
    return &R().icons[it->second];
}
}  // namespace plat
