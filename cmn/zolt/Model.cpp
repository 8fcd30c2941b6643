// Models: the type constructor's checks and draw-list preparation, drawing,
// parts, parameters, texture groups, children and morphs.
#include "cmn/zolt/Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/ETTObject.h"
#include "cmn/zolt/ModelInternal.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/shape.h"

namespace ZOLTInternal {
float gBoundsConstants[16];

void SetBoundsConstants(const float first[4], const float second[4]) {
    float* b = gBoundsConstants;
    b[0] = first[0];
    b[5] = first[1];
    b[10] = first[2];
    b[12] = second[0] - first[0];
    b[13] = second[1] - first[1];
    b[14] = second[2] - first[2];
    b[15] = 1.0f;
}
}  // namespace ZOLTInternal

namespace ZOLT {
namespace {

template <typename T>
T* At(uint32_t address) {
    return FromAddr32<T>(address);
}

// What the constructor knows about the image a model came from: the room
// behind an address, and which addresses are objects of a given type
// (defined here or imported from elsewhere, so already checked by their own
// loader or made by the program).
class ImageCheck {
public:
    explicit ImageCheck(const DynamicLoader* loader) : mpLoader(loader) {
        const int32_t count = loader->GetNumSymbols();
        for (int32_t i = 0; i < count; ++i) {
            DynamicSymbol s;
            loader->GetSymbol(i, &s);
            if (!s.mpAddress) continue;
            mSymbols.push_back({s.mpAddress, s.mpType ? s.mpType : "", s.mDefined != 0});
        }
        std::sort(mSymbols.begin(), mSymbols.end(),
                  [](const Entry& a, const Entry& b) { return a.address < b.address; });
    }

    uint32_t Room(const void* p) const { return p ? mpLoader->RoomAt(p) : 0; }
    // Room in the sections objects live in, clear of the loader's tables.
    uint32_t DataRoom(const void* p) const { return p ? mpLoader->DataRoomAt(p) : 0; }
    // Word tables must also be word-aligned.
    bool Fits(const void* p, uint64_t size) const {
        return p && (reinterpret_cast<uintptr_t>(p) & 3) == 0 && Room(p) >= size;
    }
    bool IsString(const char* p) const {
        const uint32_t room = Room(p);
        return room && memchr(p, 0, room);
    }
    // A symbol of the type at exactly this address.
    const void* Typed(const void* p, const char* type, bool* imported = nullptr) const {
        auto it = std::lower_bound(mSymbols.begin(), mSymbols.end(), p,
                                   [](const Entry& e, const void* a) { return e.address < a; });
        for (; it != mSymbols.end() && it->address == p; ++it) {
            if (strcmp(it->type, type) != 0) continue;
            if (imported) *imported = !it->defined;
            return p;
        }
        return nullptr;
    }
    // An object of the type: imported (checked by its own loader or made by
    // the program), or one of this file's symbols with room for the record.
    bool Object(const void* p, const char* type, size_t size, bool* imported = nullptr) const {
        bool outside = false;
        if (!p || !Typed(p, type, &outside)) return false;
        if (imported) *imported = outside;
        return outside || Fits(p, size);
    }
    bool IsImport(const void* p) const {
        auto it = std::lower_bound(mSymbols.begin(), mSymbols.end(), p,
                                   [](const Entry& e, const void* a) { return e.address < a; });
        for (; it != mSymbols.end() && it->address == p; ++it)
            if (!it->defined) return true;
        return false;
    }
    int32_t SymbolCount() const { return int32_t(mSymbols.size()); }
    const DynamicLoader* Loader() const { return mpLoader; }
    // Every object this file defines (a typed symbol inside it): f(address, type).
    template <typename F>
    void ForEachObject(F&& f) const {
        for (const Entry& e : mSymbols)
            if (e.defined && e.type[0] && Room(e.address)) f(e.address, e.type);
    }

private:
    struct Entry {
        const void* address;
        const char* type;
        bool defined;
    };
    const DynamicLoader* mpLoader;
    std::vector<Entry> mSymbols;
};

// Bytes [begin, end) of an image.
struct Span {
    uintptr_t begin;
    uintptr_t end;
    uint64_t Size() const { return end - begin; }
    bool Overlaps(const Span& o) const { return o.begin < end && begin < o.end; }
    bool Holds(const Span& o) const { return begin <= o.begin && o.end <= end; }
};

Span SpanOf(const void* p, uint64_t bytes) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    return {at, at + uintptr_t(bytes)};
}

bool AnyOverlaps(const std::vector<Span>& spans, const Span& s) {
    for (const Span& x : spans)
        if (x.Overlaps(s)) return true;
    return false;
}

// Spans gathered as the walks go, sorted and merged at the first question so
// that each question is a binary search.
class SpanSet {
public:
    void Add(const void* p, uint64_t bytes) {
        if (p && bytes) Add(SpanOf(p, bytes));
    }
    void Add(const Span& s) {
        if (s.end <= s.begin) return;
        mSpans.push_back(s);
        mMerged = false;
    }
    void AddAll(const SpanSet& other) {
        mSpans.insert(mSpans.end(), other.mSpans.begin(), other.mSpans.end());
        mMerged = false;
    }
    bool Overlaps(const Span& s) const {
        Merge();
        // The first span that ends after s begins.
        auto it = std::upper_bound(mSpans.begin(), mSpans.end(), s.begin,
                                   [](uintptr_t at, const Span& x) { return at < x.end; });
        return it != mSpans.end() && it->begin < s.end;
    }

private:
    void Merge() const {
        if (mMerged) return;
        std::sort(mSpans.begin(), mSpans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
        size_t n = 0;
        for (const Span& s : mSpans) {
            if (n && s.begin <= mSpans[n - 1].end)
                mSpans[n - 1].end = std::max(mSpans[n - 1].end, s.end);
            else
                mSpans[n++] = s;
        }
        mSpans.resize(n);
        mMerged = true;
    }
    mutable std::vector<Span> mSpans;
    mutable bool mMerged = true;
};

// Checks a model record against its image. On failure reports why (naming
// the model when its name is readable) and returns false.
//
// Besides sizes and offsets it gathers what later calls walk or write as
// structure: the record, its strings and tables, the primitives, the records
// and programs of this file's render methods, the data the programs read as
// records, the texture records, the children's records, the patch list and
// the vertex-stream table. What a morph writes (the streams' working copies,
// their change flags, the weights of the morph data) and what the refresh of
// the draw list writes (the stream tables' change flags) must stay clear of
// all of it, of what the file's other objects hold, and of the loader's
// tables; and a stream may only be vertex data its own draw list uploads.
class ModelCheck {
public:
    // A quiet check reports nothing and does not look at the file's other
    // objects: it learns what another model walks.
    ModelCheck(Model* model, const ImageCheck& image, bool quiet = false)
        : m(model), mImage(image), mQuiet(quiet) {}

