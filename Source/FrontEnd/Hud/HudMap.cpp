// The HUD's track map (see HudMap.h).
#include "Source/FrontEnd/Hud/HudMap.h"

#include <cmath>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/AI/Entity.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Road/Path.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Driver/feTex.h"
#include "Source/FrontEnd/Hud/HudElement.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Render/GouraudArray.h"
#include "Source/World/Render/SingleDraw.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Level/LevelManager.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"

// The closing null row ends the table, since its users are given no count.
const GFlagEntry gHudMapStyleFlags[] = {
    {"HMS_TRACKING", 0, HMS_TRACKING},
    {nullptr, 0, 0},
};

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kDarkBlue = 0xFF00009Fu;
constexpr int kStartLineTable = 5;
constexpr float kStartSquare = 16.0f;
constexpr int kBlinkTicks = 30;
constexpr int kRacerListSize = 8;
constexpr uint32_t kTxtOrdinalBase = 282;  // + place: the place's ordinal text

uint32_t Blink(uint32_t first, uint32_t second, int tick) {
    // The second modulo keeps the phase within 0 to 29 for negative ticks too: -1 becomes 29, in
    // the second colour's half. Each colour holds for 15 ticks.
    const int phase = ((tick % kBlinkTicks) + kBlinkTicks) % kBlinkTicks;
    return phase < kBlinkTicks / 2 ? first : second;
}

bool IsInPursuit(const QVVehicle* car) {
    const AI::Pursuit* pursuit = car ? car->GetPursuitState() : nullptr;
    return pursuit && pursuit->IsRunning();
}

// Classes 0 and 1 are the roads worth drawing: the course and its main roads.
bool OnMap(const AI::Path* segment) { return segment && segment->GetDifficulty() <= 1; }

void Identity(float m[16]) {
    // In a 4 by 4 matrix stored flat, the diagonal elements are 0, 5, 10 and 15, the multiples of
    // 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

HudMap::HudMap(GUI* parent) : GWidget(parent) {
    mStyle &= ~GS_TAB;
    mStyle |= GS_DISABLE;
    const int direction = GetGameSetting(kSettingTrackVariant);
    // Read once, at construction: variants 2 and 3 are the mirrored ones. The flag must agree
    // between MapRoad and HeadingOf, or the map would turn the wrong way for its picture.
    mMirror = direction == 2 || direction == 3;
}

HudMap::~HudMap() {
    delete mOutline;
    mOutline = nullptr;
}

int HudMap::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFlags("HudMap.mHMStyle", mHMStyle, gHudMapStyleFlags, 0);
        store->ReadShape("HudMap.mCarShape", mCarShape);
        store->ReadShape("HudMap.mOppShape", mOppShape);
        store->ReadShape("HudMap.mPerpShape", mPerpShape);
        store->ReadShape("HudMap.mCopShape", mCopShape);
        store->ReadColor("HudMap.mBackground", mBackground, GColor(0));
        store->ReadColor("HudMap.mSpline", mSpline, GColor(0));
        // The current zoom is its own fallback, so a layout that gives none keeps the value
        // already set.
        store->ReadFloat("HudMap.mZoom", mZoom, mZoom);
    }
    return GWidget::ReadProperties(store);
}

int HudMap::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("HudMap.mHMStyle", mHMStyle, gHudMapStyleFlags, 0);
        store->WriteShape("HudMap.mCarShape", mCarShape);
        store->WriteShape("HudMap.mOppShape", mOppShape);
        store->WriteShape("HudMap.mPerpShape", mPerpShape);
        store->WriteShape("HudMap.mCopShape", mCopShape);
        store->WriteColor("HudMap.mBackground", mBackground, GColor(0));
        store->WriteColor("HudMap.mSpline", mSpline, GColor(0));
        store->WriteFloat("HudMap.mZoom", mZoom, 2, 3.0f);
    }
    return GWidget::WriteProperties(store);
}

// ---------------------------------------------------------------- coordinates

void HudMap::MapRoad(float x, float z, float* X, float* Y) const {
    // A half size is zero when no outline was built or the course has no extent along an axis. The
    // raw coordinates are passed on then, which avoids dividing by zero.
    if (mHalfWidth == 0.0f || mHalfHeight == 0.0f) {
        *X = x;
        *Y = z;
        return;
    }
    // Brings the course's extent to -1 to 1 on each axis, each by its own half size. With centre
    // 100 and half width 200, x = 300 gives -1, or 1 when mirrored.
    const float mx = (mCentreX - x) / mHalfWidth;
    *X = mMirror ? -mx : mx;
    *Y = (z - mCentreZ) / mHalfHeight;
}

