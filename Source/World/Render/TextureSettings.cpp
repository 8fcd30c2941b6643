// The texture settings file ("TexConv.ini"), and converting shape files and
// archives ahead of time into a folder.
#include "Source/World/Render/TextureImage.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/World/Render/BigBuilder.h"
#include "Source/World/Render/Graphics.h"
#include "nixa/bigdir.h"
#include "nixa/disk.h"
#include "nixa/file.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"

namespace {

constexpr const char* kSettingsFile = "TexConv.ini";
// Created and deleted again by probeFolder, so a file of this name already in a probed folder is
// truncated and then removed.
constexpr const char* kProbeFile = "EnsureFolderPathExists.txt";

// A null or empty folder leaves the bare name, which makes the path relative to the current
// directory. Either slash at the end counts as a separator, so "tex" and "tex\" both give
// "tex\a.ini" for the name "a.ini".
std::string joinPath(const char* folder, const char* name) {
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + (name ? name : "");
}

// A plain cast of a value above INT32_MAX would turn negative; 4294967295 becomes 2147483647 here
// instead.
int32_t clampedInt(uint32_t v) { return v > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

// Writes a whole file in place of any old one, never leaving half of one;
// false when it cannot.
bool writeWholeFile(const std::string& path, const void* data, size_t size) {
    // The size is tested before it is narrowed to 32 bits, so an oversized block is refused rather
    // than written with a wrong length.
    return size <= size_t(INT32_MAX) && FILE_replace(path.c_str(), data, int32_t(size));
}

// A shape file checked and converted into the output area; the converted
// size, or 0 (with a report) when it is kept as it was.
size_t convertOrKeep(TextureImage& image, const char* name, const void* data, int32_t size, uint8_t* out,
                     size_t capacity) {
    // ConvertShapeFile gets no source size to bound its reads, so the check against size has to
    // come first.
    if (!SHAPE_checkfile(data, size)) {
        PRINT_warning("TextureImage: %s is no usable shape file; it is kept unconverted\n", name);
        return 0;
    }
    // A null output area skips the conversion and ends in the same "kept" branch as a conversion
    // that fails.
    uint8_t* end = out ? image.ConvertShapeFile(data, out, capacity) : nullptr;
    if (!end) {
        PRINT_warning("TextureImage: %s cannot be converted into %zu bytes; it is kept unconverted\n", name,
                      capacity);
        return 0;
    }
    return size_t(end - out);
}

// Whether a file can be made in the folder: made, closed and deleted again.
bool probeFolder(const std::string& folder) {
    const std::string probe = joinPath(folder.c_str(), kProbeFile);
    FILEHANDLE handle;
    // Only the open decides the answer; the results of closing and deleting are not looked at.
    if (!FILE_open(probe.c_str(), FILEOPEN_CREATE | FILEOPEN_TRUNCATE, 100, &handle)) return false;
    FILE_close(handle, 100);
    FILE_delete(probe.c_str(), 100);
    return true;
}

// The folder that holds a path: cut after its last backslash, a trailing
// one dropped first; ".\" without one.
std::string containingFolder(const char* path) {
    // For example "a\b\c" gives "a\b\", "a\b\" gives "a\", and "a" gives ".\". Only backslashes
    // are cut at, while joinPath also accepts a forward slash as a separator.
    std::string p = path ? path : "";
    if (!p.empty() && p.back() == '\\') p.pop_back();
    const size_t cut = p.find_last_of('\\');
    return cut == std::string::npos ? std::string(".\\") : p.substr(0, cut + 1);
}

}  // namespace

// ---- The settings file -------------------------------------------------------------------
TextureImage::TextureImage(const char* fileName, const char* folder) : TextureImage() {
    // LoadSettings leaves mState at 2, and SaveSettings refuses that state. The 0 must therefore
    // be set after the load; it is set whether or not the file had anything to read.
    LoadSettings(fileName, folder);
    mState = 0;
}

int TextureImage::SetupFromDevice() {
    const ZOLT::DeviceCapabilities* caps = GetGraphicsCaps();
    // Without device capabilities the image keeps the settings it had.
    if (!caps) return 3;
    FillFromDevice(caps);
    return 0;
}

int TextureImage::SaveSettings(const char* fileName, const char* folder) const {
    // Settings just read by a direct LoadSettings call are refused here, because that call leaves
    // mState at 2.
    if (mState != 0) return 2;
    IniHandle ini(joinPath(folder, fileName).c_str(), false);
    ini.SetInt("General", "mPowerOf2", mPowerOfTwo ? 1 : 0);
    ini.SetInt("General", "mSquareOnly", mSquare ? 1 : 0);
    ini.SetUInt("General", "mMaxTextureWidth", uint32_t(mMaxWidth));
    ini.SetUInt("General", "mMaxTextureHeight", uint32_t(mMaxHeight));
    ini.SetUInt("General", "mCrc", uint32_t(mCrc));
    // Every row is written, unsupported formats as 0, so a 1 left in the file for a format the
    // device no longer has is replaced.
    for (int row = 0; row < FormatTableRows(); ++row) {
        const uint32_t format = FormatOfTableRow(row);
        ini.SetInt("Format", NameOfFormat(format), HasFormat(format) ? 1 : 0);
    }
    return 0;
}

int TextureImage::LoadSettings(const char* fileName, const char* folder) {
    // All fields are cleared before reading, so nothing from an earlier device or file survives in
    // an image that is loaded again.
    mState = 2;
    mPowerOfTwo = mSquare = 0;
    mMaxWidth = mMaxHeight = 0;
    mCrc = 0;
    mNoMipMaps = 0;
    mOwnOptions = ShapeOptions{};
    std::fill(std::begin(mDeviceFormats), std::end(mDeviceFormats), 0u);

    const IniHandle ini(joinPath(folder, fileName).c_str(), false);
    int32_t powerOfTwo = 0, square = 0;
    uint32_t width = 0, height = 0, crc = 0;
    ini.GetInt("General", "mPowerOf2", &powerOfTwo);
    ini.GetInt("General", "mSquareOnly", &square);
    ini.GetUInt("General", "mMaxTextureWidth", &width);
    ini.GetUInt("General", "mMaxTextureHeight", &height);
    ini.GetUInt("General", "mCrc", &crc);
    mPowerOfTwo = powerOfTwo != 0;
    mSquare = square != 0;
    mMaxWidth = clampedInt(width);
    mMaxHeight = clampedInt(height);
    // The value is saved as unsigned and cast back here, which keeps its bits: -1 is written as
    // 4294967295 and returns as -1.
    mCrc = int32_t(crc);
    int count = 0;
    for (int row = 0; row < FormatTableRows() && count < kFormatCount; ++row) {
        const uint32_t format = FormatOfTableRow(row);
        // Declared inside the loop so that a row cannot inherit the answer of the row before it.
        int32_t supported = 0;
        ini.GetInt("Format", NameOfFormat(format), &supported);
        // Supported formats are packed at the front in table order, and the slots behind them stay
        // 0. Only an exact 1 counts as supported.
        if (supported == 1) mDeviceFormats[count++] = format;
    }
    // The choice tables follow the formats read, so the image can convert.
    ChooseDeviceFormats();
    return 0;
}

bool TextureImage::SameSettings(const TextureImage& other) const {
    // Each format is searched for in the whole of the other array, so the order of the slots does
    // not matter. mCrc, mNoMipMaps and mOwnOptions take no part in the comparison.
    if (mState != other.mState || mPowerOfTwo != other.mPowerOfTwo || mSquare != other.mSquare ||
        mMaxWidth != other.mMaxWidth || mMaxHeight != other.mMaxHeight)
        return false;
    // Formats outside the table are in no settings file: a device would
    // differ from its own file by every one of them.
    for (uint32_t format : mDeviceFormats)
        if ((format == 0 || IsTableFormat(format)) &&
            std::find(std::begin(other.mDeviceFormats), std::end(other.mDeviceFormats), format) ==
            std::end(other.mDeviceFormats))
            return false;
    return true;
}

// Replaces the saved settings with the current device's and tells the caller whether the old ones
// no longer match. The save folder must end with its separator: "save\" becomes "save\.", but
// "save" would become "save.", a different name.
bool UpdateTextureSettingsFile(const char* saveFolder) {
    // The save folder itself, written as the folder's "." entry.
    const std::string folder = std::string(saveFolder ? saveFolder : "") + ".";
    // The old file has to be read before SaveSettings below writes over it, or the comparison
    // would be with the new values.
    const TextureImage old(kSettingsFile, folder.c_str());
    TextureImage& image = GetTextureImage();
    image.SetupFromDevice();
    image.SaveSettings(kSettingsFile, folder.c_str());
    // True when the old settings report no device, or when they differ from those now in the
    // shared image.
    return !old.HasDevice() || image.SettingsDiffer(old);
}

bool TexturesNeedReconversion() { return gTextureReconversion != 0; }

// ---- Folders ---------------------------------------------------------------------------------
void EnsureFolderExists(const char* folder) {
    const std::string f = folder ? folder : "";
    // The probe comes first, so a folder that already takes files costs no attempt to create
    // anything.
    if (probeFolder(f)) return;
    // containingFolder drops a trailing backslash first, so for "out\tex\" this call looks after
    // "out\" and the next line makes "tex" itself.
    EnsureFolderPathExists(f.c_str());
    FILEW32_createfolder(f.c_str());
}

void EnsureFolderPathExists(const char* path) {
    // Making a folder makes every missing one above it: no climb that a top
    // which cannot be written to would never end.
    const std::string folder = containingFolder(path);
    // Only the folder that holds the path is made, not the path's last part, so a file path can be
    // passed: "out\tex\a.ini" leads to "out\tex\".
    if (!probeFolder(folder)) FILEW32_createfolder(folder.c_str());
}

// ---- Converting ahead of time -------------------------------------------------------------
int TextureImage::ConvertArchiveShapes(const char* outPath, const char* sourcePath, uint8_t* out, size_t capacity,
                                       int32_t bigMemoryClass, int32_t loadMemoryClass) {
    // Builds the new archive in memory, member by member, and writes it out only at the end. The
    // area at out is reused for each shape, so it needs room for the largest converted shape, not
    // for their sum. Returns 0 on success and 8 on failure.
    int32_t size = 0;
    void* source = sourcePath ? FileLoadSized(sourcePath, &size, loadMemoryClass) : nullptr;
    if (!source) return 8;
    // The memory class is a global, so it is saved here and put back at the end. From here on
    // errors go into result instead of returning, because an early return would skip that step and
    // the two frees.
    const int32_t oldClass = gBigMemoryClass;
    gBigMemoryClass = bigMemoryClass;
    const size_t length = size_t(size);
    char why[160];
    // An unsound archive is reported but still used; the loop below tests each entry and leaves
    // out those it cannot read.
    if (BIGFILE_check(source, length, length, why, sizeof why) != BIGFILE_SOUND)
        ReportDataRefusal(sourcePath, "%s; its textures are read as far as they go\n", why);
    const uint32_t entries = BIGFILE_count(source, length);
    int result = 0;
    void* archive = QXSBIG_create();
    if (!archive) result = 8;

    // Counted beforehand because the progress display needs its total when it is made. The count
    // asks only for a readable name, so an entry whose data then fails is counted but never
    // stepped.
    int shapes = 0;
    char name[260];
    for (uint32_t i = 0; i < entries; ++i)
        if (BIGFILE_namebyindex(source, length, i, name, sizeof name) && IsShapeFileName(name)) ++shapes;
    std::optional<LoadProgress> progress;
    if (Options().progress) progress.emplace(shapes);

    for (uint32_t i = 0; i < entries && result == 0; ++i) {
        const void* data = BIGFILE_databyindex(source, length, i);
        uint32_t offset = 0, memberSize = 0;
        if (!BIGFILE_namebyindex(source, length, i, name, sizeof name) || !data ||
            !BIGFILE_find(source, length, nullptr, i, &offset, &memberSize)) {
            // An entry left out is no failure: result stays 0 and the archive is written without
            // it.
            ReportDataRefusal(sourcePath, "entry %u cannot be read; it is left out\n", i);
            continue;
        }
        // The original bytes are the default. Only a converted size other than 0 switches to the
        // output area, so other files and refused shapes are carried over unchanged.
        const void* add = data;
        size_t addSize = memberSize;
        if (IsShapeFileName(name)) {
            if (progress) progress->Step();
            const size_t converted = convertOrKeep(*this, name, data, int32_t(memberSize), out, capacity);
            if (converted) add = out, addSize = converted;
        }
        // The returned pointer replaces archive only when it is not null. After a failed add,
        // archive still holds the earlier block, which the cleanup below frees.
        void* grown = QXSBIG_add(archive, name, uint32_t(addSize), add, 16);
        if (grown) archive = grown;
        else result = 8;
    }
    // Ends the progress display before the archive is written; without one this does nothing.
    progress.reset();

    // A build that failed at any step is not written, so a file already at outPath is then left as
    // it was.
    if (result == 0 && !writeWholeFile(outPath ? outPath : "", archive, QXSBIG_size(archive))) {
        PRINT_warning("TextureImage: the converted archive %s cannot be written\n", outPath ? outPath : "");
        result = 8;
    }
    if (archive) MEM_free(archive);
    FILESYS_free(source);
    gBigMemoryClass = oldClass;
    return result;
}

// Returns 1 once a file is written, converted or not, and 8 on failure, whereas
// ConvertArchiveShapes reports success as 0.
int TextureImage::ConvertShapeFileToFolder(const char* name, const char* target, const char* source, uint8_t* out,
                                           size_t capacity, int32_t loadMemoryClass) {
    int32_t size = 0;
    void* file = FileLoadSized(joinPath(source, name).c_str(), &size, loadMemoryClass);
    if (!file) return 8;
    const size_t converted = convertOrKeep(*this, name, file, size, out, capacity);
    const std::string to = joinPath(target, name);
    // A converted size of 0 means the source was kept, so its own bytes are written and the target
    // folder still gets the file.
    const bool written = converted ? writeWholeFile(to, out, converted) : writeWholeFile(to, file, size_t(size));
    FILESYS_free(file);
    if (!written) {
        PRINT_warning("TextureImage: %s cannot be written\n", to.c_str());
        return 8;
    }
    return 1;
}

namespace {

// Every file of the source folder whose name passes the test, by name.
template <typename Visit>
void forEachFile(const char* source, bool (*wanted)(const char*), Visit&& visit) {
    // The visitor receives the bare file name without its folder, so callers join it with source
    // or target themselves.
    const std::string pattern = joinPath(source, "*.*");
    FINDDATA find;
    for (bool found = FILE_findfirst(pattern.c_str(), &find); found; found = FILE_findnext(&find))
        if (wanted(find.name)) visit(find.name);
    FILE_findclose(&find);
}

}  // namespace

int TextureImage::ConvertFolderShapes(const char* target, const char* source, uint8_t* out, size_t capacity,
                                      int32_t loadMemoryClass) {
    EnsureFolderExists(target);
    // The result of each file is dropped, so one that fails does not stop the rest, and the 0
    // returned says only that the walk has ended.
    forEachFile(source, IsShapeFileName, [&](const char* name) {
        ConvertShapeFileToFolder(name, target, source, out, capacity, loadMemoryClass);
    });
    return 0;
}

int TextureImage::ConvertFolder(const char* target, const char* source, uint8_t* out, size_t capacity,
                                int32_t bigMemoryClass, int32_t loadMemoryClass) {
    // This must come before the archives because it also makes the target folder, which
    // ConvertArchiveShapes does not do.
    ConvertFolderShapes(target, source, out, capacity, loadMemoryClass);
    forEachFile(source, IsArchiveFileName, [&](const char* name) {
        ConvertArchiveShapes(joinPath(target, name).c_str(), joinPath(source, name).c_str(), out, capacity,
                             bigMemoryClass, loadMemoryClass);
    });
    return 0;
}