    bool Run() {
        mWalked.Add(m, sizeof(Model));
        if (m->mpName) {
            if (!mImage.IsString(m->mpName)) {
                mNameIsString = false;
                return Fail("its name is not a string of the file");
            }
            String(m->mpName);
        }
        return Parameters() && Parts() && DrawList() && Switches() && TextureGroups() && Children() && Patches() &&
               Writes();
    }

    bool NameIsString() const { return mNameIsString; }
    const SpanSet& Walked() const { return mWalked; }

private:
    bool Fail(const char* why) {
        if (!mQuiet)
            Report(0, "ERROR: Model \"%s\" refused: %s.\n", mNameIsString && m->mpName ? m->mpName.get() : "?", why);
        return false;
    }

    // A string already known to end inside the file.
    void String(const char* s) { mWalked.Add(s, strnlen(s, mImage.Room(s)) + 1); }

    bool Parameters() {
        const uint32_t count = m->mParameterCount & 0x0FFFFFFFu;
        if (!count) return true;
        const Model::Parameter* table = m->mpParameters;
        if (!mImage.Fits(table, uint64_t(count) * sizeof(Model::Parameter)))
            return Fail("the parameter table does not fit the file");
        mWalked.Add(table, uint64_t(count) * sizeof(Model::Parameter));
        for (uint32_t i = 0; i < count; ++i) {
            if (!table[i].mpName) continue;
            if (!mImage.IsString(table[i].mpName)) return Fail("a parameter name is not a string");
            String(table[i].mpName);
        }
        return true;
    }

    bool Parts() {
        if (!m->mPartCount) return true;
        const Addr32<const char>* names = m->mpPartNames;
        if (!mImage.Fits(names, uint64_t(m->mPartCount) * 4)) return Fail("the part names do not fit the file");
        mWalked.Add(names, uint64_t(m->mPartCount) * 4);
        for (uint32_t i = 0; i < m->mPartCount; ++i) {
            if (!names[i]) continue;
            if (!mImage.IsString(names[i])) return Fail("a part name is not a string");
            String(names[i]);
        }
        return true;
    }

    // The list must end inside the file; every call must point at a
    // primitive of a render method, whole.
    bool DrawList() {
        mSwitches = 0;
        const uint32_t* list = m->mpDrawList;
        if (!list) return true;
        const uint32_t words = mImage.Fits(list, 4) ? mImage.Room(list) / 4 : 0;
        if (!words) return Fail("the draw list is not in the file");
        const uint32_t first = list[0] & 0xFFFF;
        uint32_t i = 0;
        for (;;) {
            if (i >= words) return Fail("the draw list runs past the end of the file");
            const uint32_t low = list[i] & 0xFFFF;
            if (i && low <= first) {
                mWalked.Add(list, uint64_t(i + 1) * 4);
                return true;
            }
            if (low == Model::kCallHeader) {
                if (i + 2 > words) return Fail("a draw-list call runs past the end of the file");
                if (!Primitive(At<GeoPrim>(list[i + 1]))) return false;
                i += 2;
            } else {
                if (i + 3 > words) return Fail("a part switch runs past the end of the file");
                ++mSwitches;
                i += 3;
            }
        }
    }

    bool Primitive(const GeoPrim* primitive) {
        if (!mImage.Fits(primitive, 4)) return Fail("a draw-list call's primitive is not in the file");
        const RenderMethod* method = primitive->mpRenderMethod;
        if (!mImage.Object(method, "RenderMethod", sizeof(RenderMethod)))
            return Fail("a draw-list call's primitive names no render method");
        // A method its constructor refused never runs, and its parameter
        // names were never checked.
        const uint32_t parameters = method->IsConstructed() ? method->GetParameterCount() : 0;
        if (!mImage.Fits(primitive, GeoPrim::SizeFor(parameters)))
            return Fail("a primitive is shorter than its render method's parameters");
        mWalked.Add(primitive, GeoPrim::SizeFor(parameters));
        if (mImage.Room(method) && std::find(mMethods.begin(), mMethods.end(), method) == mMethods.end()) {
            mMethods.push_back(method);
            MethodSpans(mImage, method, &mWalked);
        }
        return Parameters(method, primitive->Params(), parameters);
    }

    // A render method of this file: its record, and for one its constructor
    // checked, its parameter names and every program of its block (the
    // upload stripping of later models walks them all).
    static void MethodSpans(const ImageCheck& image, const RenderMethod* method, SpanSet* spans) {
        spans->Add(method, sizeof(RenderMethod));
        const ETTObject* effect = method->GetEffect();
        if (!method->IsConstructed() || !effect) return;
        if (const Addr32<const char>* names = method->mpParameterNames) {
            const uint32_t count = method->GetParameterCount();
            spans->Add(names, uint64_t(count + 1) * 4);
            for (uint32_t i = 0; i < count; ++i)
                if (image.IsString(names[i])) spans->Add(names[i].get(), strnlen(names[i], image.Room(names[i])) + 1);
        }
        const uint32_t* pcode = method->mpPcode;
        if (!pcode || !image.Room(pcode)) return;
        const uint32_t* at = pcode;
        for (int32_t t = 0; t < effect->GetTechniqueCount(); ++t) {
            while (*at != 0) at += Pcode::LengthOf(*at);
            ++at;
        }
        spans->Add(pcode, uint64_t(at - pcode) * 4);
    }

