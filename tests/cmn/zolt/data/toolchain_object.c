/* A small data object as a standard toolchain builds it, for the loader
   tests: typed symbols, pointers into its own sections (data, read-only data,
   uninitialised data), an import from the caller and a render state made at
   load time. Built for a little-endian 32-bit MIPS target. */
struct Model {
    int id;
    const char* name;
    int* counter;
    int* scratch;
    void* state;
    int* external;
};

extern int host_value;
extern char render_state[] __asm__(
    "__ZOLT::GeoPrimState:::RUNTIME_ALLOC::SetPrimitiveType=ZOLT::PT_LINELIST;SetCullEnable=true;UID=7");

static int scratch[8];
int counter = 42;
const char model_name[] = "toolchain car";

struct Model car __asm__("__Model:::car") = {7, model_name, &counter, &scratch[2], render_state, &host_value};
int* scratch_end = &scratch[8];