float HudMap::FilteredHeading() const {
    // A weighted mean of the last four samples, oldest first, with weights 1, 2, 2, 1. A lone
    // newest sample of 0.06 after three zeros moves the result by just 0.01, which softens the
    // turn.
    return (mHeading[0] + 2.0f * mHeading[1] + 2.0f * mHeading[2] + mHeading[3]) / 6.0f;
}

// Brings the map's heading towards h by at most kHeadingRate a second. The filtered heading
// decides the direction, but the step is added to the newest raw sample, and the window then
// shifts by one. Without smoothing all four samples jump to h at once.
void HudMap::StepHeading(float h, float seconds, bool smooth) {
    auto setAll = [&] {
        for (float& sample : mHeading) sample = h;
    };
    if (!smooth) return setAll();
    const float k = FilteredHeading();
    // Crossing half a turn (or any big jump) resets rather than spinning the map.
    if (std::fabs(h - k) > kHeadingReset) return setAll();
    const float step = seconds * kHeadingRate;
    float next;
    if (k < h - step)
        next = mHeading[3] + step;
    else if (k > h + step)
        next = mHeading[3] - step;
    else
        return setAll();
    mHeading[0] = mHeading[1];
    mHeading[1] = mHeading[2];
    mHeading[2] = mHeading[3];
    mHeading[3] = next;
}

float HudMap::HeadingOf(const MATRIX3& orientation, bool mirror) {
    const float fx = orientation.m[2];
    // Elements 2 and 8 serve as the x and z of the car's direction. Mirroring flips the x part,
    // just as MapRoad flips the sign of X.
    const float fz = orientation.m[8];
    return MATH_atan2(mirror ? -fx : fx, -fz);
}

void HudMap::Track(const QVVehicle* car, float seconds, bool smooth) {
    const NewtonBody* body = car ? car->GetBody() : nullptr;
    if (!(mHMStyle & HMS_TRACKING) || !body) {
        // Without the tracking style, or without a car body, the map neither moves nor turns: the
        // middle of the course sits in the centre.
        mTranslation = {0.0f, 0.0f, 0.0f};
        for (float& sample : mHeading) sample = 0.0f;
        return;
    }
    float x, y;
    MapWorld(body->position, &x, &y);
    // The negated car position moves the car to the map's origin, around which GetMapMatrix then
    // turns and zooms.
    mTranslation = {-x, -y, 0.0f};
    StepHeading(HeadingOf(body->orientation, mMirror), seconds, smooth);
}

// Combines translation, rotation and zoom in that order. Moving the car to the origin has to come
// first: turning before it would swing the map about the middle of the course instead of about the
// car.
void HudMap::GetMapMatrix(MATRIX4* out) const {
    float t[16], r[16], s[16], tr[16];
    Identity(t);
    // The offsets sit in elements 12 to 14, the last row, so points are multiplied as row vectors
    // and the left matrix of a product acts first.
    t[12] = mTranslation.x;
    t[13] = mTranslation.y;
    t[14] = mTranslation.z;
    MATRIX3 rot;
    MATH_makerotz3(&rot, FilteredHeading());
    Identity(r);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[row * 4 + col] = rot.m[row * 3 + col];
    Identity(s);
    s[0] = mZoom;
    s[5] = mZoom;
    MATRIX4 a, b, c;
    std::memcpy(a.m, t, sizeof t);
    std::memcpy(b.m, r, sizeof r);
    MATH_matmul4(&a, &b, &c);
    std::memcpy(tr, c.m, sizeof tr);
    std::memcpy(a.m, tr, sizeof tr);
    std::memcpy(b.m, s, sizeof s);
    MATH_matmul4(&a, &b, out);
}

// ---------------------------------------------------------------- the outline

