// The program's resources: a menu template and an icon that LoadMenuA and
// LoadIconA find by their integer identifiers, as a Windows program finds
// them in its resource section. The program registers them before use.
#pragma once

#include "platform/win32/win32.h"

// Flags of a template item.
#define MENU_TEMPLATE_POPUP 0x01  // opens a popup holding the deeper items that follow
#define MENU_TEMPLATE_SEPARATOR 0x02
#define MENU_TEMPLATE_CHECKED 0x04
#define MENU_TEMPLATE_GRAYED 0x08

// One item of a menu template, in order; depth 0 is the menu bar, an item
// of depth d+1 belongs to the nearest popup of depth d before it.
struct MenuTemplateItem {
    int depth;
    const char *text;  // with & mnemonics and "\t" shortcut text; null for separators
    UINT id;           // command identifier (0 for popups and separators)
    UINT flags;        // MENU_TEMPLATE_*
};

// Registers menu `id` (LoadMenuA(instance, MAKEINTRESOURCEA(id))). The items
// are copied. Registering an id again replaces it.
void PlatformRegisterMenuResource(int id, const MenuTemplateItem *items, int count);

// One image of an icon: width x height indexed pixels (row 0 at the top),
// each an index into a palette of `paletteSize` (16 or 256) colours given as
// 0x00RRGGBB; `mask` (optional, same layout, nonzero = transparent).
struct PlatformIconImage {
    int width;
    int height;
    const unsigned char *pixels;
    const unsigned int *palette;
    int paletteSize;
    const unsigned char *mask;
};

// Registers icon `id` (LoadIconA(instance, MAKEINTRESOURCEA(id))); the
// images are copied. The icon of a window class becomes the window's icon.
void PlatformRegisterIconResource(int id, const PlatformIconImage *images, int count);
