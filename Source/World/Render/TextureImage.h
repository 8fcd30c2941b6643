// Shape files made fit for the current device: texture formats the device
// takes, sizes within its limits (powers of two, squares), mip levels and
// halving on request. One global image serves every texture loader.
#pragma once
#include <cstddef>
#include <cstdint>

struct SHAPEHEADER;
namespace ZOLT {
struct DeviceCapabilities;
}

// ---- The device format table ----------------------------------------------------------
// Rows of the table in order (the settings file lists them so); 0 past the end.
int FormatTableRows();
uint32_t FormatOfTableRow(int row);
bool IsTableFormat(uint32_t format);
bool IsDXTFormat(uint32_t format);
int ShapeTypeOfFormat(uint32_t format);    // 0x78 when not in the table
uint32_t FormatOfShapeType(int shapeType);  // low 7 bits compared; R5G6B5 when none
int BitsOfFormat(uint32_t format);          // 32 when not in the table
const char* NameOfFormat(uint32_t format);  // "<Unknown D3D format>" when not in the table
uint32_t FormatOfName(const char* name);    // exact names; R5G6B5 when none
int PaletteBitsOfFormat(uint32_t format);   // 32 for P8
uint32_t AlignUp(uint32_t value, uint32_t alignment);  // alignment a power of two
int32_t FormatImageBytes(uint32_t format, int width, int height);
// Bits of the format over the bits of the shape's type; 0 for a shape type without a depth.
float FormatBitsRatio(uint32_t format, const SHAPEHEADER* shape);
// Just past the last block of the image's chain (a checked chain); null for none.
const uint8_t* ShapeChainEnd(const SHAPEHEADER* image);
bool HasExtension(const char* name, const char* extension);
bool IsShapeFileName(const char* name);
bool IsArchiveFileName(const char* name);

// Alpha kinds of a source image.
enum : int { ALPHA_OPAQUE = 0, ALPHA_ONE_BIT = 1, ALPHA_FULL = 2 };
// The alpha kind of an image (a checked chain); detect measures the pixels.
int ShapeAlphaKind(const SHAPEHEADER* image, bool detect);

// The flags a loader puts in force around one load.
struct ShapeOptions {
    uint8_t detectAlpha = 0;
    uint8_t unpack = 0;
    uint8_t mipMaps = 0;
    uint8_t halfSize = 0;
    uint8_t halfSizeDecompressed = 0;
    uint8_t progress = 0;
};

class TextureImage {
public:
    static constexpr size_t kInitialBuffer = 0x500000;
    static constexpr int kFormatCount = 36;

    TextureImage();
    // Reads the settings file "<folder>\<fileName>" and counts as set up
    // whether or not the file was there (a missing one reads as all zeros).
    TextureImage(const char* fileName, const char* folder);
    ~TextureImage();
    TextureImage(const TextureImage&) = delete;
    TextureImage& operator=(const TextureImage&) = delete;

    // 0, or 8 when the buffer could not grow (the old size is kept if it can be).
    int GrowBuffer(size_t size);
    size_t GetBufferSize() const { return mBufferSize; }

    // Takes the device's formats, limits and size rules from a capability record.
    void FillFromDevice(const ZOLT::DeviceCapabilities* caps);
    void SetDeviceFormats(const uint32_t* formats, int count);
    void ChooseDeviceFormats();
    uint32_t ChooseTargetFormat(int bitsPerPixel, int alphaKind) const;
    bool HasFormat(uint32_t format) const;
    bool SupportsShapeType(int shapeType) const;
    void ClampSize(int* width, int* height) const;
    // The power-of-two and square rules alone.
    void FitShape(int* width, int* height) const;

    // The options in force: a loader's, else the image's own.
    const ShapeOptions& Options() const { return *mOptions; }
    void InstallOptions(const ShapeOptions* options) { mOptions = options ? options : &mOwnOptions; }

    // Whether any image of a (checked) shape file would change in a conversion.
    bool ShapeNeedsConversion(const void* file) const;

    // A (checked) shape file converted for the device into a new untagged
    // block of exactly its size; null without a device or when an image
    // cannot be converted. Only a file that needs more room than the pixel
    // buffer has is tried again with a larger buffer, which is given back
    // afterwards. The memory class is not used.
    void* ConvertShape(const void* file, int32_t memoryClass);
    // A shape file of an archive converted into a block tagged "persist
    // shape" in CLASS_TRACK, sized to fit; null when missing, refused, not
    // convertible or without a device.
    void* LoadArchiveShape(const char* archivePath, const char* name);
    // The same into a block of another memory class and tag (car textures).
    void* LoadArchiveShape(const char* archivePath, const char* name, int32_t memoryClass, const char* tag);
    // Converts into the output area; the end of the converted file, or null
    // when it does not fit or an image cannot be converted.
    uint8_t* ConvertShapeFile(const void* file, uint8_t* out, size_t capacity);
    // The same with the used size returned; 0, or 8 on failure.
    int ConvertShapeFileInto(const void* file, uint8_t* out, size_t capacity, size_t* used);
    // One image chain; the end of what was written, or null.
    uint8_t* ConvertOneShape(const SHAPEHEADER* image, uint8_t* out, size_t space, bool unpack, bool companion);
    // One unpacked image into a target format at a scale of the clamped
    // size; *space in: room, out: bytes used. 0, or 8 when it does not fit
    // or cannot be made.
    int ConvertImage(const SHAPEHEADER* image, uint8_t* out, uint32_t target, size_t* space, float scale);
    // The image in the shape type of the format: the image itself when it
    // has that type already, else a new shape (the caller frees it with
    // SHAPE_free), or null when it cannot be converted.
    static const SHAPEHEADER* ConvertToFormatType(const SHAPEHEADER* image, uint32_t format);
    // ConvertImage through the pixel buffer into a new block of the memory
    // class, exactly its size; null without a device or when it cannot be
    // made or does not fit the buffer.
    void* ConvertImageToBlock(const SHAPEHEADER* image, uint32_t target, float scale, int32_t memoryClass);