void HudMap::BuildOutline(const AI::RoadNetwork* network, std::vector<OutlineVertex>* out) {
    out->clear();
    mHalfWidth = mHalfHeight = mCentreX = mCentreZ = 0.0f;
    if (!network) return;
    size_t count = 0;
    for (int i = 0; i < network->GetSegmentCount(); ++i) {
        const AI::Path* segment = network->GetSegment(i);
        // Each pair of neighbouring points gives one quad of two triangles, hence six vertices: a
        // segment of 5 points has 4 quads and 24 vertices. The filter must match the one in the
        // second loop for the reserve to fit.
        if (OnMap(segment) && segment->GetPointCount() >= 2) count += 6 * size_t(segment->GetPointCount() - 1);
    }
    if (count == 0) return;
    out->reserve(count);
    float minX = 0.0f, maxX = 0.0f, minZ = 0.0f, maxZ = 0.0f;
    bool first = true;
    const uint32_t colour = mSpline;
    for (int i = 0; i < network->GetSegmentCount(); ++i) {
        const AI::Path* segment = network->GetSegment(i);
        if (!OnMap(segment) || segment->GetPointCount() < 2) continue;
        for (int p = 0; p + 1 < segment->GetPointCount(); ++p) {
            const AI::RoadFrame a = segment->GetFrame(p);
            const AI::RoadFrame b = segment->GetFrame(p + 1);
            // The edges are offsets from the road's centre point, so adding them gives the two
            // borders.
            auto at = [](const VECTOR3& p0, const VECTOR3& e) { return OutlineVertex{p0.x + e.x, p0.y + e.y, p0.z + e.z, 0}; };
            const OutlineVertex al = at(a.position, a.edgeA), ar = at(a.position, a.edgeB);
            const OutlineVertex bl = at(b.position, b.edgeA), br = at(b.position, b.edgeB);
            for (const OutlineVertex& v : {al, ar, br, al, br, bl}) out->push_back({v.x, v.y, v.z, colour});
            const VECTOR3& q = a.position;
            // The first point seeds the extents; starting from zero would stretch them to the
            // world's origin. Centre points alone are measured, so the road's borders can reach a
            // little past -1 to 1.
            if (first) {
                minX = maxX = q.x;
                minZ = maxZ = q.z;
                first = false;
            } else {
                minX = std::fmin(minX, q.x);
                maxX = std::fmax(maxX, q.x);
                minZ = std::fmin(minZ, q.z);
                maxZ = std::fmax(maxZ, q.z);
            }
        }
    }
    mHalfWidth = std::fabs(maxX - minX) / 2.0f;
    mHalfHeight = std::fabs(maxZ - minZ) / 2.0f;
    mCentreX = (minX + maxX) / 2.0f;
    mCentreZ = (minZ + maxZ) / 2.0f;
    // The extents are known only after all the roads have been walked, so the vertices are stored
    // in world coordinates first and converted here.
    for (OutlineVertex& v : *out) {
        float X, Y;
        MapRoad(v.x, v.z, &X, &Y);
        v = {X, Y, -1.0f, v.colour};
    }
}

GResult HudMap::OnBegin() {
    const GResult result = GWidget::OnBegin();
    // An outline that still exists is kept; OnEnd deletes it, so the next begin builds one for the
    // course then loaded.
    if (mOutline) return result;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    std::vector<OutlineVertex> vertices;
    BuildOutline(ai ? ai->GetRoadNetwork(0) : nullptr, &vertices);
    // Without an outline the widget still draws its background and frame, but Draw stops there,
    // and the map does not track the car.
    if (vertices.empty()) return result;
    // The widget owns the array: OnEnd or the destructor deletes it.
    mOutline = new ("HudMap::GouraudArray", CLASS_UI) GouraudArray(int(vertices.size()), CLASS_UI, ZOLT::PT_TRIANGLELIST);
    if (!mOutline) return result;
    mOutlineCount = int32_t(vertices.size());
    ZOLT::GeoPrimState state;
    state.SetPrimitiveType(ZOLT::PT_TRIANGLELIST);
    state.SetShading(ZOLT::S_GOURAUD);
    state.SetTextureEnable(0);
    state.SetTransparencyMethod(ZOLT::TM_ALPHA);
    state.SetAlphaBlendMode(1);
    // Depth is ignored, so what lies on top is settled by the drawing order alone.
    state.SetDepthTestMethod(ZOLT::CMP_ALWAYS);
    state.SetAlphaTestEnable(0);
    mOutline->SetState(state);
    for (int i = 0; i < mOutlineCount; ++i) {
        const OutlineVertex& v = vertices[size_t(i)];
        mOutline->SetVertex(i, VECTOR3{v.x, v.y, v.z}, v.colour);
    }
    ZOLT::Matrix4 identity;
    // A placeholder until the first Draw, which sets the current map matrix before drawing.
    identity.SetIdentity();
    mOutline->SetMatrix(identity);
    return result;
}

