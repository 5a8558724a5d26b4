// How the child's DOS reads the names it is given: a path's drive prefix,
// the devices by name, FCB names as paths, and search patterns in FCB form.
#pragma once

#include <cstdint>
#include <string>

namespace pc::dos {

// DOS error codes the child's services return.
constexpr uint16_t ERROR_INVALID_FUNCTION = 1;
constexpr uint16_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint16_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint16_t ERROR_TOO_MANY_OPEN = 4;
constexpr uint16_t ERROR_ACCESS_DENIED = 5;
constexpr uint16_t ERROR_BAD_HANDLE = 6;
constexpr uint16_t ERROR_INVALID_ACCESS = 12;
constexpr uint16_t ERROR_INVALID_DRIVE = 15;
constexpr uint16_t ERROR_CURRENT_DIRECTORY = 16;
constexpr uint16_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint16_t ERROR_NO_MORE_FILES = 18;

constexpr uint8_t NO_DRIVE = 0xFF;

// A path's drive ("B:..." drive 1; without a prefix the current one; a
// prefix that is no letter NO_DRIVE) and the rest after the prefix.
struct DrivePrefix {
    uint8_t drive = NO_DRIVE;
    std::string rest;
};
DrivePrefix drive_prefix(const std::string& path, uint8_t current);

// "X:NAME.EXT" of an FCB's drive byte (0 the current drive, 1 A, ...)
// and its 11-character name: the one spelling of FCB names as paths.
std::string fcb_path(uint8_t drive_byte, uint8_t current, const char name11[11]);

// The devices a name reaches, whatever its drive, folder or extension.
enum class Device : uint8_t { None, Con, Nul, Aux, Prn, Clock };
Device device_of(const std::string& path);

// A search pattern ("*.TXT", "A?C") in FCB form: '*' fills its part with
// '?'; and whether an FCB name matches it.
void fcb_pattern(const std::string& pattern, char out[11]);
bool fcb_matches(const char pattern[11], const char name11[11]);

}  // namespace pc::dos
