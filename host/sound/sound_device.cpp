#include "host/sound/sound_device.h"

#include <SDL.h>
#include <dlfcn.h>

namespace host {

namespace {

#define READERS_SDL_AUDIO_FUNCTIONS(X) \
    X(InitSubSystem)                   \
    X(QuitSubSystem)                   \
    X(GetNumAudioDevices)              \
    X(OpenAudioDevice)                 \
    X(CloseAudioDevice)                \
    X(PauseAudioDevice)                \
    X(QueueAudio)                      \
    X(GetQueuedAudioSize)

struct SdlAudio {
#define READERS_SDL_AUDIO_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
    READERS_SDL_AUDIO_FUNCTIONS(READERS_SDL_AUDIO_MEMBER)
#undef READERS_SDL_AUDIO_MEMBER
};

// At most this much sound waits in the device's queue: a child that runs
// ahead of the wall clock loses sound rather than lagging behind it.
constexpr Uint32 MOST_QUEUED = pc::SOUND_SAMPLE_RATE * 2 / 4;  // a quarter second
// When the queue has run dry, this much silence goes first, so that the
// next bursts of samples play without gaps.
constexpr size_t LEAD_SAMPLES = pc::SOUND_SAMPLE_RATE / 25;

const SdlAudio* load_sdl_audio() {
    static SdlAudio library;
    static bool tried = false, ok = false;
    if (!tried) {
        tried = true;
        void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        ok = handle != nullptr;
#define READERS_SDL_AUDIO_LOAD(name)                                                          \
    if (ok) {                                                                                 \
        library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "SDL_" #name)); \
        ok = library.name != nullptr;                                                         \
    }
        READERS_SDL_AUDIO_FUNCTIONS(READERS_SDL_AUDIO_LOAD)
#undef READERS_SDL_AUDIO_LOAD
    }
    return ok ? &library : nullptr;
}

// Loads SDL2 and opens the device at the first sound, so that a run that
// plays none never maps the library and the sound stack it brings.
class SoundDevice final : public pc::SoundOutput {
  public:
    ~SoundDevice() override {
        if (device_) sdl_->CloseAudioDevice(device_);
        if (initialised_) sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    }

    void play(const int16_t* samples, size_t count) override {
        if (!open()) return;
        const Uint32 queued = sdl_->GetQueuedAudioSize(device_);
        if (queued > MOST_QUEUED) return;
        if (queued == 0) {
            static const int16_t silence[LEAD_SAMPLES] = {};
            sdl_->QueueAudio(device_, silence, sizeof silence);
        }
        sdl_->QueueAudio(device_, samples, static_cast<Uint32>(count * sizeof(int16_t)));
    }

  private:
    bool open() {
        if (tried_) return device_ != 0;
        tried_ = true;
        sdl_ = load_sdl_audio();
        if (!sdl_) return false;
        if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        initialised_ = true;
        if (sdl_->GetNumAudioDevices(0) <= 0) return false;
        SDL_AudioSpec want{}, have{};
        want.freq = pc::SOUND_SAMPLE_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_) sdl_->PauseAudioDevice(device_, 0);
        return device_ != 0;
    }

    const SdlAudio* sdl_ = nullptr;
    bool tried_ = false;
    bool initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<pc::SoundOutput> open_sound_device() {
    return std::make_unique<SoundDevice>();
}

}  // namespace host
