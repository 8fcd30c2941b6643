/*
 * Turns poses into world and skinning matrices, and mirrors poses, stretches bones and builds bone
 * masks. A pose entry becomes a local matrix, is multiplied by its parent's world matrix, and is
 * then combined with the inverse bind matrix and transposed for skinning. The passes over the
 * hierarchy run in ascending bone order and count on a parent having a lower index than its
 * children, so that its matrix is ready in the output array. StretchBone changes the skeleton
 * record and a caller's compensation array, which reach the matrices through the pose that
 * GetDefaultPose writes.
 */
#include "cmn/zolt/anim/Skeleton.h"

#include <cstring>

#include "platform/d3d8/d3dx8.h"

namespace ZOLTAnim {

using ZOLT::Matrix4;

// ---- Bone masks

void BoneMask::SetAll() { memset(mWords, 0xFF, sizeof mWords); }
void BoneMask::ClearAll() { memset(mWords, 0, sizeof mWords); }
void BoneMask::Copy(const BoneMask* other) { memcpy(mWords, other->mWords, sizeof mWords); }
void BoneMask::Set(int bone) {
    // The upper bits of the index pick the word and the low five the bit: bone 70 is bit 6 of word
    // 2. An index outside the mask is ignored.
    if (bone >= 0 && bone < kMaxMaskBones) mWords[bone >> 5] |= 1u << (bone & 31);
}
void BoneMask::Clear(int bone) {
    if (bone >= 0 && bone < kMaxMaskBones) mWords[bone >> 5] &= ~(1u << (bone & 31));
}
bool BoneMask::Test(int bone) const {
    return bone >= 0 && bone < kMaxMaskBones && (mWords[bone >> 5] >> (bone & 31)) & 1u;
}
void BoneMask::And(const BoneMask* other) { And(this, other, this); }
void BoneMask::Or(const BoneMask* other) { Or(this, other, this); }
void BoneMask::Xor(const BoneMask* other) { Xor(this, other, this); }
// Each word is read before it is written, so out may be a or b; the one-argument forms rely on
// that.
void BoneMask::And(const BoneMask* a, const BoneMask* b, BoneMask* out) {
    for (int i = 0; i < 8; ++i) out->mWords[i] = a->mWords[i] & b->mWords[i];
}
void BoneMask::Or(const BoneMask* a, const BoneMask* b, BoneMask* out) {
    for (int i = 0; i < 8; ++i) out->mWords[i] = a->mWords[i] | b->mWords[i];
}
void BoneMask::Xor(const BoneMask* a, const BoneMask* b, BoneMask* out) {
    for (int i = 0; i < 8; ++i) out->mWords[i] = a->mWords[i] ^ b->mWords[i];
}
// The bytes are taken in memory order. On a little-endian machine bone 70 is therefore bit 6 of
// byte 8.
void BoneMask::FromBytes(const uint8_t bytes[32]) { memcpy(mWords, bytes, sizeof mWords); }
// Compares all 256 bits, including those past the skeleton's bone count, so a SetAll mask differs
// from one with just the existing bones set.
bool BoneMask::Equals(const BoneMask* other) const { return memcmp(mWords, other->mWords, sizeof mWords) == 0; }

// ---- Matrices

namespace {

// Works on copies, so out may be a or b, which several callers below need. Vectors are rows: a
// takes effect first, then b.
void Multiply(const Matrix4* a, const Matrix4* b, Matrix4* out) {
    D3DXMATRIX x, y, r;
    memcpy(&x, a->m, 64);
    memcpy(&y, b->m, 64);
    D3DXMatrixMultiply(&r, &x, &y);
    memcpy(out->m, &r, 64);
}

void Transpose(const Matrix4* a, Matrix4* out) {
    D3DXMATRIX x, r;
    memcpy(&x, a->m, 64);
    D3DXMatrixTranspose(&r, &x);
    memcpy(out->m, &r, 64);
}

// Skinning matrix: (inverse bind x world), transposed for the constants.
void Skin(const Matrix4* inverseBind, const Matrix4* world, Matrix4* out) {
    // The full product exists before out is written, which lets world and out be the same element.
    Matrix4 product;
    Multiply(inverseBind, world, &product);
    Transpose(&product, out);
}

}  // namespace

// Rows 0 to 2 are the rotated axes, each times its own scale, and row 3 is the translation. The
// quaternion must be of unit length, as nothing normalises it here. A quarter turn about z (z = w
// = 0.7071) gives m[0] = 0 and m[1] = 1, so x turns into y.
void PoseEntryToMatrix(const float* e, Matrix4* out, bool applyStretch) {
    const float x = e[4], y = e[5], z = e[6], w = e[7];
    const float sx = e[0], sy = e[1], sz = e[2];
    float* m = out->m;
    m[0] = sx * (1.0f - 2.0f * (y * y + z * z));
    m[1] = sx * (2.0f * (x * y + w * z));
    m[2] = sx * (2.0f * (x * z - w * y));
    m[3] = 0.0f;
    m[4] = sy * (2.0f * (x * y - w * z));
    m[5] = sy * (1.0f - 2.0f * (x * x + z * z));
    m[6] = sy * (2.0f * (y * z + w * x));
    m[7] = 0.0f;
    m[8] = sz * (2.0f * (x * z + w * y));
    m[9] = sz * (2.0f * (y * z - w * x));
    m[10] = sz * (1.0f - 2.0f * (x * x + y * y));
    m[11] = 0.0f;
    m[12] = e[8];
    m[13] = e[9];
    m[14] = e[10];
    m[15] = 1.0f;
    // Scales the output x column, not a row, because that column meets the parent's x axis in the
    // multiply. Under a parent with x scale 2, a stretch of 0.5 cancels the doubling. m[12] is
    // left alone, so the child still moves out with the longer parent.
    if (applyStretch) {
        m[0] *= e[3];
        m[4] *= e[3];
        m[8] *= e[3];
    }
}

// ---- Skeleton

bool Skeleton::IsValid() const {
    if (mBoneCount < 0 || mBoneCount > kMaxMaskBones) return false;
    for (int i = 0; i < mBoneCount; ++i) {
        const int p = mBones[i].mParent;
        // With each parent below its bone, the index falls on every step up, so a parent chain
        // can't loop.
        if (p < -1 || p >= i) return false;
        if (mBones[i].mMirror < 0 || mBones[i].mMirror >= mBoneCount) return false;
    }
    return true;
}

void Skeleton::GetBoneDefaultPose(int bone, float* e) const {
    const Bone& b = mBones[bone];
    memcpy(e + kPoseScale, b.mScale, 12);
    e[kPoseStretch] = 1.0f;
    memcpy(e + kPoseRotation, b.mRotation, 16);
    memcpy(e + kPoseTranslation, b.mTranslation, 12);
    e[kPoseOne] = 1.0f;
}

void Skeleton::GetDefaultPose(float* pose, const BoneMask* mask) const {
    const float* stretch = mStretch.get();
    for (int i = 0; i < Count(); ++i) {
        if (!InMask(mask, i)) continue;
        float* e = pose + kPoseFloats * i;
        GetBoneDefaultPose(i, e);
        // Replaces the 1.0 from GetBoneDefaultPose with the compensation that StretchBone built
        // up, if there is any.
        e[kPoseStretch] = stretch ? stretch[i] : 1.0f;
    }
}

void Skeleton::GetDefaultTranslations(float (*out)[3]) const {
    for (int i = 0; i < Count(); ++i) memcpy(out[i], mBones[i].mTranslation, 12);
}

void Skeleton::PoseToLocalMatrices(const float* pose, Matrix4* local, const BoneMask* mask) const {
    for (int i = 0; i < Count(); ++i)
        if (InMask(mask, i)) PoseEntryToMatrix(pose + kPoseFloats * i, &local[i], true);
}

// local and world may be the same array: bone i still has its local matrix when its turn comes,
// and its parent is finished. With a mask, the world matrix of a parent outside it must already be
// in place.
void Skeleton::ComputeWorldMatrices(const Matrix4* local, Matrix4* world, const BoneMask* mask) const {
    for (int i = 0; i < Count(); ++i) {
        if (!InMask(mask, i)) continue;
        const int p = ParentOf(i);
        if (p < 0) {
            if (&world[i] != &local[i]) world[i].Copy(&local[i]);
        } else {
            Multiply(&local[i], &world[p], &world[i]);
        }
    }
}

// Goes straight from pose to world without an array of locals. As in ComputeWorldMatrices, parents
// outside the mask are read from world and not computed.
void Skeleton::PoseToWorldMatrices(const float* pose, Matrix4* world, const BoneMask* mask) const {
    for (int i = 0; i < Count(); ++i) {
        if (!InMask(mask, i)) continue;
        const int p = ParentOf(i);
        if (p < 0) {
            PoseEntryToMatrix(pose + kPoseFloats * i, &world[i], true);
        } else {
            Matrix4 local;
            PoseEntryToMatrix(pose + kPoseFloats * i, &local, true);
            Multiply(&local, &world[p], &world[i]);
        }
    }
}

void Skeleton::PoseToSkinningMatrices(const float* pose, Matrix4* skinning, const BoneMask* mask) const {
    // Every bone's model-space matrix first: masked bones may hang below
    // bones outside the mask.
    PoseToWorldMatrices(pose, skinning, nullptr);
    // Needs its own loop, since Skin replaces a world matrix that the bone's children would still
    // need. Bones outside the mask are left holding plain world matrices.
    for (int i = 0; i < Count(); ++i)
        if (InMask(mask, i)) Skin(&mBones[i].mInverseBind, &skinning[i], &skinning[i]);
}

void Skeleton::WorldToSkinningMatrices(const Matrix4* world, Matrix4* skinning, const BoneMask* mask) const {
    for (int i = 0; i < Count(); ++i)
        if (InMask(mask, i)) Skin(&mBones[i].mInverseBind, &world[i], &skinning[i]);
}

namespace {

// Reflects in the plane z = 0: the z translation and the quaternion's x and y change sign. Scale,
// stretch and the last float of the target are not touched. from and to may be the same entry.
void MirrorRotationTranslation(const float* from, float* to) {
    to[4] = -from[4];
    to[5] = -from[5];
    to[6] = from[6];
    to[7] = from[7];
    to[8] = from[8];
    to[9] = from[9];
    to[10] = -from[10];
}

// Half a turn about the y axis, applied after the existing rotation: identity (0, 0, 0, 1) becomes
// (0, 1, 0, 0). The old values are read first because the components trade places.
void TurnRoot(float* e) {
    const float x = e[4], y = e[5], z = e[6], w = e[7];
    e[4] = z;
    e[5] = w;
    e[6] = -x;
    e[7] = -y;
    e[8] = -e[8];
    e[10] = -e[10];
}

}  // namespace

void Skeleton::MirrorPose(const float* source, float* target, bool keepFacing, const BoneMask* mask) const {
    for (int i = 0; i < Count(); ++i) {
        if (!InMask(mask, i)) continue;
        const int m = MirrorOf(i);
        if (m < 0) continue;
        const float* s = source + kPoseFloats * i;
        if (source != target) {
            float* t = target + kPoseFloats * m;
            // Only the scale is copied along; the target's stretch and last float keep what they
            // held, so the target must be a filled-in pose.
            memcpy(t, s, 12);
            MirrorRotationTranslation(s, t);
        } else if (m > i) {
            // In place, a pair is swapped once, on the visit to its lower index: for bones 4 and 7
            // the work is done at 4 and nothing happens at 7. The copy is needed because a is
            // overwritten before b is filled.
            float* a = target + kPoseFloats * i;
            float* b = target + kPoseFloats * m;
            float keep[12];
            memcpy(keep, a, sizeof keep);
            MirrorRotationTranslation(b, a);
            MirrorRotationTranslation(keep, b);
        } else if (m == i) {
            float* a = target + kPoseFloats * i;
            MirrorRotationTranslation(a, a);
        }
    }
    // Turns bone 0 whatever the mask holds. A root at (1, 2, 3) is mirrored to (1, 2, -3) and then
    // turned to (-1, 2, 3).
    if (!keepFacing && Count() > 0) TurnRoot(target);
}

void Skeleton::MirrorPoseRange(const float* source, float* target, bool keepFacing, int first, int last) const {
    BoneMask mask;
    mask.ClearAll();
    for (int i = first < 0 ? 0 : first; i <= last && i < kMaxMaskBones; ++i) mask.Set(i);
    MirrorPose(source, target, keepFacing, &mask);
}

// Parents below first are not computed, so their world matrices must already be in the array.
void Skeleton::PoseToWorldMatricesRange(const float* pose, Matrix4* world, int first, int last) const {
    if (first < 0) first = 0;
    for (int i = first; i <= last && i < Count(); ++i) {
        const int p = ParentOf(i);
        if (p < 0) {
            PoseEntryToMatrix(pose + kPoseFloats * i, &world[i], false);
        } else {
            Matrix4 local;
            PoseEntryToMatrix(pose + kPoseFloats * i, &local, false);
            Multiply(&local, &world[p], &world[i]);
        }
    }
}

void Skeleton::TranslationWorldMatricesRange(const float* pose, Matrix4* world, int first, int last) const {
    if (first < 0) first = 0;
    for (int i = first; i <= last && i < Count(); ++i) {
        const float* e = pose + kPoseFloats * i;
        Matrix4 local;
        local.SetTranslation(e[8], e[9], e[10]);
        const int p = ParentOf(i);
        if (p < 0)
            world[i].Copy(&local);
        else
            Multiply(&local, &world[p], &world[i]);
    }
}

void Skeleton::PoseToSkinningMatricesRange(const float* pose, Matrix4* skinning, int first, int last) const {
    if (first < 0) first = 0;
    // Parents below first must be world matrices here too. The output of an earlier call can't
    // serve, as it has been turned into skinning matrices.
    PoseToWorldMatricesRange(pose, skinning, first, last);
    for (int i = first; i <= last && i < Count(); ++i) Skin(&mBones[i].mInverseBind, &skinning[i], &skinning[i]);
}

void Skeleton::ComputeBoneWorldMatrix(int bone, const float* pose, Matrix4* out) const {
    if (bone < 0 || bone >= Count()) {
        out->SetIdentity();
        return;
    }
    int chain[kMaxMaskBones + 1];
    int depth = 0;
    // Collects the bone and its ancestors, then the loop below multiplies from the root down. For
    // bone 7 under 3 under 0 the chain is 7, 3, 0, and out starts as bone 0's matrix.
    for (int b = bone; b >= 0 && depth <= kMaxMaskBones; b = ParentOf(b)) chain[depth++] = b;
    PoseEntryToMatrix(pose + kPoseFloats * chain[depth - 1], out, false);
    for (int k = depth - 2; k >= 0; --k) {
        Matrix4 local;
        PoseEntryToMatrix(pose + kPoseFloats * chain[k], &local, false);
        Multiply(&local, out, out);
    }
}

// Positions are relative to the parent. Skinning waits for a second loop because children read
// their parent's unskinned matrix.
void Skeleton::BuildSkinningFromPositions(const float (*positions)[3], Matrix4* skinning) const {
    for (int i = 0; i < Count(); ++i) {
        Matrix4 local;
        local.SetTranslation(positions[i][0], positions[i][1], positions[i][2]);
        const int p = ParentOf(i);
        if (p < 0)
            skinning[i].Copy(&local);
        else
            Multiply(&local, &skinning[p], &skinning[i]);
    }
    for (int i = 0; i < Count(); ++i) Skin(&mBones[i].mInverseBind, &skinning[i], &skinning[i]);
}

void Skeleton::PostMultiplyBindMatrix(int bone, const Matrix4* m) {
    if (bone < 0 || bone >= Count()) return;
    // Changes the skeleton record itself, so every later skinning pass sees it. m acts after the
    // inverse bind matrix and before the world matrix.
    Multiply(&mBones[bone].mInverseBind, m, &mBones[bone].mInverseBind);
}

void Skeleton::GetBoneScalesX(float* out) const {
    for (int i = 0; i < Count(); ++i) out[i] = mBones[i].mScale[0];
}

void Skeleton::SetBoneScalesX(const float* in) {
    for (int i = 0; i < Count(); ++i) mBones[i].mScale[0] = in[i];
    // The compensation belonged to the old scales, so it is dropped, and default poses go back to
    // a stretch of 1.
    mStretch = nullptr;
}

void Skeleton::StretchBone(int bone, float factor, float* compensation) {
    if (bone < 0 || bone >= Count() || !compensation) return;
    // An array not yet in use starts at all ones, while the current one goes on accumulating: two
    // calls with factor 2 leave the children at 0.25. Only the pointer is kept, so the array must
    // hold Count() floats and outlive its use here.
    if (mStretch.get() != compensation) {
        for (int i = 0; i < Count(); ++i) compensation[i] = 1.0f;
        mStretch = compensation;
    }
    mBones[bone].mScale[0] *= factor;
    // Only direct children are corrected, as bones further down inherit the corrected matrix.
    // factor must not be zero.
    for (int i = bone + 1; i < Count(); ++i)
        if (ParentOf(i) == bone) compensation[i] *= 1.0f / factor;
}

void Skeleton::BuildChainMask(int bone, bool withDescendants, BoneMask* out, int lowest) const {
    out->ClearAll();
    if (bone < 0 || bone >= Count()) return;
    out->Set(bone);
    // Parent indices only fall, so the climb can end at the first one below lowest. That limit
    // doesn't apply to the descendants added further down.
    for (int b = ParentOf(bone); b >= 0 && b >= lowest; b = ParentOf(b)) out->Set(b);
    if (!withDescendants) return;
    for (int i = bone + 1; i < Count(); ++i) {
        for (int b = ParentOf(i); b >= 0; b = ParentOf(b)) {
            if (b == bone) {
                out->Set(i);
                break;
            }
        }
    }
}

void Skeleton::MirrorMask(const BoneMask* source, BoneMask* target) const {
    // Built apart from target, so source and target may be the same mask.
    BoneMask result;
    result.ClearAll();
    for (int i = 0; i < Count(); ++i)
        if (source->Test(i) && MirrorOf(i) >= 0) result.Set(MirrorOf(i));
    target->Copy(&result);
}

void Skeleton::SymmetricMask(const BoneMask* source, BoneMask* target) const {
    BoneMask mirrored;
    MirrorMask(source, &mirrored);
    BoneMask::Or(source, &mirrored, target);
}

}  // namespace ZOLTAnim