    // How a program uses a parameter's data: records are structure (and must
    // be word-aligned); vertex data may be a stream's; indices are neither
    // (the device checks every index it draws).
    enum class Use { Record, Vertices, Indices };

    // What the method's programs read of each parameter: the data must be
    // null, an imported object, or lie in the file with room for it.
    bool Data(const GeoPrimParam* params, uint32_t parameters, uint32_t index, uint64_t bytes, Use use = Use::Record) {
        if (index >= parameters) return Fail("a program reads a parameter the primitive lacks");
        const void* data = params[index].mpData;
        if (!data || mImage.IsImport(data)) return true;
        if (mImage.Room(data) < std::max<uint64_t>(bytes, 1)) return Fail("a primitive's parameter data runs past the file");
        if (use == Use::Record && (reinterpret_cast<uintptr_t>(data) & 3))
            return Fail("a primitive's parameter record is misaligned");
        if (use == Use::Record) mWalked.Add(data, bytes);
        if (use == Use::Vertices && bytes) mVertexData.push_back(SpanOf(data, bytes));
        return true;
    }

    bool Texture(const GeoPrimParam* params, uint32_t parameters, uint32_t index, uint32_t stride) {
        if (index >= parameters) return Fail("a program reads a parameter the primitive lacks");
        const auto* data = static_cast<const uint8_t*>(params[index].mpData.get());
        if (!data) return true;
        bool imported = false;
        if (!mImage.Object(data, "ZOLT::TAR", sizeof(TAR), &imported))
            return Fail("a primitive's texture is not a texture");
        if (imported) return m->mVariant == 0 ? true : Fail("a primitive's variant is beyond an imported texture");
        const uint8_t* element = data + uint64_t(stride) * uint32_t(std::max(m->mVariant, 0));
        if (stride && !mImage.Object(element, "ZOLT::TAR", sizeof(TAR)))
            return Fail("a primitive's variant is beyond its textures");
        mWalked.Add(element, sizeof(TAR));
        return true;
    }

    // One instruction, `current` being the parameter it is given.
    bool Instruction(const uint32_t* in, const GeoPrimParam* params, uint32_t parameters, uint32_t current,
                     bool nested) {
        const uint32_t count = current < parameters ? params[current].mCount : 0;
        switch (Pcode::OpcodeOf(in[0])) {
        case 4:
            if (nested) SourceCopies(in, true);
            else if (current < parameters) return StreamCopies(in, params, current);
            return true;
        case 75: SourceCopies(in, false); return true;
        case 5: return Data(params, parameters, current, uint64_t(count) * in[2], Use::Vertices);
        case 76:
            return Data(params, parameters, in[10], uint64_t(in[10] < parameters ? params[in[10]].mCount : 0) * in[2],
                        Use::Vertices);
        case 8: return Data(params, parameters, current, uint64_t(count) * in[1], Use::Indices);
        case 9:
        case 32: return Texture(params, parameters, current, in[2]);
        // Later models' upload stripping may blank these three out of the
        // program: a quiet check walks on past them, since the model's own
        // check may then pass.
        case 10: return Data(params, parameters, current, 68) || mQuiet;
        case 12: return Data(params, parameters, current, 64) || mQuiet;
        case 2: return Data(params, parameters, current, uint64_t(in[2] / 4) * 16) || mQuiet;
        case 33: return Data(params, parameters, current, 68);
        case 35:
        case 70:
        case 71: return Data(params, parameters, current, 64);
        case 30:
        case 31:
        case 46:
        case 72:
        case 73: return Data(params, parameters, current, uint64_t(in[2] / 4) * 16);
        case 51:
        case 52:
        case 61:
        case 62: return Data(params, parameters, in[1], 64);
        case 50: return in[2] == 0 || Data(params, parameters, in[1], 112);
        case 77: return Data(params, parameters, in[1], 16);
        case 28: return Data(params, parameters, current, uint64_t(count) * 16);
        case 19: case 20: case 21: case 22: case 23: case 24:
        case 37: case 38: case 39: case 40: case 41: case 42:
            return Data(params, parameters, current, uint64_t(count) * 64);
        default:
            if (Pcode::OpcodeOf(in[0]) >= 53 && Pcode::OpcodeOf(in[0]) <= 60) return Data(params, parameters, in[1], 64);
            return true;
        }
    }

    // Walks every program of the method as the interpreter does: the header
    // and instruction 1 get parameter 0, instruction k parameter k - 1, and a
    // block's nested instructions the block's own. The programs were checked
    // when the method was made, so their lengths can be followed.
    bool Parameters(const RenderMethod* method, const GeoPrimParam* params, uint32_t parameters) {
        if (parameters && !Data(params, parameters, 0, sizeof(DrawRecord))) return false;
        if (method->mTechniqueParameter >= 0 && !Data(params, parameters, uint32_t(method->mTechniqueParameter), 4))
            return false;
        for (int32_t slot = 0; slot < method->GetTechniqueCount(); ++slot) {
            const uint32_t* at = method->GetProgram(slot);
            if (!at) continue;
            at += Pcode::LengthOf(*at);
            for (uint32_t current = 0; *at != 0; ++current) {
                const uint32_t opcode = Pcode::OpcodeOf(*at);
                if (opcode >= 64 && opcode <= 67) {
                    for (const uint32_t* nested = at + 1; *nested != 0 && Pcode::OpcodeOf(*nested) != 68;
                         nested += Pcode::LengthOf(*nested))
                        if (!Instruction(nested, params, parameters, current, true)) return false;
                } else if (!Instruction(at, params, parameters, current, false)) {
                    return false;
                }
                at += Pcode::LengthOf(*at);
            }
        }
        return true;
    }

