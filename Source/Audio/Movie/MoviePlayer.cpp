// The intro movie: chosen by the player's language, played full screen over
// the AV layer, the sound driving the clock.
#include "Source/Audio/Movie/MoviePlayer.h"

#include <cstdio>
#include <new>

#include "Source/Audio/Audio.h"
#include "Source/Audio/Movie/AvMovie.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/TextureImage.h"
#include "Source/World/TickTrace.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "nixa/timer.h"
#include "platform/window.h"

namespace {

// PlayMovie clears this on entry, so a stop set before the movie starts has no effect.
bool gStop = false;
bool gEndedByPlayer = false;
MoviePassObserver gObserver = nullptr;

// Indexed by the language setting; the first entry also serves settings out of range and is the
// last resort.
constexpr const char* kSuffixes[] = {"E.MAD", "F.MAD", "G.MAD", "I.MAD", "SP.MAD", "S.MAD", "K.MAD"};
constexpr int kSuffixCount = int(sizeof(kSuffixes) / sizeof(kSuffixes[0]));
constexpr int kMoviePath = 7;
constexpr uint32_t kMovieClassFlag = 0x400;
constexpr int kEscapeScanCode = 0x01;

}  // namespace

void SetMovieStopFlag(bool stop) { gStop = stop; }
bool MovieEndedByPlayer() { return gEndedByPlayer; }
void SetMoviePassObserver(MoviePassObserver observer) { gObserver = observer; }

// The buffer must hold 260 bytes. The language's own movie is preferred, then the first one that
// exists in table order. If there is none, the first name is returned anyway, and PlayMovie
// reports it missing. Setting 2 gives qrzG.MAD, or logoG.MAD for the logo.
void BuildIntroMovieName(char* buffer, bool logo) {
    const char* folder = GetPath(kMoviePath);
    const char* base = logo ? "logo" : "qrz";
    int language = GetGameSetting(kSettingLanguage);
    if (language < 0 || language >= kSuffixCount) language = 0;
    snprintf(buffer, 260, "%s%s%s", folder, base, kSuffixes[language]);
    if (FileExists(buffer)) return;
    for (const char* suffix : kSuffixes) {
        snprintf(buffer, 260, "%s%s%s", folder, base, suffix);
        if (FileExists(buffer)) return;
    }
    snprintf(buffer, 260, "%s%s%s", folder, base, kSuffixes[0]);
}