void HudMap::OnEnd() {
    delete mOutline;
    mOutline = nullptr;
    mOutlineCount = 0;
    mState &= ~GUISTATE_BEGUN;
}

void HudMap::LayoutChildren(GDisplayDriver* driver) {
    GWidget::LayoutChildren(driver);
    if (mFirstLayout) {
        mFirstLayout = false;
        if (mOutline) {
            CarManager* cars = GetCarManager();
            // Places the map on the car without smoothing, so it does not start by turning in from
            // heading zero.
            Track(cars ? cars->GetCar(0) : nullptr, 0.0f, false);
        }
    }
}

// ---------------------------------------------------------------- idle

bool HudMap::WantVisible() {
    const VQCameraDirector* first = gCameraDirectors[0];
    // A missing first director counts as driving. The second player's view is asked only with two
    // human players, and then one driving view is enough to keep the shared map up.
    bool driving = !first || first->InDrivingView();
    if (!driving && GetGameSetting(kSettingHumanPlayers) == 2 && gCameraDirectors[1])
        driving = gCameraDirectors[1]->InDrivingView();
    return driving && GetGameSetting(kSettingHudMap) != 0;
}

void HudMap::OnIdle(uint32_t elapsedTicks) {
    if (WantVisible()) {
        Show(1);
        if (mOutline) {
            CarManager* cars = GetCarManager();
            // At least one tick is counted, so the heading still moves when no time seems to have
            // passed.
            const float seconds = GUI_TicksToSeconds(int32_t(elapsedTicks > 1 ? elapsedTicks : 1));
            // On the first idle call after being hidden, mWasVisible is still false, so the
            // heading snaps to the car instead of turning from where it was left.
            Track(cars ? cars->GetCar(0) : nullptr, seconds, mWasVisible);
        }
        mWasVisible = true;
    } else {
        Show(0);
        mWasVisible = false;
    }
    if (mHMStyle & HMS_TRACKING) showRacerAhead();
    GWidget::OnIdle(elapsedTicks);
}

int HudMap::FindRacerAhead(const Race& race, int racer) {
    const int place = race.GetRacerPlace(racer);
    // The leader has nobody ahead, and a place below 1 is no place at all.
    if (place <= 1) return -1;
    AI::Entity::List* list = AI::GetEntityList();
    GameRules* rules = GetGameRules();
    if (!list || !rules) return -1;
    int examined = 0;
    AI::Entity::List::Iterator it(list);
    for (AI::Entity* e = it.First(); e && examined < kRacerListSize; e = it.Next()) {
        const AI::Car* aiCar = e->AsCarConst();
        const QVVehicle* car = aiCar ? aiCar->GetVehicle() : nullptr;
        if (!e->AsRaceCar() || !car) continue;
        // Counts just race cars that have a vehicle, so traffic and police in the list do not use
        // up the limit of eight.
        ++examined;
        const int slot = car->mSlot;
        if (slot == racer || race.GetRacerPlace(slot) != place - 1) continue;
        const RaceEntry* entry = rules->GetRaceEntry(slot);
        // An entry without a name cannot be shown, so the search goes on past it.
        if (entry && entry->mName[0]) return slot;
    }
    return -1;
}

void HudMap::showRacerAhead() {
    GUI* text = FindChild("<TEXT>");
    if (!text) return;
    // Hidden first, so each early return below leaves the line off; it comes back only once all
    // the conditions hold.
    text->Show(0);
    CarManager* cars = GetCarManager();
    const QVVehicle* car = cars ? cars->GetCar(0) : nullptr;
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    const Race* race = races ? races->GetRace() : nullptr;
    if (!car || !IsInPursuit(car) || !race || hudstate::CountRemainingPlayers(race) <= 1) return;
    const int racer = car->mSlot;
    if (!race->CanRacerContinue(racer)) return;
    const int ahead = FindRacerAhead(*race, racer);
    GameRules* rules = GetGameRules();
    const RaceEntry* entry = (ahead >= 0 && rules) ? rules->GetRaceEntry(ahead) : nullptr;
    if (!entry) return;
    // mUserData remembers the slot the line was made for, so the text is not rebuilt on every idle
    // call. The empty check covers the first time, when the stored value might match by chance.
    if (text->GetText().GetLength() == 0 || text->mUserData != uint32_t(ahead)) {
        text->mUserData = uint32_t(ahead);
        // The ordinal texts follow one another: 1st, 2nd, ... 8th.
        GUIStr line(uint32_t(kTxtOrdinalBase + race->GetRacerPlace(ahead)));
        line += ": ";
        line += entry->mName;
        text->SetText(line);
    }
    text->Show(1);
}

