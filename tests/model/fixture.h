// Shared set-up of the model tests: a fresh store, the model's log lines
// recorded, and a temporary folder for the fixture files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/open.h"
#include "tests/support/model_log.h"
#include "tests/support/recording_zyl.h"
#include "tools/samples/writer3ds.h"

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the bytes to a file in the temporary folder and returns its path.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes);
    std::string Write(const std::string &name, w3ds::Writer &w) { return Write(name, w.Bytes()); }
    // Frees the store and reads the file.
    void Load(const std::string &path);
    void Load(w3ds::Writer &w) { Load(Write("model.3ds", w)); }
    // The whole opening sequence after the read, without textures.
    void Prepare(float width = 640, float height = 480);

    std::filesystem::path dir_;
};

// A file of one MDATA holding `body` (chunks written by the caller).
template <class Body>
w3ds::Writer FileWith(Body body) {
    w3ds::Writer w;
    w.Begin(0x4D4D).Begin(0x3D3D);
    body(w);
    w.End().End();
    return w;
}

// One triangle per face, points (k, 2k, 3k) in the file.
inline w3ds::Mesh SimpleMesh(const std::string &name, int points, int faces) {
    w3ds::Mesh m;
    m.name = name;
    for (int k = 0; k < points; ++k) m.points.insert(m.points.end(), {(float)k, 2.0f * k, 3.0f * k});
    for (int j = 0; j < faces; ++j) m.AddFace(j % points, (j + 1) % points, (j + 2) % points);
    return m;
}
