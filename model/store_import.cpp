// Imported models into the store (to be written).
#include <stdio.h>
#include "model/import.h"
#include "model/model.h"

int StoreImportedModel(ImportedModel &, UpAxis) {
    Model.nLoadStatus = 0;
    snprintf(Model.szLoadError, sizeof Model.szLoadError, "This format is not supported yet");
    return 0;
}
