#include "tests/viewer/viewer_state.h"

#include <stdio.h>
#include <string.h>

#include "model/model.h"
#include "platform/harness/harness.h"
#include "platform/platform.h"
#include "render/render.h"
#include "settings/settings.h"
#include "shell/zylfe.h"
#include "viewer/viewer.h"

void ResetViewerState() {
    HarnessEnable();
    PlatformRegisterDirectDraw();
    // The program's start values, taken before the first test of the binary
    // changes them.
    static const ZYLFERecord shell = ZYLFE;
    static const RenderOptions options = RenderOpts;
    ZYLFE = shell;
    RenderOpts = options;
    FreeModel();
    strcpy(Model.szModelPath, "No Loaded File");
    Model.szModelFolder[0] = 0;
    Model.nTotalVertices = Model.nTotalFaces = 0;
    pCmdLine = nullptr;
    // The switches a test changed are not kept for the next.
    remove((settings::Folder() + "/kelmar.ini").c_str());
}
