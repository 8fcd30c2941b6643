// Road mesh set-up and the road queries.
#include "Source/World/Level/RoadMesh.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Level/ImageRead.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "nixa/print.h"
#include "platform/littleendian.h"

namespace {

// The face count in the first word, then the slot that SetUpFromImage fills with the faces'
// address.
constexpr size_t kFaceBlockBytes = 8;
constexpr size_t kGridHeaderBytes = 24;

using worldimage::SetWhy;

void clearContact(RoadContact* c) { RoadContact::Clear(c); }

void fillContact(RoadContact* c, const RoadMesh* mesh, const RoadFace* face) {
    c->surface = face->surface;
    c->face = face;
    c->flags = uint16_t(face->layerFlags >> 4);
    RoadMesh::GetFaceNormal(mesh, face, &c->normal);
    c->planePoint = face->corner[0];
    // Copied so that FindFace can test the corners later and notice when the face's memory has
    // changed.
    for (int i = 0; i < 4; ++i) c->corners[i] = face->corner[i];
}

// Whether the face lies in one of the road meshes a search would look in.
bool loadedFace(const Track* track, const RoadFace* face) {
    for (int player = 0; player < 2; ++player)
        for (int which = 0; which < 3; ++which) {
            const RoadMesh* mesh = track ? track->GetRoadMesh(which, player) : nullptr;
            const RoadFaceBlock* block = mesh && mesh->valid ? mesh->faceBlock : nullptr;
            const RoadFace* first = block ? block->faces.get() : nullptr;
            if (first && face >= first && face < first + block->count) return true;
        }
    return false;
}

}  // namespace

// FindFace reads face and ring before it writes them, so a contact needs this call before its
// first search.
RoadContact* RoadContact::Clear(RoadContact* contact) {
    memset(contact, 0, sizeof(*contact));
    return contact;
}

// Walks the image in the order SetUpFromImage uses: face count, faces, grid header, cells, then
// the cells' face lists back to back. The queries rely on it, as GetFace does not test its index
// against the face count.
bool RoadMesh::CheckImage(const void* image, size_t size, char* why, size_t whyLength) {
    const uint8_t* b = static_cast<const uint8_t*>(image);
    if (!b || size < kFaceBlockBytes) {
        SetWhy(why, whyLength, "%zu bytes: too short for the face count", size);
        return false;
    }
    if (reinterpret_cast<uintptr_t>(b) % 4 != 0) {
        SetWhy(why, whyLength, "image not on a 4-byte boundary");
        return false;
    }
    const uint32_t faces = le::U32(b);
    if (faces > 0xFFFFu) {
        SetWhy(why, whyLength, "%u faces: more than a 16-bit index reaches", faces);
        return false;
    }
    const uint64_t gridAt = kFaceBlockBytes + uint64_t(faces) * sizeof(RoadFace);
    if (gridAt + kGridHeaderBytes > size) {
        SetWhy(why, whyLength, "%u faces and the grid header need more than %zu bytes", faces, size);
        return false;
    }
    float header[4];
    int32_t counts[2];
    memcpy(header, b + gridAt, 16);
    memcpy(counts, b + gridAt + 16, 8);
    for (float f : header) {
        if (!std::isfinite(f)) {
            SetWhy(why, whyLength, "grid origin or cell size is not a finite number");
            return false;
        }
    }
    if (counts[0] < 0 || counts[1] < 0) {
        SetWhy(why, whyLength, "negative cell count %d x %d", counts[0], counts[1]);
        return false;
    }
    const uint64_t cellCount = uint64_t(uint32_t(counts[0])) * uint32_t(counts[1]);
    const uint64_t cellsAt = gridAt + kGridHeaderBytes;
    // Divides the room instead of multiplying the count, which could wrap for two huge cell
    // counts.
    if (cellCount > (size - cellsAt) / sizeof(RoadCell)) {
        SetWhy(why, whyLength, "%d x %d cells do not fit in %zu bytes", counts[0], counts[1], size);
        return false;
    }
    // Lists carry no offsets: each starts where the last one ended. Counts of 3, 0 and 2 put lists
    // at 0 and 6 bytes and the end at 10.
    uint64_t listAt = cellsAt + cellCount * sizeof(RoadCell);
    for (uint64_t c = 0; c < cellCount; ++c) {
        uint16_t n;
        memcpy(&n, b + cellsAt + c * sizeof(RoadCell), 2);
        if (n == 0) continue;
        if (listAt + uint64_t(n) * 2 > size) {
            SetWhy(why, whyLength, "the list of cell %llu runs past the end (%zu bytes)",
                   static_cast<unsigned long long>(c), size);
            return false;
        }
        for (uint16_t k = 0; k < n; ++k) {
            uint16_t index;
            memcpy(&index, b + listAt + uint64_t(k) * 2, 2);
            if (index >= faces) {
                SetWhy(why, whyLength, "cell %llu lists face %u of %u",
                       static_cast<unsigned long long>(c), index, faces);
                return false;
            }
        }
        listAt += uint64_t(n) * 2;
    }
    return true;
}