    // A stream instruction's copies: one when they are shared.
    static uint64_t CopyCount(const uint32_t* in) {
        const int32_t copies = static_cast<int32_t>(in[8]);
        return copies < 1 ? 1 : uint64_t(copies);
    }

    // A stream table's parameter holds the copies a morph refresh uploads,
    // each followed by its change flag (one of each when shared), which the
    // refresh reads and clears: they must be this file's, and the flags
    // words.
    bool StreamCopies(const uint32_t* in, const GeoPrimParam* params, uint32_t current) {
        const auto* data = static_cast<const uint8_t*>(params[current].mpData.get());
        if (!data) return true;
        const uint64_t n = CopyCount(in), bytes = n * in[7] * in[2];
        if (mImage.IsImport(data)) return Fail("a stream table's copies are not in the file");
        if (mImage.Room(data) < bytes + n * 4) return Fail("a primitive's parameter data runs past the file");
        if ((reinterpret_cast<uintptr_t>(data) + bytes) & 3)
            return Fail("a stream table's change flags are misaligned");
        mVertexData.push_back(SpanOf(data, bytes));
        mFlags.push_back(SpanOf(data + bytes, n * 4));
        return true;
    }

    // The copies of a stream instruction's own source (skinning, and stream
    // tables nested in blocks, whose change flags follow their copies), as
    // the method's check found them; a method of another file keeps its own.
    void SourceCopies(const uint32_t* in, bool flags) {
        const uint64_t n = CopyCount(in), bytes = n * in[7] * in[2];
        const auto* source = At<const uint8_t>(in[6]);
        if (!bytes || mImage.Room(source) < bytes + (flags ? n * 4 : 0)) return;
        mVertexData.push_back(SpanOf(source, bytes));
        if (flags) mFlags.push_back(SpanOf(source + bytes, n * 4));
    }

    bool Switches() {
        const uint64_t entries = std::max<uint64_t>(mSwitches, m->mPartCount ? uint64_t(m->mPartCount) + 1 : 0);
        if (!entries) return true;
        if (!mImage.Fits(m->mpPartSwitches.get(), entries * sizeof(Model::PartSwitch)))
            return Fail("the part switch table is shorter than its parts and switches");
        mWalked.Add(m->mpPartSwitches.get(), entries * sizeof(Model::PartSwitch));
        return true;
    }

    // Each TAR the variant index picks must be a texture record: one of the
    // file's own (room for the element behind it) or an imported one (only
    // its first element is known to exist).
    bool TarArray(const TAR* array) {
        bool imported = false;
        if (!mImage.Object(array, "ZOLT::TAR", sizeof(TAR), &imported))
            return Fail("a texture group names something that is not a texture");
        if (imported) return m->mVariant == 0 ? true : Fail("a texture group's variant is beyond an imported texture");
        const TAR* element = array + m->mVariant;
        if (!mImage.Object(element, "ZOLT::TAR", sizeof(TAR), &imported) || imported)
            return Fail("a texture group's variant is beyond its textures");
        mWalked.Add(element, sizeof(TAR));
        return true;
    }

    bool TextureGroups() {
        const uint32_t* group = m->mpTextureGroups;
        if (!group) return true;
        if (m->mVariant < 0) return Fail("its variant index is negative");
        const uint32_t* start = group;
        uint32_t words = mImage.Fits(group, 4) ? mImage.Room(group) / 4 : 0;
        for (;;) {
            if (words < 1) return Fail("the texture groups run past the end of the file");
            if (!group[0]) {
                mWalked.Add(start, uint64_t(group - start + 1) * 4);
                return true;
            }
            const char* name = At<const char>(group[0]);
            if (words < 2 || !mImage.IsString(name)) return Fail("a texture group's name is not a string");
            String(name);
            const uint32_t count = group[1];
            if (uint64_t(count) + 2 > words) return Fail("a texture group's count runs past the end of the file");
            for (uint32_t k = 0; k < count; ++k)
                if (!TarArray(At<const TAR>(group[2 + k]))) return false;
            group += 2 + count;
            words -= 2 + count;
        }
    }

    // Children must be models; a list longer than the file has symbols loops.
    bool Children() {
        for (const auto& head : m->mpChildren) {
            int32_t steps = 0;
            for (const Model* child = head; child; child = child->mpNext) {
                bool imported = false;
                if (!mImage.Object(child, "Model", sizeof(Model), &imported)) return Fail("a child is not a model");
                if (child == m || ++steps > mImage.SymbolCount()) return Fail("a child list loops");
                if (!imported) mWalked.Add(child, sizeof(Model));
            }
        }
        return true;
    }

    // Written before every draw: only into imported objects. A word of the
    // file could be one of the tables checked here (or a primitive's data
    // pointer), changed after the check.
    bool Patches() {
        const uint32_t* patches = m->mpPatchList;
        if (!patches) return true;
        if (!mImage.Fits(patches, 4)) return Fail("the symbol patch list is not in the file");
        const uint32_t count = patches[0];
        if (!mImage.Fits(patches, 4 + uint64_t(count) * 8)) return Fail("the symbol patch list runs past the file");
        mWalked.Add(patches, 4 + uint64_t(count) * 8);
        for (uint32_t i = 0; i < count; ++i) {
            void* target = At<void>(patches[1 + 2 * i]);
            if (!mImage.IsImport(target)) return Fail("a symbol patch writes to something not imported");
        }
        return true;
    }

    // The change flag a stream sets must be one its draw list's refresh reads.
    bool IsRefreshFlag(const void* flag) const {
        const auto at = reinterpret_cast<uintptr_t>(flag);
        for (const Span& f : mFlags)
            if (at >= f.begin && at + 4 <= f.end && (at - f.begin) % 4 == 0) return true;
        return false;
    }

