// Render methods: construction (program check, effect, program table, static
// stream tables), copies, release, and the interpreter loop.
#include "cmn/zolt/RenderMethod.h"

#include <cstring>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/ETTObject.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/PcodeCheck.h"
#include "cmn/zolt/RenderMethodTestSeam.h"
#include "cmn/zolt/StateCache.h"
#include "nixa/cpu.h"

using ZOLT::GeoPrim;
using ZOLT::GeoPrimParam;
using ZOLT::RenderMethod;
using ZOLT::StreamTableEntry;
using ZOLT::VertexBuffer;
using namespace ZOLT::Pcode;

namespace ZOLTInternal {
namespace {
// One cache for the whole program, handed out by reference through GetHandlerStateCache.
// DestroyBuiltInRenderMethods puts it back to its default value, so nothing remembered here
// outlives the device it was sent to.
HandlerStateCache gHandlerCache;
// Head of the chain of built-in methods, newest first, joined through mpLink. Methods stay on it
// after DestroyBuiltInRenderMethods, which is what lets ConstructBuiltInRenderMethods build them
// again.
RenderMethod* gBuiltInList = nullptr;
// Copies whose parent was not yet constructed. They too are chained through mpLink, so a method
// can stand on one of the two lists only; mCopy tells which.
RenderMethod* gPendingCopies = nullptr;
// These three count calls of the start-up and shut-down functions below, not the methods handled
// by them.
int gConstructions = 0;
int gCopyCompletions = 0;
int gDestructions = 0;
}  // namespace

int BuiltInRenderMethodConstructions() { return gConstructions; }
int PendingCopyCompletions() { return gCopyCompletions; }
RenderMethod* FirstBuiltInRenderMethod() { return gBuiltInList; }
RenderMethod* FirstPendingRenderMethodCopy() { return gPendingCopies; }

HandlerStateCache& GetHandlerStateCache() { return gHandlerCache; }
}  // namespace ZOLTInternal

