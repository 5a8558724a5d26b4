// SDL2, loaded when a window opens: the readers start without loading it
// and its sixty libraries, and run where it is not installed.
#pragma once

#include <SDL.h>

#include <string>

namespace host {

// The SDL functions the window uses.
#define READERS_SDL_FUNCTIONS(X) \
    X(CreateRenderer)            \
    X(CreateTexture)             \
    X(CreateWindow)              \
    X(DestroyRenderer)           \
    X(DestroyTexture)            \
    X(DestroyWindow)             \
    X(FlushEvents)               \
    X(GetDisplayUsableBounds)    \
    X(GetCurrentVideoDriver)     \
    X(GetError)                  \
    X(GetRendererOutputSize)     \
    X(GetTicks)                  \
    X(GetWindowFlags)            \
    X(HideWindow)                \
    X(InitSubSystem)             \
    X(LockTexture)               \
    X(PollEvent)                 \
    X(PumpEvents)                \
    X(QuitSubSystem)             \
    X(RaiseWindow)               \
    X(RenderClear)               \
    X(RenderCopy)                \
    X(RenderPresent)             \
    X(RenderReadPixels)          \
    X(SetClipboardText)          \
    X(SetHint)                   \
    X(SetRenderDrawColor)        \
    X(SetTextureScaleMode)       \
    X(SetWindowFullscreen)       \
    X(SetWindowTitle)            \
    X(ShowWindow)                \
    X(StopTextInput)             \
    X(UnlockTexture)             \
    X(WaitEvent)                 \
    X(WaitEventTimeout)

struct SdlLibrary {
#define READERS_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
    READERS_SDL_FUNCTIONS(READERS_SDL_MEMBER)
#undef READERS_SDL_MEMBER
};

// The library, loaded at the first call; null with a one-line reason where
// it is not installed.
const SdlLibrary* load_sdl(std::string& error);

}  // namespace host