    // What a morph writes (the streams' working copies and change flags, the
    // weights) and reads (the untouched copies, the morph data), and the
    // change flags the refresh of the draw list clears.
    bool Writes() {
        const auto* morph = reinterpret_cast<const uint8_t*>(m->mpMorphData.get());
        Span morphSpan{0, 0};
        if (morph) {
            if (!mImage.Fits(morph, 8)) return Fail("its morph data is not in the file");
            uint32_t size = 0;
            memcpy(&size, morph, 4);
            if (mImage.Room(morph) < size) return Fail("its morph data runs past the end of the file");
            morphSpan = SpanOf(morph, std::max<uint32_t>(size, 8));
        }
        std::vector<Span> streams;  // untouched and working copies
        std::vector<Span> writes = mFlags;
        if (morph) writes.push_back(morphSpan);
        if (const uint32_t* table = m->mpVertexStreams) {
            if (!mImage.Fits(table, 4) || !mImage.Fits(table, 4 + uint64_t(table[0]) * sizeof(Model::VertexStream)))
                return Fail("the vertex-stream table does not fit the file");
            mWalked.Add(table, 4 + uint64_t(table[0]) * sizeof(Model::VertexStream));
            const auto* entries = reinterpret_cast<const Model::VertexStream*>(table + 1);
            for (uint32_t i = 0; i < table[0]; ++i) {
                const Model::VertexStream& s = entries[i];
                if (!s.mpData) continue;
                const uint32_t data = s.mpData.raw();
                const void* untouched = At<void>(data - s.mCopyBytes);
                if (data < s.mCopyBytes || mImage.Room(untouched) < std::max<uint64_t>(uint64_t(s.mCopyBytes) * 2, 1))
                    return Fail("a vertex stream and its untouched copy do not fit the file");
                const Span working = SpanOf(s.mpData.get(), s.mCopyBytes);
                if (s.mCopyBytes) {
                    bool uploaded = false;
                    for (const Span& v : mVertexData) uploaded = uploaded || v.Holds(working);
                    if (!uploaded) return Fail("a vertex stream is not vertex data its draw list uploads");
                    writes.push_back(working);
                }
                if (s.mpChanged && !mImage.Fits(s.mpChanged, 4))
                    return Fail("a vertex stream's change flag is not in the file");
                if (s.mpChanged && !IsRefreshFlag(s.mpChanged))
                    return Fail("a vertex stream's change flag is not one its draw list's refresh reads");
                streams.push_back(SpanOf(untouched, uint64_t(s.mCopyBytes) * 2));
            }
        }
        if (writes.empty()) return true;  // nothing written after the check: nothing more to learn
        for (const Span& s : streams)
            if (mWalked.Overlaps(s) || morphSpan.Overlaps(s) || AnyOverlaps(mFlags, s))
                return Fail("a vertex stream overlaps the model's own tables");
        for (const Span& f : mFlags)
            if (mWalked.Overlaps(f) || morphSpan.Overlaps(f))
                return Fail("a stream table's change flags overlap the model's own tables");
        if (morph && mWalked.Overlaps(morphSpan)) return Fail("its morph data overlaps the model's own tables");
        for (const Span& w : writes)
            if (mImage.DataRoom(reinterpret_cast<const void*>(w.begin)) < w.Size())
                return Fail("what its morphs write lies outside the file's data");
        return mQuiet || OtherObjects(writes);
    }

    // What the file's other objects hold (learnt once per load, see
    // FileObjects) must not lie under what this model writes. The model's
    // own walks are among them, and were found clear above.
    bool OtherObjects(const std::vector<Span>& writes) {
        const SpanSet& others = FileObjects(mImage);
        for (const Span& w : writes)
            if (others.Overlaps(w)) return Fail("what its morphs write overlaps another object of its file");
        return true;
    }

    // Every model's walks (a model the check refuses walks nothing once
    // refused; what its quiet check gathered up to its fault stands in, with
    // its record), every render method's record and programs, every texture
    // record, and the first byte of any other object of the file.
    static const SpanSet& FileObjects(const ImageCheck& image) {
        struct Learnt {
            const DynamicLoader* loader = nullptr;
            uint32_t serial = 0;
            SpanSet spans;
        };
        static Learnt learnt;
        const DynamicLoader* loader = image.Loader();
        if (learnt.loader == loader && learnt.serial == loader->GetSerial()) return learnt.spans;
        learnt = Learnt();
        learnt.loader = loader;
        learnt.serial = loader->GetSerial();
        image.ForEachObject([&](const void* p, const char* type) {
            if (strcmp(type, "Model") == 0) {
                if (!image.Fits(p, sizeof(Model))) return;  // its constructor leaves it alone
                ModelCheck other(static_cast<Model*>(const_cast<void*>(p)), image, true);
                other.Run();
                learnt.spans.AddAll(other.Walked());
            } else if (strcmp(type, "RenderMethod") == 0) {
                if (image.Fits(p, sizeof(RenderMethod)))
                    MethodSpans(image, static_cast<const RenderMethod*>(p), &learnt.spans);
            } else if (strcmp(type, "ZOLT::TAR") == 0) {
                learnt.spans.Add(p, std::min<uint64_t>(sizeof(TAR), image.Room(p)));
            } else {
                learnt.spans.Add(p, 1);
            }
        });
        return learnt.spans;
    }