// Writes addresses into the image and keeps pointers to it, so the image must outlive the mesh.
// Returns the end of the last list, or null on refusal; in that case only valid is cleared, so
// valid has to be tested before other members are read.
void* RoadMesh::SetUpFromImage(RoadMesh* mesh, void* image, size_t size) {
    char why[160];
    if (!CheckImage(image, size, why, sizeof(why))) {
        PRINT_datafault("mesh.sim", "refused (%s); that stretch of road is left out", why);
        mesh->valid = 0;
        return nullptr;
    }
    uint8_t* b = static_cast<uint8_t*>(image);
    mesh->faceBlock = reinterpret_cast<RoadFaceBlock*>(b);
    const uint32_t faces = mesh->faceBlock->count;
    if (faces != 0) mesh->faceBlock->faces = reinterpret_cast<RoadFace*>(b + kFaceBlockBytes);
    uint8_t* grid = b + kFaceBlockBytes + size_t(faces) * sizeof(RoadFace);
    mesh->origin = reinterpret_cast<float*>(grid);
    mesh->cellSize = reinterpret_cast<float*>(grid + 8);
    mesh->cellCounts = reinterpret_cast<int32_t*>(grid + 16);
    mesh->cells = reinterpret_cast<RoadCell*>(grid + kGridHeaderBytes);
    const size_t cellCount = size_t(mesh->cellCounts[0]) * size_t(mesh->cellCounts[1]);
    uint16_t* list = reinterpret_cast<uint16_t*>(mesh->cells + cellCount);
    for (size_t c = 0; c < cellCount; ++c) {
        RoadCell& cell = mesh->cells[c];
        if (cell.count == 0) continue;
        cell.list = list;
        list += cell.count;
    }
    mesh->ownedImage = nullptr;
    mesh->valid = 1;
    return list;
}

// Rounding to the nearest whole number puts the origin at the middle of cell 0: with origin 0 and
// size 10, x = -4 and x = 4 fall in cell 0 and x = 6 in cell 1. Cells are stored row by row, x
// running fastest.
RoadCell* RoadMesh::GetCell(const RoadMesh* mesh, const VECTOR3* p) {
    if (!mesh || !mesh->valid) return nullptr;
    const float dx = mesh->cellSize[0], dz = mesh->cellSize[1];
    if (dx == 0.0f || dz == 0.0f) return nullptr;
    const float fi = std::nearbyint((p->x - mesh->origin[0]) / dx);
    const float fj = std::nearbyint((p->z - mesh->origin[1]) / dz);
    // Compared as floats first: a point far outside (or not a number) never
    // reaches an integer conversion.
    if (!(fi >= 0.0f) || !(fj >= 0.0f)) return nullptr;
    if (fi >= float(mesh->cellCounts[0]) || fj >= float(mesh->cellCounts[1])) return nullptr;
    const int32_t i = int32_t(fi), j = int32_t(fj);
    if (i >= mesh->cellCounts[0] || j >= mesh->cellCounts[1]) return nullptr;
    return &mesh->cells[size_t(i) + size_t(j) * size_t(mesh->cellCounts[0])];
}

RoadFace* RoadMesh::GetFace(const RoadMesh* mesh, int index) {
    return &mesh->faceBlock->faces.get()[uint16_t(index)];
}

void RoadMesh::GetFaceNormal(const RoadMesh*, const RoadFace* face, VECTOR3* out) {
    // Stored components are in steps of 1/32768, so 16384 becomes 0.5.
    const float k = 2.0f / 65536.0f;
    out->x = float(face->normal[0]) * k;
    out->y = float(face->normal[1]) * k;
    out->z = float(face->normal[2]) * k;
}