namespace ZOLT {

namespace Pcode {
}  // namespace Pcode

namespace {

// Returns zeroed words with the block's size in bytes hidden in the word before them. For count 3
// it allocates 16 bytes, stores 16 in the first word and returns the address of the second. Count
// 0 still gives a valid pointer, to no words. Such a pointer must go back through FreeWords, never
// straight to Free.
uint32_t* AllocWords(uint32_t count, const char* tag) {
    // A size word in front, as the records expect.
    const uint32_t bytes = (count + 1) * 4;
    auto* block = static_cast<uint32_t*>(Alloc(bytes, tag));
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    block[0] = bytes;
    return block + 1;
}

// Steps back one word to find the true start and size of the block, so it takes only pointers that
// AllocWords returned. Null is allowed.
void FreeWords(uint32_t* words) {
    if (!words) return;
    uint32_t* block = words - 1;
    Free(block, block[0]);
}

// Technique n's program in a block: programs stand one after another, each
// ending with a 0 word.
uint32_t* FindTechnique(uint32_t* pcode, int32_t n) {
    if (!pcode || n < 0) return nullptr;
    uint32_t* at = pcode;
    // Walks by instruction length instead of searching for the next 0, since an operand may be 0
    // as well. A first program of 5 words puts technique 1 at word 6, behind the closing 0.
    // Nothing marks the end of the block here, so n must be below the number of programs in it.
    for (int32_t i = 0; i < n; ++i) {
        while (*at != 0) at += LengthOf(*at);
        ++at;
    }
    return at;
}

// The mode is the operand of the program's first instruction, the header that ForEachInstruction
// skips.
int32_t ProcessingModeOf(const uint32_t* program) { return static_cast<int32_t>(program[1]); }

// Calls f(instruction, nestedIn) for every instruction of a program after
// the header, and for the instructions nested in blocks 64 and 65 (and 66, 67).
template <typename F>
void ForEachInstruction(uint32_t* program, F&& f) {
    // The callback may change operands and even the opcode of the instruction it gets, but it must
    // keep the length, because the step to the next instruction is read from the word afterwards.
    uint32_t* at = program + LengthOf(*program);
    while (*at != 0) {
        const uint32_t op = OpcodeOf(*at);
        f(at, 0u);
        if (op >= DRAW_BLOCK && op <= DRAW_INDEXED_COUNTED_BLOCK) {
            // Nested instructions start right after the block's opcode word and end at END_NESTED
            // or a 0 word. The block itself has already been passed to f with 0 as its nesting,
            // and its own length spans all that is nested in it, so the outer walk then steps past
            // the lot.
            uint32_t* nested = at + 1;
            while (*nested != 0 && OpcodeOf(*nested) != END_NESTED) {
                f(nested, op);
                nested += LengthOf(*nested);
            }
        }
        at += LengthOf(*at);
    }
}

VertexBuffer* BufferOf(uint32_t word) { return FromAddr32<VertexBuffer>(word); }

// Frees a stream's table and the buffers in it. Word 4 holds the table, word 8 the number of
// copies, where anything below 1 counts as one, and word 1 is passed on with each buffer. Clearing
// word 4 makes a second call do nothing.
void DestroyTableBuffers(uint32_t* instruction) {
    auto* table = FromAddr32<StreamTableEntry>(instruction[4]);
    if (!table) return;
    const int32_t copies = static_cast<int32_t>(instruction[8]);
    const uint32_t n = copies < 1 ? 1u : static_cast<uint32_t>(copies);
    for (uint32_t i = 0; i < n; ++i) {
        VertexBuffer* buffer = BufferOf(table[i].mBuffer);
        if (buffer) BufferManager::DestroyVertexBuffer(&buffer, instruction[1]);
        table[i].mBuffer = 0;
    }
    FreeWords(reinterpret_cast<uint32_t*>(table));
    instruction[4] = 0;
}

// An entry is two words, first vertex and buffer address, hence n * 2. The entries start zeroed,
// which reads as no buffer.
StreamTableEntry* NewTable(uint32_t n) {
    return reinterpret_cast<StreamTableEntry*>(AllocWords(n * 2, "ZOLTInternal::JumpTableEntry new[]"));
}

// Skinning duplicate coordinates: 16 (or 32 with normals) bytes a vertex,
// behind a 16-byte header whose first word is the allocation size.
uint8_t* BuildDuplicateCoordinates(const uint32_t* instruction) {
    // Bit 0x10 of the vertex format (word 3) is the normals flag and picks the record size. With
    // normals, 100 vertices and 2 copies take 16 + 32 * 100 * 2 = 6416 bytes. The result points
    // behind the 16-byte header, and FreeDuplicateCoordinates relies on finding the size there.
    const bool normals = (instruction[3] & 0x10) != 0;
    const uint32_t record = normals ? 32 : 16;
    const uint32_t vertices = instruction[7];
    const int32_t copies = static_cast<int32_t>(instruction[8]);
    const uint32_t n = copies < 1 ? 1u : static_cast<uint32_t>(copies);
    const uint32_t bytes = 16 + record * vertices * n;
    auto* block = static_cast<uint8_t*>(Alloc(bytes, normals ? "ZOLT -- Duplicate coordinate/normals buffer"
                                                             : "ZOLT -- Duplicate coordinate buffer"));
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    std::memcpy(block, &bytes, 4);
    ZOLTInternal::FillDuplicateCoordinates(instruction, block + 16);
    return block + 16;
}

// Counterpart of BuildDuplicateCoordinates: goes back 16 bytes to the header for the block's start
// and size. Word 10 is cleared so that a repeated release finds nothing.
void FreeDuplicateCoordinates(uint32_t* instruction) {
    auto* data = FromAddr32<uint8_t>(instruction[10]);
    if (!data) return;
    uint32_t bytes;
    std::memcpy(&bytes, data - 16, 4);
    Free(data - 16, bytes);
    instruction[10] = 0;
}

// Creates the buffers of the first technique in use; later techniques take theirs from it through
// ShareStreams. The results are written into the instructions themselves, and word 9 set to 1
// marks a stream this program owns and must release.
void BuildStreams(uint32_t* program) {
    const int32_t mode = ProcessingModeOf(program);
    ForEachInstruction(program, [&](uint32_t* in, uint32_t) {
        const uint32_t op = OpcodeOf(*in);
        if (op == BLEND_TO_SHADER || op == BLEND_TO_PALETTE || op == BLEND_TO_SHADER_B || op == BLEND_TO_PALETTE_B)
            RenderMethod::RewriteForProcessor(in);
        if (op == STREAM_FROM_TABLE) {
            const int32_t copies = static_cast<int32_t>(in[8]);
            const uint32_t n = copies < 1 ? 1u : static_cast<uint32_t>(copies);
            // Vertex count times stride. With 100 vertices of 32 bytes a copy is 3200 bytes, and
            // copy 2 is read from byte 6400 of the source, as the copies lie one after another.
            const uint32_t bytesPerCopy = in[7] * in[2];
            // Cleared before the allocation, so that a failed table leaves an empty, unowned
            // stream and not whatever the words held before.
            in[4] = 0;
            in[9] = 0;
            StreamTableEntry* table = NewTable(n);
            if (!table) return;
            const auto* source = FromAddr32<const uint8_t>(in[6]);
            for (uint32_t i = 0; i < n; ++i) {
                if (i == 0 || copies >= 1) {
                    VertexBuffer* buffer = BufferManager::CreateVertexBufferFromData(
                        bytesPerCopy, in[2], D3DUSAGE_WRITEONLY, in[3], source + size_t(bytesPerCopy) * i, mode);
                    table[i] = {0, ToAddr32(buffer)};
                } else {
                    table[i] = table[0];
                }
            }
            in[4] = ToAddr32(table);
            in[9] = 1;
        } else if (op == SKIN_STREAM) {
            const int32_t copies = static_cast<int32_t>(in[8]);
            const uint32_t bytesPerCopy = in[7] * in[2];
            SkinnedVertexBuffer* buffer = BufferManager::CreateSkinnedVertexBuffer(
                copies < 1 ? 1 : copies, bytesPerCopy, in[2], 0x208, in[3] & ~0x10000000u, FromAddr32<void>(in[6]),
                mode, false);
            in[4] = ToAddr32(buffer);
            in[10] = ToAddr32(BuildDuplicateCoordinates(in));
            // Only an instruction that still holds 0xFFFFFFFF, the mark for no buffer, gets one.
            // The base that comes back goes with the buffer, so words 2 and 3 belong together. On
            // failure word 3 keeps the mark.
            in[9] = 1;
        } else if (op == INDEX_BUFFER && in[3] == 0xFFFFFFFFu) {
            uint32_t base = 0;
            IndexBuffer* buffer =
                BufferManager::CreateIndexBufferFromData(in[5] * in[1], FromAddr32<void>(in[4]), &base, mode);
            in[2] = base;
            in[3] = buffer ? ToAddr32(buffer) : 0xFFFFFFFFu;
        }
    });
}

// The first technique's matching instruction for a later technique's one.
uint32_t* MatchingInstruction(uint32_t* first, uint32_t opcode, uint32_t stream, uint32_t block) {
    // Prefers the first instruction in the same kind of block and falls back to the first one
    // nested in any block. A top-level instruction is therefore never returned for a nested
    // request. Index buffers carry no stream number and match by opcode alone. Null when nothing
    // fits.
    uint32_t* found = nullptr;
    uint32_t* anyBlock = nullptr;
    ForEachInstruction(first, [&](uint32_t* in, uint32_t inBlock) {
        if (OpcodeOf(*in) != opcode || (opcode != INDEX_BUFFER && in[1] != stream)) return;
        if (inBlock == block && !found) found = in;
        if (inBlock != 0 && !anyBlock) anyBlock = in;
    });
    return found ? found : anyBlock;
}

// Asks for the usage flags of the mode with none set beforehand; if the software-processing flag
// comes back, the mode has no hardware vertex processing.
bool HardwareFor(int32_t mode) { return (ProcessingUsage(0, mode) & D3DUSAGE_SOFTWAREPROCESSING) == 0; }

// A static buffer like the first technique's, for a later technique whose
// mode has hardware vertex processing (the caller has checked): same size,
// stride, format and data, without the software-processing usage. Null
// without a source.
VertexBuffer* CreateStreamBuffer(const VertexBuffer* source, int32_t mode) {
    if (!source) return nullptr;
    return BufferManager::CreateVertexBufferFromData(source->GetFilledBytes(), source->GetStride(),
                                                     source->GetUsage() & ~D3DUSAGE_SOFTWAREPROCESSING,
                                                     source->GetFVF(), source->GetSourceData(), mode);
}

// Gives a later technique its streams from the first one, so it must run after BuildStreams on
// that program. A stream either borrows the first technique's pointer with word 9 at 0, or gets
// its own table with word 9 at 1. ReleaseSharedStreams uses that word to decide what to destroy.
void ShareStreams(uint32_t* program, uint32_t* first) {
    const int32_t mode = ProcessingModeOf(program);
    ForEachInstruction(program, [&](uint32_t* in, uint32_t block) {
        const uint32_t op = OpcodeOf(*in);
        if (op == STREAM_FROM_TABLE) {
            uint32_t* match = MatchingInstruction(first, op, in[1], block);
            in[4] = 0;
            in[9] = 0;
            if (!match || !match[4]) return;
            auto* theirs = FromAddr32<StreamTableEntry>(match[4]);
            const int32_t copies = static_cast<int32_t>(in[8]);
            const uint32_t n = copies < 1 ? 1u : static_cast<uint32_t>(copies);
            // Own buffers are worth making only when this mode runs in hardware and both tables
            // have the same length; otherwise the table is borrowed. Copy counts are compared
            // after raising them to at least 1, so 0 and 1 count as equal.
            if (!HardwareFor(mode) || n != (static_cast<int32_t>(match[8]) < 1 ? 1u : match[8])) {
                in[4] = match[4];
                return;
            }
            StreamTableEntry* table = NewTable(n);
            if (!table) {
                in[4] = match[4];
                return;
            }
            for (uint32_t i = 0; i < n; ++i) {
                const VertexBuffer* source = BufferOf(theirs[copies > 0 ? i : 0].mBuffer);
                if (i > 0 && copies <= 0) {
                    table[i] = table[0];
                    continue;
                }
                // The first vertex is carried over from the first technique's entry, since the new
                // buffer holds the same data. A source entry without a buffer gives an entry
                // without one.
                table[i] = {theirs[i].mFirstVertex, ToAddr32(CreateStreamBuffer(source, mode))};
            }
            in[4] = ToAddr32(table);
            in[9] = 1;
        } else if (op == SKIN_STREAM) {
            uint32_t* match = MatchingInstruction(first, op, in[1], block);
            in[4] = 0;
            in[9] = 0;
            in[10] = 0;
            if (!match) return;
            // Skinned buffers and their duplicate coordinates are always borrowed here. Word 9
            // stays 0, so the first technique remains their owner.
            in[4] = match[4];
            in[10] = match[10];
        } else if (op == INDEX_BUFFER) {
            uint32_t* match = MatchingInstruction(first, op, 0, block);
            // Base and buffer are copied as a pair because the base only has meaning within that
            // buffer. Without a match both words stay as they were.
            if (match) {
                in[2] = match[2];
                in[3] = match[3];
            }
        }
    });
}

// Releases what the first technique owns and puts each instruction back to its empty mark: 0 for
// table and skinned streams, 0xFFFFFFFF for dynamic streams and index buffers. The index mark is
// the one BuildStreams looks for when it creates a buffer. Dynamic streams are handled here only
// inside draw blocks; ReleaseDynamicBuffers covers the top-level ones too.
void ReleaseStreams(uint32_t* program) {
    ForEachInstruction(program, [&](uint32_t* in, uint32_t block) {
        const uint32_t op = OpcodeOf(*in);
        if (op == STREAM_FROM_TABLE) {
            DestroyTableBuffers(in);
            in[9] = 0;
        } else if ((op == DYNAMIC_STREAM || op == DYNAMIC_STREAM_BY_INDEX) && block != 0) {
            VertexBuffer* buffer = in[4] == 0xFFFFFFFFu ? nullptr : BufferOf(in[4]);
            if (buffer) BufferManager::DestroyVertexBuffer(&buffer, in[1]);
            in[4] = 0xFFFFFFFFu;
            in[5] = 0;
        } else if (op == INDEX_BUFFER) {
            IndexBuffer* buffer = in[3] == 0xFFFFFFFFu ? nullptr : FromAddr32<IndexBuffer>(in[3]);
            if (buffer) BufferManager::DestroyIndexBuffer(&buffer);
            in[3] = 0xFFFFFFFFu;
        } else if (op == SKIN_STREAM) {
            VertexBuffer* buffer = BufferOf(in[4]);
            if (buffer) BufferManager::DestroyVertexBuffer(&buffer, in[1]);
            in[4] = 0;
            FreeDuplicateCoordinates(in);
            in[9] = 0;
        }
    });
}

// For techniques after the first: destroys only streams whose word 9 is 1 and merely forgets the
// borrowed ones. Destroying a borrowed buffer would pull it from under the first technique and
// release it twice.
void ReleaseSharedStreams(uint32_t* program) {
    ForEachInstruction(program, [&](uint32_t* in, uint32_t) {
        const uint32_t op = OpcodeOf(*in);
        if (op == STREAM_FROM_TABLE) {
            if (in[9] == 1) DestroyTableBuffers(in);
            in[4] = 0;
            in[9] = 0;
        } else if (op == SKIN_STREAM) {
            if (in[9] == 1) {
                VertexBuffer* buffer = BufferOf(in[4]);
                if (buffer) BufferManager::DestroyVertexBuffer(&buffer, in[1]);
            }
            in[4] = 0xFFFFFFFFu;
            in[10] = 0xFFFFFFFFu;
            in[9] = 0;
        } else if (op == INDEX_BUFFER) {
            in[3] = 0xFFFFFFFFu;  // technique 0's
        }
    });
}

// Fills the program table and (unless built in) the stream tables.
void BuildProgramTable(RenderMethod* m) {
    // The table has one entry per effect slot, and GetTechnique maps a slot to a program number,
    // negative for none. The first slot with a program builds the streams, the others share them.
    // If the slots map to 2, 0 and 2, program 2 builds, 0 shares and the third slot needs no
    // stream work.
    ETTObject* effect = m->mpEffect;
    const int32_t slots = effect ? effect->GetNumTechniques() : 0;
    uint32_t* table = AllocWords(static_cast<uint32_t>(slots > 0 ? slots : 0), "Pcode to Use");
    if (!table) return;
    auto* entries = reinterpret_cast<Addr32<uint32_t>*>(table);
    int32_t firstTechnique = -1;
    for (int32_t i = 0; i < slots; ++i) {
        const int32_t c = effect->GetTechnique(i);
        if (m->mpPcode && !entries[i] && c >= 0) entries[i] = FindTechnique(m->mpPcode, c);
        // Leaves the program entry set but builds no streams for built-in methods, methods without
        // a stream block and slots without a technique.
        if (m->mBuiltIn || !m->mpStreamBlock || c < 0) continue;
        uint32_t* program = FindTechnique(m->mpStreamBlock, c);
        if (firstTechnique < 0) {
            BuildStreams(program);
            firstTechnique = c;
        } else if (c != firstTechnique) {
            ShareStreams(program, FindTechnique(m->mpStreamBlock, firstTechnique));
        }
    }
    // Set only once the streams are done. If the table could not be allocated, this is never
    // reached and the method keeps no table, which Execute takes as nothing to draw.
    m->mpProgramTable = entries;
}

// Finds the owning technique with the same slot walk as BuildProgramTable; the two must keep
// choosing the same one. Borrowers drop their pointers first and the owner destroys the buffers
// last. It needs the effect and the program words, so it has to run before either is released.
// Clearing mpStreamBlock makes a repeat harmless.
void ReleaseStreamTables(RenderMethod* m) {
    ETTObject* effect = m->mpEffect;
    if (!effect || !m->mpStreamBlock) return;
    int32_t firstTechnique = -1;
    for (int32_t i = 0; i < effect->GetNumTechniques(); ++i) {
        const int32_t c = effect->GetTechnique(i);
        if (c < 0) continue;
        uint32_t* program = FindTechnique(m->mpStreamBlock, c);
        if (firstTechnique < 0) {
            firstTechnique = c;
            continue;
        }
        if (c != firstTechnique) ReleaseSharedStreams(program);
    }
    if (firstTechnique >= 0) ReleaseStreams(FindTechnique(m->mpStreamBlock, firstTechnique));
    m->mpStreamBlock = nullptr;
}

void FreeProgramTable(RenderMethod* m) {
    FreeWords(reinterpret_cast<uint32_t*>(m->mpProgramTable.get()));
    m->mpProgramTable = nullptr;
}

// Words of a checked block: its programs and one closing word.
uint32_t MeasureBlock(const uint32_t* pcode, int32_t techniques) {
    // Relies on correct lengths, so the block must have passed the check. Two programs of 6 and 9
    // words measure 6 + 1 + 9 + 1 + 1 = 18.
    const uint32_t* at = pcode;
    for (int32_t i = 0; i < techniques; ++i) {
        while (*at != 0) at += LengthOf(*at);
        ++at;
    }
    return static_cast<uint32_t>(at - pcode) + 1;
}

// Returns whether the method has a usable effect, making one from the description if there is
// none. A refused effect stays attached, so later calls report the failure again without another
// parse.
bool EnsureEffect(RenderMethod* m, size_t descriptionWords) {
    if (m->mpEffect) return m->mpEffect->IsGood();
    if (!m->mpEffectDescription) return false;
    auto* effect = new ETTObject(m->mpEffectDescription, descriptionWords);
    if (!effect) return false;
    m->mpEffect = effect;
    return effect->IsGood();
}

// The copy shares the parent's description, names and effect, counted as one more user, but gets
// its own program words, because buffers are recorded inside them. If the parent has no code or is
// not constructed, the copy is left without code, and its destructor then only releases the
// effect.
void CopyPcode(RenderMethod* copy) {
    RenderMethod* parent = copy->mpParent;
    copy->mpEffectDescription = parent->mpEffectDescription;
    copy->mBuiltIn = parent->mBuiltIn;
    copy->mpParameterNames = parent->mpParameterNames;
    copy->mpEffect = parent->mpEffect;
    if (copy->mpEffect) copy->mpEffect->AddUser();
    copy->mTechniqueParameter = parent->mTechniqueParameter;
    copy->mpLink = nullptr;
    copy->mpProgramTable = nullptr;
    ETTObject* effect = parent->mpEffect;
    if (!effect || !parent->mpPcode || !parent->IsConstructed()) return;
    // Sized by the number of programs in the block (GetTechniqueCount), not by the number of slots
    // (GetNumTechniques), since several slots can name one program.
    const uint32_t words = MeasureBlock(parent->mpPcode, effect->GetTechniqueCount());
    uint32_t* code = AllocWords(words + 1, "ZOLT::RenderMethod(RenderMethod &parent) allocating PCode block");
    if (!code) return;
    std::memcpy(code, parent->mpPcode.get(), size_t(words) * 4);
    code[words] = 0;
    // Buffers the parent's programs hold are the parent's: the copy makes its own.
    ZOLTInternal::ClearBufferWords(code, effect->GetTechniqueCount());
    copy->mpPcode = code;
    // For a copy the stream block and the code are the same memory, so the streams must be
    // released before the words are freed.
    copy->mpStreamBlock = parent->mpStreamBlock ? code : nullptr;
    BuildProgramTable(copy);
}

// Dynamic buffers the programs made while drawing (opcodes 5, 8, 76).
void ReleaseDynamicBuffers(RenderMethod* m) {
    // Reaches the programs through the program table, so it must run before FreeProgramTable. Two
    // slots may name the same program; the second visit finds 0xFFFFFFFF and skips it.
    ETTObject* effect = m->mpEffect;
    const int32_t slots = effect ? effect->GetNumTechniques() : 0;
    for (int32_t i = 0; i < slots && m->mpProgramTable; ++i) {
        uint32_t* program = m->mpProgramTable.get()[i];
        if (!program) continue;
        ForEachInstruction(program, [&](uint32_t* in, uint32_t) {
            const uint32_t op = OpcodeOf(*in);
            if (op == DYNAMIC_STREAM || op == DYNAMIC_STREAM_BY_INDEX) {
                VertexBuffer* buffer = in[4] == 0xFFFFFFFFu ? nullptr : BufferOf(in[4]);
                if (buffer) BufferManager::DestroyVertexBuffer(&buffer, in[1]);
                in[4] = 0xFFFFFFFFu;
                in[5] = 0;
            } else if (op == DYNAMIC_INDICES) {
                IndexBuffer* buffer = in[2] == 0xFFFFFFFFu ? nullptr : FromAddr32<IndexBuffer>(in[2]);
                if (buffer) BufferManager::DestroyIndexBuffer(&buffer);
                in[2] = 0xFFFFFFFFu;
            }
        });
    }
}

// The order matters: dynamic buffers are found through the program table and streams through the
// effect and the code, so all buffers go first, then the words and the table, and the effect last.
void ReleaseCopy(RenderMethod* m) {
    ReleaseDynamicBuffers(m);
    ReleaseStreamTables(m);
    if (m->mpPcode) {
        FreeWords(m->mpPcode);
        m->mpPcode = nullptr;
    }
    FreeProgramTable(m);
    ETTObject::ReleaseUser(m->mpEffect);
    m->mpEffect = nullptr;
}

// Words readable from p: the section's room for a file; built-in data is
// trusted and only needs a bound its parse cannot reach.
size_t WordsAt(const void* p, DynamicLoader* loader) {
    // RoomAt counts bytes, and the division drops a partial word at the end. Without a loader the
    // bound is 1048576 words.
    if (loader) return loader->RoomAt(p) / 4;
    return size_t(1) << 20;
}

// Attaches an effect, checks the p-code, then builds the tables. A failure at any step reports the
// reason and leaves the program table unset, so Execute returns without drawing. A method already
// constructed is left alone.
void Construct(RenderMethod* m, DynamicLoader* loader) {
    if (m->IsConstructed()) return;
    // Effect: shared through the link for methods from files.
    size_t descriptionWords = 0;
    // For built-in methods mpLink is the chain of the built-in list, so it may only be read as a
    // link to the effect's holder when mBuiltIn is 0.
    if (m->mpLink && !m->mBuiltIn) {
        RenderMethod* link = m->mpLink;
        if (loader && loader->RoomAt(link) < sizeof(RenderMethod)) {
            Report(1, "RenderMethod: linked method runs past its section\n");
            return;
        }
        // The linked record may not have been constructed yet and can hold a value that is no live
        // effect. Dropping it here lets the next step make the effect on the link, where other
        // methods with the same link find it.
        if (!ETTObject::IsLive(link->mpEffect)) link->mpEffect = nullptr;
        if (!link->mpEffect && link->mpEffectDescription) {
            link->mpEffect = new ETTObject(link->mpEffectDescription, WordsAt(link->mpEffectDescription, loader));
        }
        m->mpEffect = link->mpEffect;
        // Counted even if the effect turns out to be refused, because the destructor releases one
        // user for every method that holds an effect.
        if (m->mpEffect) m->mpEffect->AddUser();
    } else {
        descriptionWords = WordsAt(m->mpEffectDescription, loader);
        EnsureEffect(m, descriptionWords);
        if (m->mpEffect) m->mpEffect->AddUser();
    }
    ETTObject* effect = m->mpEffect;
    if (!effect || !effect->IsGood()) {
        Report(1, "RenderMethod: the effect description was refused; the method draws nothing\n");
        return;
    }
    const size_t room = WordsAt(m->mpPcode, loader);
    ZOLTInternal::PcodeCheck check(loader);
    // Has to come before BuildProgramTable: the walks there follow instruction lengths and
    // addresses with no bounds of their own.
    if (!check.CheckMethod(m, room)) {
        Report(1, "RenderMethod: p-code refused: %s\n", check.Reason());
        return;
    }
    BuildProgramTable(m);
}

}  // namespace

// ---- The object ------------------------------------------------------------------
RenderMethod::RenderMethod(uint32_t* pcode, const uint32_t* effectDescription, ETTObject* effect,
                           const Addr32<const char>* parameterNames, uint32_t builtIn)
    : mpPcode(pcode),
      mpProgramTable(nullptr),
      mpEffectDescription(effectDescription),
      mpEffect(effect),
      mpLink(ZOLTInternal::gBuiltInList),
      mpParameterNames(const_cast<Addr32<const char>*>(parameterNames)),
      mBuiltIn(builtIn),
      mCopy(0),
      mpParent(nullptr),
      mpStreamBlock(nullptr),
      mTechniqueParameter(-1) {
    // The initialiser list has already stored the old head in mpLink, so this completes the
    // insertion at the front. The effect and program table come later, from
    // ConstructBuiltInRenderMethods.
    ZOLTInternal::gBuiltInList = this;
}

// Copies at once when the parent is ready, otherwise joins the pending list until
// CompletePendingRenderMethodCopies. Only a pointer to the parent is kept, so the parent must
// still exist when the queue is worked off.
RenderMethod::RenderMethod(RenderMethod& parent)
    : mpPcode(nullptr),
      mpProgramTable(nullptr),
      mpEffectDescription(parent.mpEffectDescription),
      mpEffect(nullptr),
      mpLink(nullptr),
      mpParameterNames(parent.mpParameterNames),
      mBuiltIn(parent.mBuiltIn),
      mCopy(1),
      mpParent(&parent),
      mpStreamBlock(nullptr),
      mTechniqueParameter(parent.mTechniqueParameter) {
    if (parent.mpEffect && parent.IsConstructed()) {
        CopyPcode(this);
    } else {
        mpLink = ZOLTInternal::gPendingCopies;
        ZOLTInternal::gPendingCopies = this;
    }
}

RenderMethod::~RenderMethod() {
    // Leave whichever list still holds this method.
    RenderMethod** head = mCopy ? &ZOLTInternal::gPendingCopies : &ZOLTInternal::gBuiltInList;
    if (*head == this) {
        *head = mpLink;
    } else {
        for (RenderMethod* at = *head; at; at = at->mpLink) {
            if (at->mpLink.get() != this) continue;
            at->mpLink = mpLink;
            break;
        }
    }
    if (mCopy) {
        // A copy without code is still pending or was made from a parent without any; it can hold
        // an effect but no buffers or tables.
        if (mpPcode) {
            ReleaseCopy(this);
        } else {
            ETTObject::ReleaseUser(mpEffect);
            mpEffect = nullptr;
        }
        return;
    }
    // A method that DestroyBuiltInRenderMethods has already taken down has neither table nor
    // effect left, so it is not released twice.
    if (IsConstructed() || mpEffect) Constructors::RenderMethodDestructor(this);
}

// The name list ends with a 0 entry. No list counts as no parameters.
uint32_t RenderMethod::GetParameterCount() const {
    uint32_t n = 0;
    if (const Addr32<const char>* names = mpParameterNames)
        while (names[n].raw() != 0) ++n;
    return n;
}

// Counts the effect's slots, the valid indices of the program table. This is not the effect's own
// GetTechniqueCount, which counts the programs in the p-code block.
int32_t RenderMethod::GetTechniqueCount() const { return mpEffect ? mpEffect->GetNumTechniques() : 0; }

// Null for a slot out of range, for a slot without a technique and for a method that was never
// constructed.
const uint32_t* RenderMethod::GetProgram(int32_t slot) const {
    if (!mpProgramTable || slot < 0 || slot >= GetTechniqueCount()) return nullptr;
    return mpProgramTable.get()[slot];
}

// Swaps a generic blend opcode for a processor variant: the next number for SSE, the one after for
// 3DNow, with SSE preferred when both are there. The length is written back unchanged, so walks
// over the program stay in step. Without either extension nothing changes.
void RenderMethod::RewriteForProcessor(uint32_t* instruction) {
    const CPUINFO* cpu = CPU_getinfo();
    const bool sse = cpu && cpu->hassse;
    const bool amd = cpu && cpu->has3dnow && !sse;
    if (!sse && !amd) return;
    uint32_t op = OpcodeOf(*instruction);
    switch (op) {
    case BLEND_TO_SHADER: case BLEND_TO_PALETTE: case BLEND_TO_SHADER_B: case BLEND_TO_PALETTE_B:
        op += sse ? 1 : 2;
        break;
    default: return;
    }
    *instruction = Word(op, LengthOf(*instruction));
}

// ---- The interpreter ---------------------------------------------------------------
void RenderMethod::Execute(GeoPrim* primitive) {
    // The context is one global that the handlers read, so a second Execute must not start while
    // one is running. It is refilled from the primitive on each call.
    ZOLTInternal::PcodeContext& c = ZOLTInternal::gPcode;
    std::memset(c.textures, 0, sizeof c.textures);
    GeoPrimParam* params = primitive->Params();
    c.paramBase = params;
    c.param = params;
    // The state of another primitive is not this one's.
    c.state = &ZOLTInternal::gDefaultState;
    c.blendTable = nullptr;
    c.blendCount = 0;
    ETTObject* effect = mpEffect;
    const Addr32<uint32_t>* table = mpProgramTable;
    if (!table) return;
    int32_t slot = 0;
    // The parameter's first 16-bit value picks the slot; without such a parameter slot 0 is used.
    // Missing data or a value outside the slots draws nothing.
    if (mTechniqueParameter >= 0) {
        const auto* data = static_cast<const int16_t*>(params[mTechniqueParameter].mpData.get());
        if (!data) return;
        slot = data[0];
        if (slot < 0 || slot >= effect->GetNumTechniques()) return;
    }
    uint32_t* ip = table[slot];
    const auto* record = static_cast<const DrawRecord*>(params[0].mpData.get());
    if (!ip || !record) return;
    effect->mCurrentSlot = slot;
    c.effect = effect;
    c.draw = *record;
    c.ip = ip;
    const ZOLTInternal::PcodeHandler* handlers = ZOLTInternal::gPcodeHandlers;
    // The header runs outside the loop so that it does not use up a parameter. The instruction
    // after it starts at params[0] and the next at params[1], unless a handler moves c.param
    // itself.
    handlers[OpcodeOf(*ip)]();
    ip += LengthOf(*ip);
    while (*ip != 0) {
        c.ip = ip;
        // Kept from before the call, so the step uses the original length even if the handler
        // rewrites the instruction. The loop also advances its own ip, not c.ip.
        const uint32_t word = *ip;
        handlers[OpcodeOf(word)]();
        ip += LengthOf(word);
        ++c.param;
    }
}

void RenderMethod::UpdateDynamicStreams(GeoPrim* primitive) {
    if (!mpProgramTable) return;
    int32_t highest = 0;
    if (mTechniqueParameter >= 0) {
        const auto* data = static_cast<const int16_t*>(primitive->Params()[mTechniqueParameter].mpData.get());
        if (!data) return;
        // The second 16-bit value is the highest slot to update, while Execute uses the first one
        // to choose what to draw. With 3 slots and a value of 3 it is cut to 2, so slots 0, 1 and
        // 2 are updated; a negative value updates none.
        highest = data[1];
    }
    const int32_t slots = GetTechniqueCount();
    if (highest >= slots) highest = slots - 1;
    for (int32_t slot = 0; slot <= highest; ++slot) {
        uint32_t* program = mpProgramTable.get()[slot];
        if (program) ZOLTInternal::UpdateProgramStreams(program, primitive->Params(), GetParameterCount());
    }
}

bool RenderMethod::StripUploads(GeoPrim*, int32_t index) {
    // Shared by all methods. The first call after mpLink differs from the last one seen only
    // records it; the following calls with the same link go on to strip.
    static RenderMethod* lastLink = nullptr;
    if (mpLink.get() != lastLink) {
        lastLink = mpLink;
        return true;
    }
    if (!mpPcode || !mpProgramTable || index <= 0) return true;
    const int32_t techniques = mpEffect->GetTechniqueCount();
    uint32_t* at = mpPcode;
    for (int32_t t = 0; t < techniques; ++t) {
        while (*at != 0) {
            const uint32_t op = OpcodeOf(*at);
            // Replaces the upload by a blank of the same length, so the program keeps its layout.
            // The change is made in the method's own code and stays. The walk steps over draw
            // blocks whole, leaving nested instructions untouched.
            if (op == VS_CONSTANTS || op == SET_STATE || op == VS_MATRIX) *at = Word(BLANK, LengthOf(*at));
            at += LengthOf(*at);
        }
        ++at;
    }
    return true;
}

// ---- Type constructor and destructor ------------------------------------------------
namespace Constructors {
void RenderMethodConstructor(void* object, DynamicLoader* loader) {
    auto* m = static_cast<RenderMethod*>(object);
    // The record must lie wholly inside its section before any of its fields is read or written.
    if (loader && loader->RoomAt(object) < sizeof(RenderMethod)) {
        Report(1, "RenderMethod: record runs past its section\n");
        return;
    }
    if (loader) {
        // What the library fills in is never taken from the file.
        m->mBuiltIn = 0;
        m->mCopy = 0;
        m->mpParent = nullptr;
        if (!ETTObject::IsLive(m->mpEffect)) m->mpEffect = nullptr;
    }
    // Methods that are not built in carry their stream instructions in the p-code itself, which is
    // what makes BuildProgramTable create buffers for them.
    if (!m->mBuiltIn) m->mpStreamBlock = m->mpPcode;
    m->mpProgramTable = nullptr;
    Construct(m, loader);
}

// Buffers are released while the table and the effect that lead to them still exist. The p-code is
// not freed, because these methods were given it; only a copy owns its words. mpLink stays too, so
// a list walk can go on after the call.
void RenderMethodDestructor(void* object) {
    auto* m = static_cast<RenderMethod*>(object);
    // Buffers made while drawing go with the method (they would outlive it otherwise).
    if (m->IsConstructed()) ReleaseDynamicBuffers(m);
    if (m->mpEffect && m->mpStreamBlock && !m->mBuiltIn && m->IsConstructed()) ReleaseStreamTables(m);
    m->mpStreamBlock = nullptr;
    FreeProgramTable(m);
    // Shared effects go with the last method that holds them.
    ETTObject::ReleaseUser(m->mpEffect);
    m->mpEffect = nullptr;
}
}  // namespace Constructors

}  // namespace ZOLT