    Model* m;
    const ImageCheck& mImage;
    const bool mQuiet;
    bool mNameIsString = true;
    uint32_t mSwitches = 0;
    SpanSet mWalked;                          // read as structure, or written by other calls
    std::vector<Span> mVertexData;            // vertex data the draw list uploads
    std::vector<Span> mFlags;                 // change flags its refresh reads and clears
    std::vector<const RenderMethod*> mMethods;  // this file's methods already walked
};

// A refused model: nothing left that could be walked.
void Empty(Model* m) {
    m->mpParameters = nullptr;
    m->mParameterCount = 0;
    m->mPartCount = 0;
    m->mpPartNames = nullptr;
    for (auto& head : m->mpChildren) head = nullptr;
    m->mpNext = nullptr;
    m->mpTextureGroups = nullptr;
    m->mpPartSwitches = nullptr;
    m->mDrawable = 0;
    m->mpDrawList = nullptr;
    m->mpPatchList = nullptr;
    m->mVariant = 0;
    m->mpVertexStreams = nullptr;
    m->mpMorphData = nullptr;
}

// Lets the render methods drop repeated set-up from the second and later
// calls of a run. Every call is kept. The list itself is not written: no
// preparation mark and no skip counts (the draw walk skips an off part's
// calls by walking them), because in a damaged file a word of the list can
// also be a word of a table another model checked.
void Prepare(Model* m, const DynamicLoader* loader) {
    const uint32_t* list = m->mpDrawList;
    const uint32_t first = list[0] & 0xFFFF;
    int32_t run = 0;
    const RenderMethod* previous = nullptr;
    for (uint32_t i = 0;;) {
        const uint32_t low = list[i] & 0xFFFF;
        if (i && low <= first) break;
        if (low == Model::kCallHeader) {
            GeoPrim* primitive = At<GeoPrim>(list[i + 1]);
            RenderMethod* method = primitive->mpRenderMethod;
            // Stripping rewrites the method's program for every caller: only
            // a method of this file, and never one this run already called
            // (that would strip the earlier call as well).
            const bool own = loader->RoomAt(method) != 0 && method != previous;
            method->StripUploads(primitive, own ? run : 0);
            previous = method;
            ++run;
            i += 2;
        } else {
            run = 0;
            previous = nullptr;
            i += 3;
        }
    }
}

Viewport* ActiveViewport() {
    if (Device* device = GetDevice())
        if (TextureRenderContext* texture = device->GetCurrentTextureRenderContext())
            return texture->GetActiveViewport();
    if (RenderContext* context = GetRenderContext()) return context->GetActiveViewport();
    return nullptr;
}

}  // namespace

namespace Constructors {

void ModelConstructor(void* object, DynamicLoader* loader) {
    auto* m = static_cast<Model*>(object);
    if (!loader || loader->RoomAt(object) < sizeof(Model) || (reinterpret_cast<uintptr_t>(object) & 3)) {
        Report(0, "ERROR: Model record at %p does not fit its file; left alone.\n", object);
        return;
    }
    const ImageCheck image(loader);
    ModelCheck check(m, image);
    if (!check.Run()) {
        if (!check.NameIsString()) m->mpName = nullptr;
        Empty(m);
        return;
    }
    if (m->mpDrawList) Prepare(m, loader);
}

void ModelDestructor(void*) {}

}  // namespace Constructors

// ---- Drawing -------------------------------------------------------------------------------

int32_t Model::Draw(const Matrix4* world) { return DrawAt(world, 0); }

int32_t Model::DrawAt(const Matrix4* world, int32_t depth) {
    if (!mDrawable || depth >= kMaxModelDepth) return 0;
    if (Viewport* viewport = ActiveViewport(); viewport && viewport->GetCulling()) {
        VECTOR3 centre{mSphereCentre[0], mSphereCentre[1], mSphereCentre[2]};
        VECTOR3 at;
        MATH_transformpoint(&centre, world, &at);
        if (!viewport->IsSphereVisible(&at, mSphereRadius)) return 0;
    }
    ViewPort::gpModelMatrix.Copy(world);
    world->Multiply(&ViewPort::gpViewMatrix, &ViewPort::gpModelViewMatrix);
    world->Multiply(&ViewPort::gpViewProjectionMatrix, &ViewPort::gpModelViewProjectionMatrix);

    if (const uint32_t* patches = mpPatchList) {
        const uint32_t count = patches[0];
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t value = patches[2 + 2 * i];
            memcpy(At<void>(patches[1 + 2 * i]), &value, 4);
        }
    }
    ZOLTInternal::SetVariantIndex(mVariant);
    ZOLTInternal::SetBoundsConstants(mBounds[0], mBounds[1]);
    DrawList();

    for (Model* child = mpChildren[kWithParentMatrix]; child; child = child->mpNext) child->DrawAt(world, depth + 1);
    for (Model* child = mpChildren[kWithOwnMatrix]; child; child = child->mpNext)
        child->DrawAt(&child->mMatrix, depth + 1);
    for (Model* child = mpChildren[kWithParentTimesOwn]; child; child = child->mpNext) {
        Matrix4 combined;
        world->Multiply(&child->mMatrix, &combined);
        child->DrawAt(&combined, depth + 1);
    }
    return 1;
}

void Model::DrawInstances(const InstanceTable& table, uint32_t first, uint32_t count) {
    if (!mDrawable) return;
    for (uint32_t i = first; i - first < count; ++i) {
        if (!table.mpInstances[i].mEnabled) continue;
        for (uint32_t s = 0; s < table.mStreamCount; ++s) {
            const InstanceStream& stream = table.mpStreams[s];
            memcpy(stream.mpDestination, static_cast<const uint8_t*>(stream.mpSource) + size_t(i) * stream.mElementSize,
                   stream.mElementSize);
        }
        const Matrix4* world = &table.mpMatrices[i];
        ViewPort::gpModelMatrix.Copy(world);
        world->Multiply(&ViewPort::gpViewMatrix, &ViewPort::gpModelViewMatrix);
        world->Multiply(&ViewPort::gpViewProjectionMatrix, &ViewPort::gpModelViewProjectionMatrix);
        ZOLTInternal::SetVariantIndex(table.mpInstances[i].mVariant);
        DrawList();
    }
}

void Model::DrawList() const {
    const uint32_t* list = mpDrawList;
    if (!list) return;
    const PartSwitch* part = mpPartSwitches;
    const uint32_t first = list[0] & 0xFFFF;
    bool on = true;
    for (uint32_t i = 0;;) {
        const uint32_t low = list[i] & 0xFFFF;
        if (i && low <= first) return;
        if (low == kCallHeader) {
            if (on) {
                GeoPrim* primitive = At<GeoPrim>(list[i + 1]);
                primitive->mpRenderMethod->Execute(primitive);
            }
            i += 2;
        } else {
            on = (part++)->mOn != 0;  // an off part's calls run up to the next switch
            i += 3;
        }
    }
}

// ---- Parts and parameters ------------------------------------------------------------------

