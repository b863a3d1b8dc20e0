// The kelmar program: turns its arguments into a Windows-style command line
// and runs the shell's WinMain.
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/ddraw/ddraw.h"
#include "platform/platform.h"
#include "shell/zylfe.h"

namespace {

const char kUsage[] =
    "Usage: kelmar [MODEL.3ds]\n"
    "Opens a 3D Studio model (or nothing: then use Files > Load 3DS File, or drop one on the window).\n"
    "\n"
    "Keys:\n"
    "  Cursor keys          spin the model (each press adds speed)\n"
    "  F3                   stop the spin\n"
    "  F1 / F2              move the model away / nearer\n"
    "  Home                 back to the start view\n"
    "  PageDown / PageUp    open the next / previous .3ds file of the model's folder\n"
    "  F5                   read the model again from disk\n"
    "  Alt+Return           window / full screen\n"
    "  F12                  screen capture (ScreenNN.bmp in the current folder)\n"
    "  Tab                  status line on/off\n"
    "  Esc                  quit\n"
    "\n"
    "Mouse:\n"
    "  Left drag            turn the model\n"
    "  Right / middle drag  move the model in the plane of the view\n"
    "  Wheel                move the model away / nearer, as F1 / F2\n"
    "  Double click         window / full screen\n"
    "  Drop                 a .3ds file dropped on the window opens\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "A model whose name starts with -- can be opened as ./--name.\n";

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        puts("Kelmar v1.0");
        return 0;
    }

    // The arguments joined with single blanks, as a Windows command line
    // would carry them; a path with blanks given as one argument arrives as typed.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }

    if (!PlatformInit(&argc, argv)) return 1;  // PlatformInit has said why
    // "DDraw.dll" is built in; make sure its entry is in the table even when
    // the linker kept nothing else of it.
    PlatformRegisterDirectDraw();
    return WinMain(PlatformInstance(), nullptr, commandLine.data(), SW_SHOWNORMAL);
}