// Looks at x and z only. The point must be on the inner side of each edge or on the edge itself,
// which works for one winding: x, z corners (0,0), (1,0), (1,1), (0,1) contain (0.5, 0.5), while
// the reverse order does not. A NaN coordinate fails the negated comparison.
bool RoadQuadContains(const VECTOR3* c, const VECTOR3* p) {
    static const int kEdges[4][2] = {{1, 0}, {2, 1}, {3, 2}, {0, 3}};
    for (const auto& e : kEdges) {
        const VECTOR3& a = c[e[0]];
        const VECTOR3& b = c[e[1]];
        if (!((p->x - a.x) * (b.z - a.z) >= (p->z - a.z) * (b.x - a.x))) return false;
    }
    return true;
}

// Heights are judged by corner 0 alone. With p->y = 10, a face at 12 or above is skipped, one
// between 8 and 12 ends the search, and one at 8 or lower is kept while the search goes on, so the
// last such face in the list wins, not the highest.
bool RoadMesh::FindFaceInCell(const RoadCell* cell, const RoadMesh* mesh, const VECTOR3* p, RoadContact* contact,
                              int layer) {
    if (!cell) {
        clearContact(contact);
        return false;
    }
    bool candidate = false;
    const uint16_t* list = cell->list.get();
    for (uint16_t k = 0; k < cell->count; ++k) {
        const RoadFace* face = GetFace(mesh, list[k]);
        const VECTOR3* c = face->corner;
        if (c[0].y >= p->y + 2.0f) continue;
        // Layer 0, on the face or asked for, matches every layer.
        if (layer != 0 && face->Layer() != 0 && face->Layer() != layer) continue;
        if (!RoadQuadContains(c, p)) continue;
        fillContact(contact, mesh, face);
        if (c[0].y > p->y - 2.0f) return true;
        candidate = true;
    }
    if (!candidate) clearContact(contact);
    return candidate;
}

bool RoadMesh::FindFace(const VECTOR3* p, RoadContact* contact) {
    int layer = 0;
    Track* track = GetSubsystem<Track>(SLOT_TRACK);
    // A cleared contact has zero corners, which would contain every finite point, so face is
    // tested first.
    if (contact->face) {
        // The cached face answers only while its compartment is loaded: the
        // memory of one that was let go is refilled by a later compartment's
        // load in the background, so what it still holds is no road, and
        // when it changes depends on the disk, not on the race.
        if (RoadQuadContains(contact->corners, p) && contact->face->corner[0].x == contact->corners[0].x &&
            loadedFace(track, contact->face))
            return true;
        // Holds the new search to the old face's layer. It is kept in a local because a failed try
        // can clear the contact.
        layer = contact->face->Layer();
    }
    auto tryMesh = [&](int which, int player) {
        RoadMesh* mesh = track ? track->GetRoadMesh(which, player) : nullptr;
        if (!mesh || !mesh->valid) return false;
        return FindFaceInCell(GetCell(mesh, p), mesh, p, contact, layer);
    };
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    if (!rules || !rules->IsTwoPlayer()) {
        const bool found = tryMesh(1, 0) || tryMesh(0, 0) || tryMesh(2, 0);
        // A missing or invalid mesh leaves the contact untouched, so an old face could still be in
        // it here.
        if (!found) clearContact(contact);
        contact->ring = 0;
        return found;
    }
    // Read before the tries, since a failed one can reset ring to 0. With r = 1 the order is mesh
    // 1 of player 1, mesh 1 of player 0, meshes 0 and 2 of player 1, then 0 and 2 of player 0.
    const int r = contact->ring <= 1 ? contact->ring : 0;
    const int o = 1 - r;
    const int order[6][2] = {{1, r}, {1, o}, {0, r}, {2, r}, {0, o}, {2, o}};
    for (const auto& step : order) {
        if (tryMesh(step[0], step[1])) {
            contact->ring = uint16_t(step[1]);
            return true;
        }
    }
    clearContact(contact);
    // The clear has just zeroed ring; it is put back so the next search starts with the same
    // player.
    contact->ring = uint16_t(r);
    return false;
}