// ---- Start-up and shut-down -------------------------------------------------------
namespace ZOLTInternal {

void ConstructBuiltInRenderMethods() {
    LinkBuiltInRenderMethods();
    ++gConstructions;
    for (RenderMethod* m = gBuiltInList; m; m = m->mpLink) {
        // Lets the function be called again, as only methods without a finished construction are
        // tried.
        if (m->IsConstructed()) continue;
        ZOLT::Construct(m, nullptr);
    }
}

void CompletePendingRenderMethodCopies() {
    ++gCopyCompletions;
    RenderMethod* m = gPendingCopies;
    // The list is detached first, so that copies still waiting can be put back on a fresh one
    // during the walk. The next pointer is read beforehand because mpLink is cleared and reused. A
    // copy of a copy that is visited before its parent is completed waits for the next call.
    gPendingCopies = nullptr;
    while (m) {
        RenderMethod* next = m->mpLink;
        m->mpLink = nullptr;
        if (m->mpParent && m->mpParent->IsConstructed())
            ZOLT::CopyPcode(m);
        else {
            m->mpLink = gPendingCopies;
            gPendingCopies = m;
        }
        m = next;
    }
}

void DestroyBuiltInRenderMethods() {
    ++gDestructions;
    // The device goes: what the handlers sent to it goes with it.
    gHandlerCache = HandlerStateCache();
    // Both caches must forget the old device's state; otherwise settings could be taken as already
    // sent to a new device that never received them.
    ResetHandlerCaches();
    for (RenderMethod* m = gBuiltInList; m; m = m->mpLink) ZOLT::Constructors::RenderMethodDestructor(m);
}

}  // namespace ZOLTInternal
