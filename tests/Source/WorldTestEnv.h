// A System Manager with the track in its slot and road meshes made from the
// mesh writer in memory below 4 GiB, for the world's road and level tests.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Source/Core/SystemManager.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/Track.h"
#include "tests/Source/StubTrack.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/meshsim.h"

class WorldEnv : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        track = new ("Track", CLASS_TRACK) StubTrack();
        gSystemManager->SetSlot(SLOT_TRACK, track);
    }
    void TearDown() override {
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        for (void* p : images) testsupport::LowFree(p);
        images.clear();
        for (RoadMesh* m : meshes) delete m;
        meshes.clear();
    }

    // A mesh set up over a low copy of the bytes; null when refused.
    RoadMesh* Mesh(const Bytes& bytes) {
        void* image = testsupport::LowCopy(bytes.data(), bytes.size());
        images.push_back(image);
        RoadMesh* mesh = new RoadMesh();
        meshes.push_back(mesh);
        return RoadMesh::SetUpFromImage(mesh, image, bytes.size()) ? mesh : nullptr;
    }
    // Puts meshes in player 0's ring: current, next, previous.
    void Ring(RoadMesh* current, RoadMesh* next = nullptr, RoadMesh* previous = nullptr) {
        track->mStubMeshes[0][1] = current;
        track->mStubMeshes[0][0] = next;
        track->mStubMeshes[0][2] = previous;
    }

    // A flat quad at height y over [x0, x1] x [z0, z1].
    static MeshSimFace Quad(float x0, float z0, float x1, float z1, float y, int layer = 0, int surface = 1) {
        MeshSimFace f;
        const float c[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
        for (int i = 0; i < 4; ++i) {
            f.corner[i][0] = c[i][0];
            f.corner[i][1] = y;
            f.corner[i][2] = c[i][1];
        }
        f.layer = uint8_t(layer);
        f.surface = uint8_t(surface);
        return f;
    }

    StubTrack* track = nullptr;
    std::vector<void*> images;
    std::vector<RoadMesh*> meshes;
};