// Solves the contact's plane for y. With q = (0, 10, 0), n = (0.6, 0.8, 0) and p->x = 4 the height
// is 10 - 2.4 / 0.8 = 7. The length of the normal cancels out, but n.y must not be 0.
float RoadPlaneHeight(const RoadContact* c, const VECTOR3* p) {
    const VECTOR3& q = c->planePoint;
    const VECTOR3& n = c->normal;
    return q.y - ((p->z - q.z) * n.z + (p->x - q.x) * n.x) / n.y;
}

// point->y matters on the way in, as it picks among stacked faces; it is replaced on success and
// kept on failure.
bool RoadMesh::GroundHeight(RoadContact* contact, VECTOR3* point) {
    if (!FindFace(point, contact)) return false;
    point->y = RoadPlaneHeight(contact, point);
    return true;
}

// The height is negative below the plane. A 0 can also mean that no road was found, which only the
// result tells apart.
bool RoadMesh::HeightAbove(RoadContact* contact, const VECTOR3* point, float* height) {
    if (!FindFace(point, contact)) {
        *height = 0.0f;
        return false;
    }
    *height = point->y - RoadPlaneHeight(contact, point);
    return true;
}

bool RoadMesh::SampleGroundFlipped(VECTOR3* position, const RoadFace** face, VECTOR3* normal) {
    RoadContact contact;
    RoadContact::Clear(&contact);
    // The search runs with z negated, so the point is flipped here and back at the end on both
    // paths, and the normal's z is flipped for the caller. The fresh contact brings no cached face
    // or layer to narrow the search.
    position->z = -position->z;
    const bool found = FindFace(position, &contact);
    if (found) {
        position->y = RoadPlaneHeight(&contact, position);
        *face = contact.face;
        Vec3::Set(normal, contact.normal.x, contact.normal.y, -contact.normal.z);
    } else {
        *face = nullptr;
        Vec3::Set(normal, 0.0f, 1.0f, 0.0f);
    }
    position->z = -position->z;
    return found;
}

// Height and layer play no part: a face of the cell far above or below the point counts too.
bool RoadMesh::ContainsPoint(const RoadMesh* mesh, const VECTOR3* point) {
    const RoadCell* cell = GetCell(mesh, point);
    if (!cell) return false;
    const uint16_t* list = cell->list.get();
    for (uint16_t k = 0; k < cell->count; ++k) {
        if (RoadQuadContains(GetFace(mesh, list[k])->corner, point)) return true;
    }
    return false;
}

// out is rewritten for each face tried, so after a false result it may hold a point that failed.
bool RoadMesh::FindSafePoint(const RoadMesh* mesh, VECTOR3* out) {
    if (!mesh || !mesh->valid) return false;
    static const float kRadii[5] = {0.5f, 1.0f, 2.0f, 3.0f, 4.0f};
    static const float kDirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    const uint32_t faces = mesh->faceBlock->count;
    for (uint32_t f = 0; f < faces; ++f) {
        const RoadFace* face = GetFace(mesh, int(f));
        const VECTOR3& c0 = face->corner[0];
        const VECTOR3& c2 = face->corner[2];
        Vec3::Set(out, c0.x + (c0.x - c2.x) / 2.0f, c0.y + (c0.y - c2.y) / 2.0f, c0.z + (c0.z - c2.z) / 2.0f);
        bool ok = true;
        // Eight directions at five radii make 40 probes, and all must find road. FindFace searches
        // the track's meshes, not just this one. Diagonal steps are longer: at r = 4 they reach
        // about 5.66.
        for (float r : kRadii) {
            RoadContact contact;
            // Shared by the eight probes of one radius, so a probe on the same face as the last
            // can be answered from the contact.
            RoadContact::Clear(&contact);
            for (const auto& d : kDirs) {
                VECTOR3 probe = {out->x + d[0] * r, out->y, out->z + d[1] * r};
                if (!FindFace(&probe, &contact)) {
                    ok = false;
                    break;
                }
            }
            if (!ok) break;
        }
        if (ok) return true;
    }
    return false;
}

// A plain average of the face's four values, wherever on it the point lies: 200, 100, 100 and 200
// give 150. Without a face the answer is 128.
float GetRoadBrightness(const RoadContact* contact) {
    if (!contact || !contact->face) return 128.0f;
    const uint8_t* b = contact->face->brightness;
    return float(b[0] + b[1] + b[2] + b[3]) * 0.25f;
}
