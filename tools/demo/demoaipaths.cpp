#include "tools/demo/demoaipaths.h"

#include <cmath>
#include <string>

#include "tools/demo/demotrack.h"
#include "tools/formats/meshsim.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

// The demo road's centre line at loop position t, moved sideways towards the
// loop's middle by inward, in the level file's frame.
AiPathPoint loopPoint(const LoopRoad& road, float t, float inward) {
    float c[3];
    LoopRoadCentre(road, t, c);
    const float a = t * kTwoPi;
    AiPathPoint p;
    p.x = c[0] - inward * std::cos(a);
    p.y = c[1];
    p.z = -(c[2] - inward * std::sin(a));
    return p;
}

}  // namespace

AiPathsFile DemoAiPaths() {
    const LoopRoad road = DemoLoopRoad();
    const int steps = road.segments;  // points round the loop, as the drive path has
    const int perPiece = steps / kDemoAiLoopPieces;
    const float half = 0.5f * road.width;
    AiPathsFile file;
    for (int layer = 0; layer < 2; ++layer) {
        AiPathsLayer& out = file.layers[layer];
        const float lift = layer == 0 ? 0.0f : kDemoAiHeliHeight;
        for (int k = 0; k < kDemoAiLoopPieces; ++k) {
            AiPathPoint j = loopPoint(road, float(k) / float(kDemoAiLoopPieces), 0);
            out.list.push_back({j.x, j.y + lift, j.z});
            AiPath piece;
            piece.name = (layer == 0 ? "loop" : "heli") + std::to_string(k);
            piece.startJunction = k;
            piece.endJunction = (k + 1) % kDemoAiLoopPieces;
            piece.difficulty = 1;
            for (int i = 0; i <= perPiece; ++i) {
                AiPathPoint p = loopPoint(road, float(k * perPiece + i) / float(steps), 0);
                p.y += lift;
                p.edgeA = half;
                p.edgeB = -half;
                p.speed = layer == 0 ? 42.0f : 50.0f;
                piece.points.push_back(p);
            }
            out.paths.push_back(piece);
        }
    }
    // The spur: from the halfway junction, easing over to the inner lane and
    // stopping there, a narrow way no racer takes by choice.
    AiPath spur;
    spur.name = "spur";
    spur.startJunction = kDemoAiLoopPieces / 2;
    spur.endJunction = kDemoAiLoopPieces;
    spur.difficulty = kDemoAiSpurDifficulty;
    constexpr int kSpurPoints = 9;
    const float inner = 0.5f * half;
    for (int i = 0; i < kSpurPoints; ++i) {
        const float s = float(i) / float(kSpurPoints - 1);
        const float t = 0.5f + s * 2.0f / float(steps);
        AiPathPoint p = loopPoint(road, t, inner * s);
        p.edgeA = 4.0f;
        p.edgeB = -4.0f;
        p.speed = 15.0f;
        spur.points.push_back(p);
    }
    const AiPathPoint end = spur.points.back();
    file.layers[0].list.push_back({end.x, end.y, end.z});
    file.layers[0].paths.push_back(spur);
    return file;
}

bool WriteDemoAiPaths(const std::string& levelFolder, std::string* error) {
    const std::string path = levelFolder + "/aipaths.dat";
    if (!WriteBytesToFile(path, BuildAiPaths(DemoAiPaths()))) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}