Model::PartSwitch* Model::FindPart(const char* name) {
    if (!name) return nullptr;
    const Addr32<const char>* names = mpPartNames;
    for (uint32_t i = 0; i < mPartCount; ++i)
        if (names[i] && strcmp(names[i], name) == 0) return mpPartSwitches.get() + i + 1;
    return nullptr;
}

namespace {
bool HasPrefix(const char* name, const char* prefix, size_t length) {
    return name && strncmp(name, prefix, length) == 0;
}
}  // namespace

void Model::FindParameterBegin(const char* text, Parameter** position) {
    Parameter* end = ParametersEnd();
    *position = end;
    if (!text) return;
    const size_t length = strlen(text);
    for (Parameter* p = ParametersBegin(); p != end; ++p)
        if (HasPrefix(p->mpName, text, length)) {
            *position = p;
            return;
        }
}

void Model::FindParameterEnd(const char* text, Parameter** position) {
    Parameter* begin = ParametersBegin();
    Parameter* end = ParametersEnd();
    *position = end;
    if (!text) return;
    const size_t length = strlen(text);
    for (Parameter* p = end; p != begin;) {
        --p;
        if (HasPrefix(p->mpName, text, length)) {
            *position = p + 1;
            return;
        }
    }
}

// ---- Texture groups ------------------------------------------------------------------------

Model::TextureGroup Model::FindTextureGroup(const char* name) const {
    if (name)
        for (uint32_t* group = mpTextureGroups; group && group[0]; group += 2 + group[1])
            if (strcmp(At<const char>(group[0]), name) == 0)
                return {mVariant, int32_t(group[1]), reinterpret_cast<Addr32<TAR>*>(group + 2)};
    return {-1, 0, nullptr};
}

void Model::SetTextureGroupShape(const TextureGroup& group, const void* shape) {
    if (group.mVariant < 0) return;
    for (int32_t k = 0; k < group.mCount; ++k) group.mpArrays[k].get()[group.mVariant].SetShape(shape);
}

void Model::SetTextureShape(const char* groupName, const void* shape) {
    SetTextureGroupShape(FindTextureGroup(groupName), shape);
}

void Model::ApplyShapeFile(const void* shapeFile) {
    for (uint32_t* group = mpTextureGroups; group && group[0]; group += 2 + group[1]) {
        const TextureGroup found{mVariant, int32_t(group[1]), reinterpret_cast<Addr32<TAR>*>(group + 2)};
        if (!shapeFile) {
            SetTextureGroupShape(found, nullptr);
        } else if (const void* shape = FindShape(shapeFile, At<const char>(group[0]))) {
            SetTextureGroupShape(found, shape);
        }
    }
}

const void* FindShape(const void* shapeFile, const char* name) {
    if (!shapeFile || !name) return nullptr;
    const int32_t count = SHAPE_count(shapeFile);
    const auto* entries = static_cast<const uint8_t*>(shapeFile) + 16;
    for (int32_t i = 0; i < count; ++i) {
        const SHAPEHEADER* shape = SHAPE_getbyindex(shapeFile, i);
        if (!shape) continue;
        const char* longName = SHAPE_getlongname(shape);
        const size_t longLength = longName ? strlen(longName) : 0;
        char key[5] = {};
        if (longLength >= 1 && longLength <= 4) {
            memcpy(key, longName, longLength);
        } else {
            memcpy(key, entries + 8 * i, 4);
            for (int k = 3; k >= 0 && (key[k] == ' ' || key[k] == 0); --k) key[k] = 0;
        }
        if (strcmp(key, name) == 0) return shape;
    }
    return nullptr;
}

// ---- Children ------------------------------------------------------------------------------

bool Model::AddChild(ChildList list, Model* child) {
    if (!child || child == this || child->mpNext || uint32_t(list) > kWithParentTimesOwn) return false;
    for (const auto& head : mpChildren)
        for (const Model* c = head; c; c = c->mpNext)
            if (c == child) return false;  // the head of a list has no next either
    child->mpNext = mpChildren[list].get();
    mpChildren[list] = child;
    return true;
}

namespace {
constexpr int kSearchOrder[3] = {Model::kWithParentMatrix, Model::kWithParentTimesOwn, Model::kWithOwnMatrix};
bool Named(const Model* m, const char* name) { return m->GetName() && strcmp(m->GetName(), name) == 0; }
}  // namespace

Model* Model::FindChild(const char* name) const {
    if (!name) return nullptr;
    for (int list : kSearchOrder)
        for (Model* c = mpChildren[list]; c; c = c->mpNext)
            if (Named(c, name)) return c;
    return nullptr;
}

Model* Model::RemoveChild(const char* name) {
    if (!name) return nullptr;
    for (int list : kSearchOrder)
        for (Addr32<Model>* link = &mpChildren[list]; *link; link = &link->get()->mpNext) {
            Model* c = *link;
            if (!Named(c, name)) continue;
            *link = c->mpNext.get();
            c->mpNext = nullptr;
            return c;
        }
    return nullptr;
}

// ---- Morphs --------------------------------------------------------------------------------

namespace {

// Component sizes by format bits 29-28 (0 for the invalid code 3).
uint32_t ComponentSize(uint32_t format) {
    constexpr uint32_t kSizes[4] = {4, 1, 2, 0};
    return kSizes[(format >> 28) & 3];
}
uint32_t Components(uint32_t format) { return (format >> 30) ? (format >> 30) : 4; }

double Clamped(double value, double low, double high) {
    if (!(value >= low)) return low;  // also NaN
    return value > high ? high : value;
}

void AddDelta(uint8_t* to, const uint8_t* delta, uint32_t size, float weight) {
    if (size == 4) {
        float value, d;
        memcpy(&value, to, 4);
        memcpy(&d, delta, 4);
        value += d * weight;
        memcpy(to, &value, 4);
    } else if (size == 2) {
        int16_t value, d;
        memcpy(&value, to, 2);
        memcpy(&d, delta, 2);
        value = int16_t(std::lround(Clamped(value + double(d) * weight, -32768.0, 32767.0)));
        memcpy(to, &value, 2);
    } else {
        const int8_t d = int8_t(*delta);
        *to = uint8_t(std::lround(Clamped(*to + double(d) * weight, 0.0, 255.0)));
    }
}

uint32_t ReadWord(const uint8_t* at) {
    uint32_t v;
    memcpy(&v, at, 4);
    return v;
}

}  // namespace

