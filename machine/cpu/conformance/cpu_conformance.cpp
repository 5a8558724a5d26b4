// Runs the hardware-captured 8086 test cases (one instruction each, its
// state before and after as a real 8086 left it) on the core and says which
// differ.
//
//     cpu_conformance [--metadata=FILE] FILE...
//
// FILE is an opcode file of the suite (XX.json.gz or XX.R.json.gz, R the
// ModR/M reg field); the metadata (each opcode's status and the flags it
// leaves undefined) defaults to metadata.json beside the first file.
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "machine/cpu/i8086.h"

namespace {

using nlohmann::json;
using pc::cpu::Cpu;
using pc::cpu::Registers;

// Replays recorded test cases on the Cpu core and tallies passed, failed and skipped ones, which
// decide the exit code. main finds the metadata, allocates one memory image and hands it to
// run_file for each file; run_file parses the list and passes each case to run_case, which loads
// the initial state, runs one instruction and compares the result with the final state. The memory
// image is shared by all cases, so run_case relies on finding it zeroed and clears the addresses
// its case named before it returns.
constexpr uint32_t kMemorySize = 0x100000;
// Failures described in full for each file; the others only counted.
constexpr int kFailuresShown = 3;

// The least machine a single instruction needs. Ports read FFh and ignore writes, and an escape
// opcode does nothing beyond its decoding. Answering false to software_interrupt makes the core go
// through the vector table in memory, so INT can be compared by the stack and the CS:IP it leaves.
// later_cpu remembers that the core refused the opcode, which run_case reports as a difference.
struct Bus final : pc::cpu::Bus {
    bool later_cpu = false;
    uint8_t port_in(uint16_t) override { return 0xFF; }
    void port_out(uint16_t, uint8_t) override {}
    bool software_interrupt(Cpu&, uint8_t) override { return false; }
    void escape(Cpu&, uint8_t, uint8_t, int32_t) override {}
    void later_cpu_opcode(Cpu&, uint16_t, uint16_t) override { later_cpu = true; }
};

std::optional<std::string> read_gzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        int n = gzread(f, buffer, sizeof buffer);
        // A negative count is a read or decompression error. The text gathered so far is dropped
        // with it, so a damaged file is reported as unreadable instead of being parsed in part.
        if (n < 0) {
            gzclose(f);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    gzclose(f);
    return out;
}

std::optional<json> read_json(const std::string& path, bool gzipped) {
    std::string text;
    if (gzipped) {
        auto t = read_gzip(path);
        if (!t) return std::nullopt;
        text = std::move(*t);
    } else {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return std::nullopt;
        char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line turns into nullopt. Callers therefore see one kind of failure, whether the file did not
    // open, did not decompress or did not parse.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// The register names of the suite, in the order of Registers.
constexpr const char* kWordNames[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
constexpr const char* kSegmentNames[4] = {"es", "cs", "ss", "ds"};

// The pointer leads into the Registers passed in, so the same lookup serves to set the CPU's
// registers, to build the expected ones and to read both for the comparison. An unknown name gives
// null, which a caller must test when the name comes from a test file.
uint16_t* register_of(Registers& r, const std::string& name) {
    for (int i = 0; i < 8; ++i)
        if (name == kWordNames[i]) return &r.word[i];
    for (int i = 0; i < 4; ++i)
        if (name == kSegmentNames[i]) return &r.segment[i];
    if (name == "ip") return &r.ip;
    if (name == "flags") return &r.flags;
    return nullptr;
}

// What the metadata says of one opcode file.
struct Status {
    std::string status = "normal";
    uint16_t flags_mask = 0xFFFF;
};

// Starts from the defaults and narrows them: first the opcode's entry, then its entry for the reg
// field when there is one. Each key is tested with contains before it is indexed, because indexing
// a const json object with an absent key is undefined. Whatever is absent or of the wrong type
// leaves the default, so an unknown opcode is compared on all 16 flag bits.
Status status_of(const json& metadata, const std::string& opcode, const std::string& reg) {
    Status s;
    if (!metadata.is_object() || !metadata.contains("opcodes")) return s;
    const json& opcodes = metadata["opcodes"];
    if (!opcodes.is_object() || !opcodes.contains(opcode)) return s;
    const json* entry = &opcodes[opcode];
    if (!reg.empty() && entry->is_object() && entry->contains("reg") &&
        (*entry)["reg"].is_object() && (*entry)["reg"].contains(reg))
        entry = &(*entry)["reg"][reg];
    if (!entry->is_object()) return s;
    if (entry->contains("status") && (*entry)["status"].is_string())
        s.status = (*entry)["status"].get<std::string>();
    if (entry->contains("flags-mask") && (*entry)["flags-mask"].is_number_unsigned())
        s.flags_mask = static_cast<uint16_t>((*entry)["flags-mask"].get<unsigned>());
    return s;
}

// The opcodes that the core leaves to a later CPU.
bool later_cpu_opcode(unsigned opcode) {
    return (opcode >= 0x60 && opcode <= 0x6F) || opcode == 0xC0 || opcode == 0xC1 ||
           opcode == 0xC8 || opcode == 0xC9 || opcode == 0x0F;
}

struct Counts {
    long passed = 0;
    long failed = 0;
    long skipped = 0;
};

// A memory entry is a pair of address and byte value. The type tests come first because get would
// throw on other types, and the address bound keeps the index inside the memory image.
bool valid_address(const json& pair) {
    return pair.is_array() && pair.size() == 2 && pair[0].is_number_unsigned() &&
           pair[1].is_number_unsigned() && pair[0].get<uint64_t>() < kMemorySize &&
           pair[1].get<uint64_t>() < 256;
}

// Runs one case; empty when it passed, else what differed.
std::string run_case(const json& test, std::vector<uint8_t>& memory, uint16_t flags_mask) {
    if (!test.is_object() || !test.contains("initial") || !test.contains("final"))
        return "not a test case";
    const json& initial = test["initial"];
    const json& final = test["final"];
    if (!initial.is_object() || !final.is_object()) return "not a test case";

    // A fresh Bus and Cpu for each case, so that no halt, interrupt shadow or later_cpu mark
    // carries over from the case before.
    Bus bus;
    Cpu cpu(memory.data(), bus);
    std::vector<uint32_t> touched;
    if (initial.contains("ram") && initial["ram"].is_array()) {
        for (const json& pair : initial["ram"]) {
            if (!valid_address(pair)) continue;
            auto address = pair[0].get<uint32_t>();
            memory[address] = static_cast<uint8_t>(pair[1].get<unsigned>());
            touched.push_back(address);
        }
    }
    if (initial.contains("regs") && initial["regs"].is_object()) {
        for (auto& [name, value] : initial["regs"].items()) {
            uint16_t* reg = register_of(cpu.regs, name);
            if (reg && value.is_number_unsigned())
                *reg = static_cast<uint16_t>(value.get<unsigned>());
        }
    }
    // The expected registers begin as the initial ones, and the final state is laid over them. A
    // register that the final state leaves out must therefore come through the instruction
    // unchanged.
    Registers expected = cpu.regs;
    if (final.contains("regs") && final["regs"].is_object()) {
        for (auto& [name, value] : final["regs"].items()) {
            uint16_t* reg = register_of(expected, name);
            if (reg && value.is_number_unsigned())
                *reg = static_cast<uint16_t>(value.get<unsigned>());
        }
    }

    // One instruction here includes its prefixes and, under REP, all its repetitions, since the
    // core's step returns only when the whole string operation is over.
    cpu.run(1);

    std::string differences;
    char line[96];
    if (bus.later_cpu) differences += " later-cpu-opcode";
    // Index 0 to 7 are the word registers, 8 to 11 the segments, 12 is IP and 13 FLAGS. All these
    // names are known to register_of, so its result needs no null test here.
    for (int i = 0; i < 14; ++i) {
        const char* name = i < 8     ? kWordNames[i]
                           : i < 12  ? kSegmentNames[i - 8]
                           : i == 12 ? "ip"
                                     : "flags";
        uint16_t want = *register_of(expected, name);
        uint16_t got = *register_of(cpu.regs, name);
        if (i == 13) {
            want &= flags_mask;
            got &= flags_mask;
        }
        if (want != got) {
            std::snprintf(line, sizeof line, " %s=%04X (want %04X)", name, got, want);
            differences += line;
        }
    }
    if (final.contains("ram") && final["ram"].is_array()) {
        for (const json& pair : final["ram"]) {
            if (!valid_address(pair)) continue;
            auto address = pair[0].get<uint32_t>();
            auto want = static_cast<uint8_t>(pair[1].get<unsigned>());
            if (memory[address] != want) {
                std::snprintf(line, sizeof line, " [%05X]=%02X (want %02X)", address,
                              memory[address], want);
                differences += line;
            }
            touched.push_back(address);
        }
    }
    // Puts the shared memory back to zero for the next case. An address listed in both the initial
    // and the final state is cleared twice, which does no harm.
    for (uint32_t address : touched) memory[address] = 0;
    return differences;
}

Counts run_file(const std::string& path, const json& metadata, std::vector<uint8_t>& memory) {
    Counts counts;
    std::string file = std::filesystem::path(path).filename().string();
    // XX.json.gz or XX.R.json.gz.
    std::string opcode = file.substr(0, 2);
    std::string reg;
    // "80.3.json.gz" has a digit between two dots and gives reg "3"; in "80.json.gz" the fourth
    // character is 'j', so reg stays empty and the whole opcode's entry applies.
    if (file.size() > 4 && file[2] == '.' && file[3] >= '0' && file[3] <= '7' && file[4] == '.')
        reg = file.substr(3, 1);
    unsigned opcode_value = 0;
    bool hex = opcode.size() == 2 && std::isxdigit(static_cast<unsigned char>(opcode[0])) &&
               std::isxdigit(static_cast<unsigned char>(opcode[1]));
    if (hex) opcode_value = static_cast<unsigned>(std::stoul(opcode, nullptr, 16));
    Status status = status_of(metadata, opcode, reg);

    bool gzipped = file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0;
    auto tests = read_json(path, gzipped);
    if (!tests || !tests->is_array()) {
        std::printf("%s: cannot be read as a list of test cases\n", file.c_str());
        // Counted as one failure, so that a missing or damaged file makes the exit code 1 and
        // cannot pass for a clean run.
        counts.failed = 1;
        return counts;
    }
    // The core hands these opcodes to the machine instead of running them, so cases for the 8086's
    // prefix or alias meaning of them would all differ. They are counted as skipped, which does
    // not affect the exit code.
    if (hex && later_cpu_opcode(opcode_value) &&
        (status.status == "prefix" || status.status == "alias")) {
        counts.skipped = static_cast<long>(tests->size());
        std::printf("%s: 0 passed, 0 failed, %ld skipped (%s of a later CPU's opcode)\n",
                    file.c_str(), counts.skipped, status.status.c_str());
        return counts;
    }
    std::vector<std::string> shown;
    for (const json& test : *tests) {
        std::string differences = run_case(test, memory, status.flags_mask);
        if (differences.empty()) {
            ++counts.passed;
            continue;
        }
        ++counts.failed;
        if (shown.size() < kFailuresShown) {
            std::string name = test.is_object() && test.contains("name") && test["name"].is_string()
                                   ? test["name"].get<std::string>()
                                   : "?";
            shown.push_back(name + ":" + differences);
        }
    }
    std::printf("%s: %ld passed, %ld failed\n", file.c_str(), counts.passed, counts.failed);
    for (const std::string& s : shown) std::printf("    %s\n", s.c_str());
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    std::string metadata_path;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // rfind with position 0 can match only at the start, so this is a prefix test; the prefix
        // is 11 characters long, hence the substr(11) below.
        if (arg.rfind("--metadata=", 0) == 0)
            metadata_path = arg.substr(11);
        else
            files.push_back(arg);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: cpu_conformance [--metadata=FILE] FILE...\n");
        return 2;
    }
    if (metadata_path.empty())
        metadata_path =
            (std::filesystem::path(files.front()).parent_path() / "metadata.json").string();
    auto metadata = read_json(metadata_path, false);
    if (!metadata) {
        std::fprintf(stderr, "cpu_conformance: cannot read the metadata %s\n",
                     metadata_path.c_str());
        return 2;
    }

    std::vector<uint8_t> memory(kMemorySize, 0);
    Counts total;
    for (const std::string& file : files) {
        Counts c = run_file(file, *metadata, memory);
        total.passed += c.passed;
        total.failed += c.failed;
        total.skipped += c.skipped;
    }
    if (total.skipped)
        std::printf("%ld passed, %ld failed, %ld skipped\n", total.passed, total.failed,
                    total.skipped);
    else
        std::printf("%ld passed, %ld failed\n", total.passed, total.failed);
    // Exit code 0 when nothing failed and 1 when something did; 2 is returned above for a usage
    // error or unreadable metadata, before any case has run.
    return total.failed ? 1 : 0;
}