    // ---- The settings file ("TexConv.ini") ----
    // From the graphics device's capability record: 0, or 3 without a device.
    int SetupFromDevice();
    // Writes "<folder>\<fileName>": 0, or 2 when not set up.
    int SaveSettings(const char* fileName, const char* folder) const;
    // Reads "<folder>\<fileName>" into cleared settings; always 0.
    int LoadSettings(const char* fileName, const char* folder);
    // Same state, size rules and limits, and every format of this image's
    // 36 (empty entries too) that a settings file can hold somewhere in the
    // other's. The checksum is not compared.
    bool SameSettings(const TextureImage& other) const;
    bool SettingsDiffer(const TextureImage& other) const { return !SameSettings(other); }

    // ---- Converting ahead of time ----
    // An archive with its shape files converted, written to outPath: 0, or 8
    // when the source cannot be loaded or the result cannot be made or written.
    int ConvertArchiveShapes(const char* outPath, const char* sourcePath, uint8_t* out, size_t capacity,
                             int32_t bigMemoryClass, int32_t loadMemoryClass);
    // "<source>\<name>" converted into "<target>\<name>": 1, or 8 when it
    // cannot be loaded or written.
    int ConvertShapeFileToFolder(const char* name, const char* target, const char* source, uint8_t* out,
                                 size_t capacity, int32_t loadMemoryClass);
    // Every shape file of the source folder (and, for ConvertFolder, every
    // archive) converted into the target folder; 0.
    int ConvertFolderShapes(const char* target, const char* source, uint8_t* out, size_t capacity,
                            int32_t loadMemoryClass);
    int ConvertFolder(const char* target, const char* source, uint8_t* out, size_t capacity, int32_t bigMemoryClass,
                      int32_t loadMemoryClass);

    // Whether a device was found; conversions need one.
    bool HasDevice() const { return mState == 0; }
    int32_t mState = 2;  // 0 once set up from the device
    uint8_t mPowerOfTwo = 0;
    uint8_t mSquare = 0;
    int32_t mMaxWidth = 0;
    int32_t mMaxHeight = 0;
    int32_t mCrc = 0;
    // The "nomipmap" option: no levels are ever added.
    uint8_t mNoMipMaps = 0;
    uint32_t mDeviceFormats[kFormatCount] = {};
    uint32_t mFormats16[3] = {};  // by alpha kind, for sources of 16 bits or fewer
    uint32_t mFormats32[3] = {};  // for the others

    // Borrowed by loaders to read a shape file before converting it.
    class ScratchLock {
    public:
        explicit ScratchLock(TextureImage* image);
        ~ScratchLock();
        ScratchLock(const ScratchLock&) = delete;
        ScratchLock& operator=(const ScratchLock&) = delete;
        void* GetData() const { return mImage->mScratch; }
        size_t GetSize() const { return mImage->mScratchSize; }
        // Grows the block to at least size and copies the source into it; false when it cannot grow.
        bool Assign(const void* source, size_t size);
        // Copies the block's first size bytes out; false when it holds fewer.
        bool CopyOut(void* destination, size_t size) const;
        // Makes the block exactly size bytes, keeping what fits; false (the
        // block as it was) when it cannot.
        bool Resize(size_t size);

    private:
        TextureImage* mImage;
    };

private:
    uint8_t* mBuffer = nullptr;
    size_t mBufferSize = 0;
    const ShapeOptions* mOptions;
    ShapeOptions mOwnOptions;
    uint8_t* mScratch = nullptr;
    size_t mScratchSize = 0;
    bool mScratchInUse = false;
    // The last conversion failed for want of room in its output area (a
    // larger one may take it), not because the file cannot be converted.
    bool mOutOfRoom = false;
};

// The game's one image.
TextureImage& GetTextureImage();

// Puts its flags in force on the game's image for its lifetime.
class ShapeLoadOptions : public ShapeOptions {
public:
    ShapeLoadOptions();
    ~ShapeLoadOptions();
    ShapeLoadOptions(const ShapeLoadOptions&) = delete;
    ShapeLoadOptions& operator=(const ShapeLoadOptions&) = delete;
};

// Whether the device takes DXT3 shapes as they are.
bool DeviceSupportsDXT3();

// The start-up's texture settings: reads the old "TexConv.ini" of the save
// folder, sets the game's image up from the device, writes the file anew.
// True when the textures would need converting again.
bool UpdateTextureSettingsFile(const char* saveFolder);
// What the last start-up decided.
bool TexturesNeedReconversion();

// Makes sure the folder exists (a probe file shows it can be written to).
void EnsureFolderExists(const char* folder);
// Makes sure the folder that holds the path exists.
void EnsureFolderPathExists(const char* path);