void Model::MorphCommand(const char* command) {
    if (!command) return;
    Announce("PreMorph");
    if (strcmp(command, "Morph") == 0)
        ApplyMorph();
    else if (strcmp(command, "ClearMorph") == 0)
        ClearMorph();
    Announce(command);
}

// Only "Morph" means something to the render methods: every call of the
// draw list, whatever its part, uploads the copies flagged as changed.
void Model::Announce(const char* command) {
    const uint32_t* list = mpDrawList;
    if (!list || strcmp(command, "Morph") != 0) return;
    ZOLTInternal::SetVariantIndex(mVariant);
    const uint32_t first = list[0] & 0xFFFF;
    for (uint32_t i = 0;;) {
        const uint32_t low = list[i] & 0xFFFF;
        if (i && low <= first) return;
        if (low == kCallHeader) {
            GeoPrim* primitive = At<GeoPrim>(list[i + 1]);
            primitive->mpRenderMethod->UpdateDynamicStreams(primitive);
            i += 2;
        } else {
            i += 3;
        }
    }
}

Model::VertexStream* Model::Stream(uint32_t index) const {
    uint32_t* table = mpVertexStreams;
    if (!table || index >= table[0]) return nullptr;
    VertexStream* stream = reinterpret_cast<VertexStream*>(table + 1) + index;
    return stream->mpData ? stream : nullptr;
}

void Model::ClearMorph() {
    const uint32_t* table = mpVertexStreams;
    const uint32_t count = table ? table[0] : 0;
    for (uint32_t i = 0; i < count; ++i) {
        VertexStream* stream = Stream(i);
        if (!stream) continue;
        memcpy(stream->mpData.get(), stream->mpData.get() - stream->mCopyBytes, stream->mCopyBytes);
        if (stream->mpChanged) *stream->mpChanged |= 1u;
    }
}

// Every length is checked against the data's own size and every block
// against its stream before a byte is written.
void Model::ApplyMorph() {
    const auto* data = reinterpret_cast<const uint8_t*>(mpMorphData.get());
    if (!data) return;
    const char* name = mpName ? mpName.get() : "?";
    const uint32_t size = ReadWord(data);
    const uint32_t targets = ReadWord(data + 4);
    if (size < 8 || targets > (size - 8) / 4) {
        Report(0, "ERROR: Model \"%s\": morph data too short for its %u weights; nothing morphed.\n", name, targets);
        return;
    }
    uint32_t at = 8 + 4 * targets;
    for (uint32_t t = 0; t < targets; ++t) {
        float weight;
        memcpy(&weight, data + 8 + 4 * t, 4);
        if (size - at < 4) {
            Report(0, "ERROR: Model \"%s\": morph target %u runs past the morph data; morph stopped.\n", name, t);
            return;
        }
        const uint32_t blocks = ReadWord(data + at);
        at += 4;
        for (uint32_t b = 0; b < blocks; ++b) {
            MorphBlock block;
            if (size - at < sizeof block) {
                Report(0, "ERROR: Model \"%s\": morph target %u block %u runs past the morph data; morph stopped.\n",
                       name, t, b);
                return;
            }
            memcpy(&block, data + at, sizeof block);
            at += sizeof block;
            const uint32_t componentSize = ComponentSize(block.mFormat);
            const uint64_t elementBytes = uint64_t(Components(block.mFormat)) * componentSize;
            const uint64_t deltaBytes = (elementBytes * block.mCount + 3) & ~uint64_t(3);
            if (!componentSize || deltaBytes > size - at) {
                Report(0, "ERROR: Model \"%s\": morph target %u block %u has %s; morph stopped.\n", name, t, b,
                       componentSize ? "deltas past the morph data" : "no component size");
                return;
            }
            const uint8_t* deltas = data + at;
            at += uint32_t(deltaBytes);
            VertexStream* stream = Stream(block.mStream);
            if (!stream) {
                Report(0, "ERROR: Model \"%s\": morph target %u block %u names no stream (%u); skipped.\n", name, t, b,
                       block.mStream);
                continue;
            }
            if (!block.mCount) continue;
            const uint64_t step = stream->mElementStride ? stream->mElementStride : elementBytes;
            if (uint64_t(block.mOffset) + step * (block.mCount - 1) + elementBytes > stream->mCopyBytes) {
                Report(0, "ERROR: Model \"%s\": morph target %u block %u overruns stream %u; skipped.\n", name, t, b,
                       block.mStream);
                continue;
            }
            uint8_t* element = stream->mpData.get() + block.mOffset;
            for (uint32_t k = 0; k < block.mCount; ++k, element += step, deltas += elementBytes)
                for (uint32_t c = 0; c < elementBytes; c += componentSize)
                    AddDelta(element + c, deltas + c, componentSize, weight);
            if (stream->mpChanged) *stream->mpChanged |= 1u;
        }
    }
}

void Model::SetMorphWeight(uint32_t index, float weight) {
    auto* data = reinterpret_cast<uint8_t*>(mpMorphData.get());
    if (!data || index >= ReadWord(data + 4) || 8 + (uint64_t(index) + 1) * 4 > ReadWord(data)) return;
    memcpy(data + 8 + 4 * uint64_t(index), &weight, 4);
}

float Model::GetMorphWeight(uint32_t index) const {
    const auto* data = reinterpret_cast<const uint8_t*>(mpMorphData.get());
    float weight = 0.0f;
    if (data && index < ReadWord(data + 4) && 8 + (uint64_t(index) + 1) * 4 <= ReadWord(data))
        memcpy(&weight, data + 8 + 4 * uint64_t(index), 4);
    return weight;
}

}  // namespace ZOLT
