// Prints the text on the X server's clipboard (SDL asks its owner for it):
// what the window's tests read back after a copy key typed into a reader.
#include <SDL.h>

#include <cstdio>

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "clipboard_text: %s\n", SDL_GetError());
        return 1;
    }
    char* text = SDL_GetClipboardText();
    const bool ok = text && std::fputs(text, stdout) >= 0;
    SDL_free(text);
    SDL_Quit();
    return ok ? 0 : 1;
}
