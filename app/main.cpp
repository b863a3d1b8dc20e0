// The kelmar program: reads its options, turns the model's name into a
// Windows-style command line and runs the shell's WinMain.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "model/open.h"
#include "platform/ddraw/ddraw.h"
#include "platform/platform.h"
#include "shell/zylfe.h"
#include "viewer/startup.h"
#include "viewer/viewer.h"

namespace {

// Shared by Usage, which sends it to standard error after the problem, and by --help, which prints
// it on standard output ahead of kHelp.
const char kUsageLine[] = "Usage: kelmar [OPTIONS] [MODEL...]\n";

const char kHelp[] =
    "Opens a model: 3D Studio (.3ds), glTF (.gltf, .glb), OBJ, STL or PLY, by its content (or\n"
    "nothing: then use Files > Load 3DS File, or drop one on the window).\n"
    "With several models the first opens, and PageDown / PageUp go through them.\n"
    "\n"
    "Keys:\n"
    "  Cursor keys          spin the model (each press adds speed)\n"
    "  F3                   stop the spin\n"
    "  F1 / F2              move the model away / nearer\n"
    "  Home                 back to the start view\n"
    "  PageDown / PageUp    open the next / previous model of the command line, or else\n"
    "                       the next / previous model file of the model's folder\n"
    "  F5                   read the model again from disk\n"
    "  E                    edges over the shaded model on/off\n"
    "  W                    wireframe (edges only) on/off\n"
    "  B                    back faces in red on/off\n"
    "  X                    the model's box and size on/off\n"
    "  A                    axis triad on/off\n"
    "  G                    ground grid on/off\n"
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
    "  Drop                 a model file dropped on the window opens\n"
    "\n"
    "Options:\n"
    "      --size WxH       a window of W x H pixels (default 640x480)\n"
    "      --fullscreen     start in full screen\n"
    "      --background RRGGBB\n"
    "                       background colour in hexadecimal (default 000033)\n"
    "      --up y|z         the models' up axis (default: each format's own: y for glTF and\n"
    "                       OBJ, z for 3DS and STL; also Options > Y Up, Z Up)\n"
    "  -v, --verbose        show the debug trace on standard error (also KELMAR_DEBUG=1)\n"
    "  -h, --help           show this text and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "A model whose name starts with - can be opened as ./-name, or after --.\n"
    "Exit status: 0 when the viewer ran, 1 when it could not start, 2 on a bad option.\n";

// Ends the program with status 2, so callers need no return after it and the code below a failed
// check can rely on a valid value.
[[noreturn]] void Usage(const std::string &problem) {
    fprintf(stderr, "kelmar: %s\n%s", problem.c_str(), kUsageLine);
    exit(2);
}

// The digit test refuses signs and blanks, which atoi would let through, and four characters at
// most keep atoi from overflowing. A number out of range, such as 0 or 9999, is still written to
// *out before false is returned.
bool ParseSide(const std::string &s, int *out) {
    if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = atoi(s.c_str());
    return *out >= 1 && *out <= 8192;
}

// Splits at the first x or X, so 800x600 gives 800 and 600. In 1x2x3 the second part is 2x3, which
// fails the digit test. *w may already be set when the height is refused.
bool ParseSize(const std::string &s, int *w, int *h) {
    const size_t x = s.find_first_of("xX");
    return x != std::string::npos && ParseSide(s.substr(0, x), w) && ParseSide(s.substr(x + 1), h);
}

bool ParseColour(std::string s, float rgb[3]) {
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    // strtoul would also take a sign, leading blanks or a 0x prefix, so the length and the digits
    // are checked first.
    if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long v = strtoul(s.c_str(), nullptr, 16);
    // Red is in the top byte, hence shifts of 16, 8 and 0: 000033 gives 0, 0 and 51 / 255 = 0.2.
    for (int c = 0; c < 3; ++c) rgb[c] = float((v >> (16 - 8 * c)) & 0xFF) / 255.0f;
    return true;
}

// True for whatever exists and is not a folder, so a FIFO or a device counts too; stat follows
// symbolic links.
bool IsFile(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    // The sides stay 0 only when --size is absent, as ParseSide accepts nothing below 1.
    int width = 0, height = 0, fullScreen = 0;
    bool optionsDone = false;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        // An empty argument or a lone - counts as a model name. Names and options may be mixed in
        // any order until -- is met.
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        // Only the first -- is dropped; a later one is caught by the test above and kept as a
        // name.
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            fputs(kUsageLine, stdout);
            fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            puts("Kelmar v1.0");
            return 0;
        }
        if (arg == "--verbose" || arg == "-v") {
            PlatformSetVerbose(1);
            continue;
        }
        if (arg == "--fullscreen") {
            fullScreen = 1;
            continue;
        }
        std::string name = arg, value;
        const size_t eq = arg.find('=');
        // --size=800x600 splits into --size and 800x600. A single-dash argument is left whole.
        if (eq != std::string::npos && arg.compare(0, 2, "--") == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Checked before a value is fetched, so an unknown option never consumes the next
        // argument. It also refuses a value on a plain switch, as in --fullscreen=1.
        if (name != "--size" && name != "--background" && name != "--up") Usage("unknown option " + arg);
        if (eq == std::string::npos) {
            if (a + 1 >= argc) Usage("option " + name + " needs a value");
            // The next argument is taken even if it starts with a dash: --size --fullscreen
            // reports a bad value for --size.
            value = argv[++a];
        }
        if (name == "--size") {
            if (!ParseSize(value, &width, &height)) Usage("bad value '" + value + "' for --size (WxH, 1 to 8192 each)");
        } else if (name == "--up") {
            if (!ParseUpAxis(value.c_str(), &eViewerUp)) Usage("bad value '" + value + "' for --up (y or z)");
        } else {
            float rgb[3];
            if (!ParseColour(value, rgb)) Usage("bad value '" + value + "' for --background (RRGGBB)");
            ViewerSetStartBackground(rgb[0], rgb[1], rgb[2]);
        }
    }
    // Called after the loop, so the last --size given wins.
    ViewerSetStartWindow(width, height, fullScreen);

    // One model, or several. Words that together name one file are that
    // file (a name with blanks typed without quotes, as a Windows command
    // line would carry it); otherwise the first is opened and the others
    // wait for PageDown.
    std::string commandLine;
    // Joins with one blank each: my and model.3ds become "my model.3ds". With no names the line
    // stays empty.
    for (size_t i = 0; i < files.size(); ++i) commandLine += (i ? " " : "") + files[i];
    // A single name skips this test and is passed on whether or not it exists.
    if (files.size() >= 2 && !IsFile(commandLine)) {
        std::vector<const char *> list;
        // These pointers refer to the strings in files, which must not be changed or destroyed
        // while they are in use; files lives until main returns.
        for (const std::string &f : files) list.push_back(f.c_str());
        ViewerSetFileList(list.data(), int(list.size()));
        commandLine = files[0];
    }

    if (!PlatformInit(&argc, argv)) return 1;  // PlatformInit has said why
    // "DDraw.dll" is built in; make sure its entry is in the table even when
    // the linker kept nothing else of it.
    PlatformRegisterDirectDraw();
    // The command line is passed as writable text owned by main, which outlives the call.
    // WinMain's result becomes the exit status.
    return WinMain(PlatformInstance(), nullptr, commandLine.data(), SW_SHOWNORMAL);
}