// Returns true once at least one picture was drawn, however the movie ended. Both flags are reset
// before the early exits, so a movie that is skipped does not report the player's key from the one
// before.
bool PlayMovie(const char* fileName, int skippable, bool withSound) {
    TickTrace::Note("PlayMovie");
    gStop = false;
    gEndedByPlayer = false;
    const bool sound = withSound && !OptionSet(OPT_nosnd);
    if (OptionSet(OPT_nomovie) || !fileName || WINDOW_quitrequested()) return false;
    RenderContext* context = ZOLT::GetRenderContext();
    const ZOLT::DeviceCapabilities* caps = ZOLT::GetDeviceCaps();
    if (!context || !caps) return false;
    // Small textures skip the movie, unless the texture converter was never
    // set up from this device (its state still "not set up").
    constexpr int32_t kTexturesNotSetUp = 2;
    // A 640 by 480 picture needs a texture of exactly 1024 by 512, as the renderer rounds up to
    // powers of two.
    if ((caps->caps.MaxTextureWidth < 1024 || caps->caps.MaxTextureHeight < 512) &&
        GetTextureImage().mState != kTexturesNotSetUp)
        return false;
    // A missing movie is skipped before the stream buffer would warn about it.
    if (!FileExists(fileName)) {
        PRINT_datafault(fileName, "missing; the movie is skipped");
        return false;
    }

    static AV::Allocator allocator;
    AV::SetAllocator(&allocator);
    // Set after SetAllocator, which resets the class to 0, and before the first allocation, so
    // that all the movie's memory carries it.
    allocator.memoryClass = uint32_t(CLASS_AUDIO) | kMovieClassFlag;
    void* memory = AV::Allocate("", int32_t(sizeof(AV::Movie)));
    if (!memory) {
        AV::ClearAllocator();
        return false;
    }
    AV::Movie* movie = new (memory) AV::Movie(fileName, 0x100000, AV::MOVIE_STREAM, sound ? 0 : 1);
    // The lead of 33 ms makes each frame due that much ahead of the clock.
    FRAME* frame = movie->Begin(1, 33);
    bool shown = false;
    if (!frame) {
        PRINT_datafault(fileName, "has no picture (damaged); the movie is skipped");
    } else {
        // The renderer keeps a pointer to this drawer, so the drawer has to outlive it; it lasts
        // to the end of this block.
        ZOLT::DrawGouraudTextured drawer;
        drawer.Init();
        // Begin has already started the clock and sound. They stand still while the view port and
        // texture are made, or that time would count as playback and pictures would be late.
        movie->Pause();
        ZOLT::Viewport* viewport = context->CreateViewport();
        float width = 800.0f, height = 600.0f;
        context->GetResolution(&width, &height);
        AV::FrameRenderer* renderer = nullptr;
        if (viewport) {
            // The view port's size first: the screen projection is made from it.
            viewport->SetViewport(0.0f, 0.0f, width, height, 0.0f, 1.0f);
            viewport->SetScreenOrthographic(0.0f, 200.0f);
            ZOLT::Matrix4 identity;
            identity.SetIdentity();
            viewport->SetViewMatrix(&identity);
            viewport->SetClearColour(0xFF000000u);
            viewport->SetPlatformParameter(1.5f);
            renderer = AV::CreateFrameRenderer(movie->GetDecoder(), frame, context, &drawer, 2);
        }
        if (renderer) {
            const MAD_FRAME* f = static_cast<const MAD_FRAME*>(frame);
            // Stretches any frame size to 800 by 600: a 640 by 480 one is scaled by 1.25 both
            // ways. The position set next replaces the centred one the renderer chose for the
            // unscaled size.
            renderer->SetScale(800.0f / float(f->mWidth), 600.0f / float(f->mHeight));
            renderer->SetPosition(0.0f, 0.0f, 0.0f);
            movie->Play();
            CInputMediator* input = GetSubsystem<CInputMediator>(SLOT_INPUT);
            bool isNew = true;
            // Each pass draws once, whether or not a new frame is due, so pass counts drawings and
            // not movie frames.
            for (int pass = 0;; ++pass) {
                // A quit request (the close box, Ctrl+C, termination) ends the
                // movie before its next picture.
                if (WINDOW_quitrequested()) break;
                context->BeginFrame();
                viewport->Begin();
                viewport->Clear(3);
                if (isNew) renderer->DrawFrame(frame);
                else renderer->Redraw();
                viewport->End();
                if (gObserver) gObserver(pass, movie->CurrentFrameNumber());
                context->EndFrame();
                shown = true;
                SYNCTASK_poll(0);
                THREAD_sleep(0);
                // DrawFrame has given the frame back to the codec, so from here frame must not be
                // touched until a new one is fetched; Redraw works from the texture alone.
                isNew = false;
                if (movie->IsNextFrameDue()) {
                    renderer->BeforeFetch();
                    frame = movie->GetFrame(movie->NextFramePosition());
                    isNew = true;
                    // Null is the movie's end, and leaves nothing to release below.
                    if (!frame) break;
                }
                // Keys and gStop are looked at only from pass 61 on, while a quit request is seen
                // on every pass.
                if (pass > 60) {
                    // Escape ends any movie; a skippable one ends on any key or button.
                    if (input && skippable && input->PollInputAnyKey()) {
                        gEndedByPlayer = true;
                        break;
                    }
                    // One of the two polls runs on each of these passes before GetKeyDown is asked
                    // for Escape.
                    if (input && !skippable) input->PollInput();
                    if (input && input->GetKeyDown(kEscapeScanCode)) {
                        gEndedByPlayer = true;
                        break;
                    }
                    if (gStop) break;
                }
            }
            // A frame fetched but not drawn goes back to the codec.
            if (frame && isNew) movie->GetDecoder()->Codec()->ReleaseFrame(frame);
            // The movie leaves a black screen, not its last picture standing.
            context->BeginFrame();
            viewport->Begin();
            viewport->Clear(3);
            viewport->End();
            context->EndFrame();
            // The renderer was built in AV memory, so it is destroyed by hand, and while the
            // allocator is still set, or its memory would not be freed.
            renderer->~FrameRenderer();
            AV::Free(renderer);
        } else if (frame) {
            // Without a renderer nothing has drawn the first frame, so it is released here.
            movie->GetDecoder()->Codec()->ReleaseFrame(frame);
        }
        if (viewport) context->DestroyViewport(viewport);
    }
    // Close needs the allocator, so it comes before ClearAllocator. The destructor calls it again
    // and finds everything already cleared.
    movie->Close();
    movie->~Movie();
    CallFreeHook(memory);
    allocator.memoryClass = 0;
    AV::ClearAllocator();
    return shown;
}