// ---------------------------------------------------------------- drawing

uint32_t HudMap::MarkerColour(const QVVehicle* car, int tick) {
    AI::Entity* controller = car ? AI::EntityOf(car->mController) : nullptr;
    if (!controller) return kWhite;
    if (controller->GetType() == AI::kEntityPerp) {
        if (IsInPursuit(car)) return kRed;
        const AI::Car* aiCar = controller->AsCarConst();
        if (aiCar && !aiCar->IsStoppedOrInactive()) return kGreen;
        return Blink(kRed, 0, tick);
    }
    if (controller->AsCopCar()) return IsInPursuit(car) ? Blink(kBlue, kRed, tick) : kDarkBlue;
    // The rendered cars carry no map colour of their own.
    return kWhite;
}

void HudMap::drawMarker(const QVVehicle* car, const GShape& shape, int tick) {
    const NewtonBody* body = car ? car->GetBody() : nullptr;
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    const int width = mScreenRect.width;
    // Width and zoom are divisors below, so zero in either means no marker.
    if (!body || !driver || !shape.GetHandle() || width == 0 || mZoom == 0.0f) return;
    feUV uv[2];
    auto* texture = reinterpret_cast<ZOLT::TAR*>(driver->Escape(FEESC_IMAGETEXTURE, uintptr_t(shape.GetHandle()), uv));
    if (!texture) return;
    SingleDraw_SetTexture(texture);
    float X, Y;
    MapWorld(body->position, &X, &Y);
    // Dividing by the zoom cancels the zoom in the map matrix, so markers keep their size on
    // screen. A shape 16 wide on a map 128 wide at zoom 3 gives 8 / 384, about 0.021.
    const float u = float(shape.GetWidth()) * 0.5f / (mZoom * float(width));
    // Angles are in turns. The corners lie on a circle around the car, so an eighth of a turn
    // squares the quad to the axes, and the negated heading takes out the turn of the map matrix.
    const float a = -FilteredHeading() - 0.125f;
    float s, c;
    MATH_sincos(a, &s, &c);
    const uint32_t colour = MarkerColour(car, tick);
    const SingleDrawVertex v0{X - u * s, Y + u * c, -1.0f, colour, uv[0].u, uv[0].v};
    const SingleDrawVertex v1{X + u * c, Y + u * s, -1.0f, colour, uv[0].u, uv[1].v};
    const SingleDrawVertex v2{X + u * s, Y - u * c, -1.0f, colour, uv[1].u, uv[1].v};
    const SingleDrawVertex v3{X - u * c, Y - u * s, -1.0f, colour, uv[1].u, uv[0].v};
    SingleDraw_Quad(v0, v1, v2, v3);
}

void HudMap::drawStartLines() {
    LevelManager* levels = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    if (!levels || mZoom == 0.0f) return;
    SingleDraw_SetTexture(nullptr);
    for (int i = 0; i < levels->GetCount(kStartLineTable); ++i) {
        const LevelObjectRecord* record = levels->GetLevelObject(kStartLineTable, i);
        if (!record) continue;
        const QUATERNION q{record->rotation[0], record->rotation[1], record->rotation[2], record->rotation[3]};
        MATRIX3 m;
        MATH_quattomatrix3(&q, &m);
        // The records hold z with the opposite sign to the world's, so it is negated before the
        // squares are placed.
        const VECTOR3 at{record->position[0], record->position[1], -record->position[2]};
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 8; ++c) {
                // Columns run from -64 to 64 across the line. The two rows run from 16 to 0 and
                // from 0 to -16, so the record's position is the centre.
                const float x0 = float(c - 4) * kStartSquare, x1 = x0 + kStartSquare;
                const float z0 = kStartSquare - kStartSquare * float(r), z1 = -kStartSquare * float(r);
                const VECTOR3 local[4] = {{x0, 0.0f, z0}, {x1, 0.0f, z0}, {x1, 0.0f, z1}, {x0, 0.0f, z1}};
                VECTOR3 world[4];
                MATH_transformpointsnormals(4, local, &m, &at, world, int32_t(sizeof(VECTOR3)));
                // The parity of column plus row makes neighbours differ: square 0,0 is black,
                // while 1,0 and 0,1 are white.
                const uint32_t colour = ((c + r) & 1) ? kWhite : kBlack;
                SingleDrawVertex v[4];
                for (int k = 0; k < 4; ++k) {
                    float X, Y;
                    MapWorld(world[k], &X, &Y);
                    v[k] = SingleDrawVertex{X, Y, -1.0f, colour, 0.0f, 0.0f};
                }
                SingleDraw_Quad(v[0], v[1], v[2], v[3]);
            }
        }
    }
}

// Paints from the back forward: background, frame, road outline, start lines, then the car
// markers. Everything after the frame is clipped to the widget and shares one map matrix.
void HudMap::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    const GRect rect = driver->GetWidgetRect();
    const GColor background = mBackground;
    // The background's colour with its alpha replaced by kFrameAlpha, so the frame follows
    // whatever colour the layout gives.
    const GColor frame = (uint32_t(mBackground) & 0x00FFFFFFu) | (kFrameAlpha << 24);
    driver->DrawRect(rect, &background, 1);
    driver->DrawRect(rect, &frame, 0);
    if (!mOutline) return;
    // Returns before the matching PopClipRect, since a refused push leaves nothing to pop.
    if (!driver->PushClipRect(rect)) return;
    driver->Escape(FEESC_APPLYCLIP, 0, nullptr);
    ZOLT::Matrix4 m;
    GetMapMatrix(&m);
    mOutline->SetMatrix(m);
    mOutline->Draw();
    // Start lines and markers go through SingleDraw rather than the outline array, so it needs the
    // same matrix for them to land on the roads.
    SingleDraw_SetMatrix(m.m);
    SingleDraw_SetTexture(nullptr);
    drawStartLines();

    const int tick = SimTick;
    CarManager* cars = GetCarManager();
    // The pursuits of cars 0 and 1, fetched once for the cop filter below; either may be null.
    const AI::Pursuit* chases[2] = {nullptr, nullptr};
    for (int p = 0; p < 2; ++p)
        if (QVVehicle* car = cars ? cars->GetCar(p) : nullptr) chases[p] = car->GetPursuitState();
    struct Kind {
        int type;
        const GShape* shape;
    } const kinds[] = {{AI::kEntityNetCar, &mOppShape}, {AI::kEntityRacer, &mOppShape}, {AI::kEntityCop, &mCopShape},
                       {AI::kEntityPerp, &mPerpShape},  {AI::kEntityPlayer, &mCarShape}, {AI::kEntityPlayerCop, &mCopShape}};
    if (AI::Entity::List* list = AI::GetEntityList()) {
        for (const Kind& kind : kinds) {
            AI::Entity::List::Iterator it(list);
            for (AI::Entity* e = it.First(); e; e = it.Next()) {
                if (!e->IsActive() || e->GetType() != kind.type) continue;
                const AI::Car* aiCar = e->AsCarConst();
                const QVVehicle* car = aiCar ? aiCar->GetVehicle() : nullptr;
                if (!car) continue;
                // An AI cop appears only while it belongs to the pursuit of car 0 or car 1; player
                // cops are not filtered.
                if (kind.type == AI::kEntityCop && !((chases[0] && chases[0]->HasCop(e)) || (chases[1] && chases[1]->HasCop(e))))
                    continue;
                drawMarker(car, *kind.shape, tick);
            }
        }
    }
    // SingleDraw keeps its texture and matrix between calls, so both are put back to neutral for
    // whatever draws with it next.
    SingleDraw_SetTexture(nullptr);
    float identity[16];
    Identity(identity);
    SingleDraw_SetMatrix(identity);
    driver->PopClipRect();
}

// ---------------------------------------------------------------- registration

GUI* QRZ_CreateHudMap(void* p) { return new (0, "HudMap") HudMap(static_cast<GUI*>(p)); }

