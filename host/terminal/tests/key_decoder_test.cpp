/*
 * Checks how KeyDecoder turns the bytes a terminal sends into the key pairs, ASCII and scan code,
 * of a PC keyboard. Bytes go in through feed, which adds finished keys to a list and holds back a
 * sequence still incomplete; expire then stands for the end of the wait and gives out what was
 * held. The table runs both steps for one key at a time, while the tests after it look at split,
 * unknown and unfinished input, at the quit and suspend keys and at added sequences.
 */
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/keyboard.h"

namespace host {
namespace {

// The family matters because the same bytes can mean different keys: ESC O S is F4 in xterm but
// the keypad minus on the Linux console. An ascii of 0 means the key gives no character, as for F1
// or Alt+x.
struct Case {
    TerminalFamily family;
    const char* sequence;
    uint8_t ascii, scan;
};

std::string family_name(TerminalFamily f) {
    switch (f) {
        case TerminalFamily::Xterm:
            return "xterm";
        case TerminalFamily::Tmux:
            return "tmux";
        case TerminalFamily::Linux:
            return "linux";
    }
    // Reached only by a value that is none of the enumerators; with no default label, a compiler
    // can still warn when a family is added and not named above.
    return "?";
}

// Expiring after the feed is what brings out a lone Esc; for a finished sequence nothing is left
// and it adds no key.
std::vector<DecodedKey> decode(TerminalFamily family, const std::string& bytes) {
    KeyDecoder decoder(family);
    std::vector<DecodedKey> keys;
    decoder.feed(bytes.data(), bytes.size(), keys);
    decoder.expire(keys);
    return keys;
}

constexpr auto X = TerminalFamily::Xterm;
constexpr auto T = TerminalFamily::Tmux;
constexpr auto L = TerminalFamily::Linux;

// What each terminal sends for each PC key, and the (ASCII, scan code) pair
// the PC's keyboard gives for it.
const Case CASES[] = {
    // xterm
    {X, "\x1bOP", 0, 0x3B},
    {X, "\x1bOQ", 0, 0x3C},
    {X, "\x1bOR", 0, 0x3D},
    {X, "\x1bOS", 0, 0x3E},
    {X, "\x1b[15~", 0, 0x3F},
    {X, "\x1b[17~", 0, 0x40},
    {X, "\x1b[18~", 0, 0x41},
    {X, "\x1b[19~", 0, 0x42},
    {X, "\x1b[20~", 0, 0x43},
    {X, "\x1b[21~", 0, 0x44},
    {X, "\x1b[1;2P", 0, 0x54},
    {X, "\x1b[21;2~", 0, 0x5D},
    {X, "\x1b[1;5P", 0, 0x5E},
    {X, "\x1b[15;5~", 0, 0x62},
    {X, "\x1b[1;3Q", 0, 0x69},
    {X, "\x1b[21;3~", 0, 0x71},
    {X, "\x1b[1;7P", 0, 0x68},  // Ctrl+Alt: Alt wins, as on the PC
    {X, "\x1b[H", 0, 0x47},
    {X, "\x1bOH", 0, 0x47},
    {X, "\x1b[F", 0, 0x4F},
    {X, "\x1bOF", 0, 0x4F},
    {X, "\x1b[5~", 0, 0x49},
    {X, "\x1b[6~", 0, 0x51},
    {X, "\x1b[2~", 0, 0x52},
    {X, "\x1b[3~", 0, 0x53},
    {X, "\x1b[A", 0, 0x48},
    {X, "\x1bOB", 0, 0x50},
    {X, "\x1b[C", 0, 0x4D},
    {X, "\x1bOD", 0, 0x4B},
    {X, "\x1b[1;5D", 0, 0x73},
    {X, "\x1bOk", '+', 0x4E},
    {X, "\x1bOm", '-', 0x4A},
    {X, "\x1bOM", 0x0D, 0x1C},
    {X, "\x1bOw", '7', 0x47},
    {X, "+", '+', 0x0D},
    {X, "-", '-', 0x0C},
    {X, "\x1b[24~", 0, 0x86},    // F12, the screenshot key
    {X, "\x1b[24;2~", 0, 0x88},  // Shift+F12, the copy key
    // tmux (TERM screen-256color, tmux-256color)
    {T, "\x1bOP", 0, 0x3B},
    {T, "\x1b[21~", 0, 0x44},
    {T, "\x1b[1~", 0, 0x47},
    {T, "\x1b[4~", 0, 0x4F},
    {T, "\x1b[1;2S", 0, 0x57},
    {T, "\x1b[17;5~", 0, 0x63},
    {T, "\x1b[20;3~", 0, 0x70},
    {T, "\x1bOA", 0, 0x48},
    {T, "\x1b[6~", 0, 0x51},
    {T, "\x1bOk", '+', 0x4E},
    {T, "\x1bOm", '-', 0x4A},
    {T, "\x1b[24~", 0, 0x86},
    {T, "\x1b[24;2~", 0, 0x88},
    // the Linux console
    {L, "\x1b[[A", 0, 0x3B},
    {L, "\x1b[[B", 0, 0x3C},
    {L, "\x1b[[E", 0, 0x3F},
    {L, "\x1b[17~", 0, 0x40},
    {L, "\x1b[21~", 0, 0x44},
    {L, "\x1b[23~", 0, 0x54},
    {L, "\x1b[34~", 0, 0x5D},
    {L, "\x1b[1~", 0, 0x47},
    {L, "\x1b[4~", 0, 0x4F},
    {L, "\x1b[5~", 0, 0x49},
    {L, "\x1b[6~", 0, 0x51},
    {L, "\x1b[2~", 0, 0x52},
    {L, "\x1b[3~", 0, 0x53},
    {L, "\x1b[B", 0, 0x50},
    {L, "\x1bOl", '+', 0x4E},
    {L, "\x1bOS", '-', 0x4A},
    {L, "\x1b[24~", 0, 0x86},  // F12 (and Shift+F2): the screenshot key
    {L, "\x1b[25~", 0, 0x56},  // Shift+F3
    // every terminal: Esc, Enter, Backspace, Tab, letters, digits, Alt+digit
    {X, "\x1b", 0x1B, 0x01},
    {L, "\x1b", 0x1B, 0x01},
    {T, "\r", 0x0D, 0x1C},
    {X, "\x7f", 0x08, 0x0E},
    {L, "\x08", 0x08, 0x0E},
    {T, "\t", 0x09, 0x0F},
    {X, "a", 'a', 0x1E},
    {X, "Q", 'Q', 0x10},
    {L, "5", '5', 0x06},
    {T, " ", ' ', 0x39},
    {X,
     "\x1b"
     "1",
     0, 0x3B},
    {T,
     "\x1b"
     "5",
     0, 0x3F},
    {L,
     "\x1b"
     "0",
     0, 0x44},
    {X, "\x1bx", 0, 0x2D},
    // Ctrl with a letter and with ]: the built-in demo runner's own key
    {X, "\x01", 0x01, 0x1E},
    {T, "\x1d", 0x1D, 0x1B},
};

TEST(KeyDecoder, EachTerminalSequenceGivesThePcKey) {
    for (const Case& c : CASES) {
        // PrintToString shows the escape bytes as text, so a failure does not send them to the
        // terminal that runs the test.
        SCOPED_TRACE(family_name(c.family) + " " + testing::PrintToString(std::string(c.sequence)));
        auto keys = decode(c.family, c.sequence);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].key.ascii, c.ascii);
        EXPECT_EQ(keys[0].key.scan, c.scan);
        EXPECT_FALSE(keys[0].quit);
    }
}

TEST(KeyDecoder, FamiliesOfTermValues) {
    EXPECT_EQ(terminal_family("xterm-256color"), TerminalFamily::Xterm);
    EXPECT_EQ(terminal_family("screen-256color"), TerminalFamily::Tmux);
    EXPECT_EQ(terminal_family("tmux-256color"), TerminalFamily::Tmux);
    EXPECT_EQ(terminal_family("linux"), TerminalFamily::Linux);
    // A TERM value of neither other family falls back to xterm.
    EXPECT_EQ(terminal_family("rxvt-unicode"), TerminalFamily::Xterm);
}

TEST(KeyDecoder, LoneEscWaitsForTheDelayThenStandsAlone) {
    KeyDecoder decoder(TerminalFamily::Xterm);
    std::vector<DecodedKey> keys;
    decoder.feed("\x1b", 1, keys);
    // Esc also begins the longer sequences, so it cannot be given out until more bytes or the
    // delay decide.
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.pending());
    decoder.expire(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key.ascii, 0x1B);
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
    KeyDecoder decoder(TerminalFamily::Linux);
    std::vector<DecodedKey> keys;
    // No expire follows: the A must finish the key by itself, with the bytes before it kept in the
    // decoder from one feed to the next.
    for (char c : std::string("\x1b[[A")) decoder.feed(&c, 1, keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key.scan, 0x3B);
}

TEST(KeyDecoder, RunsOfKeysAndUnknownSequences) {
    // Esc Esc is two Escs; an unknown CSI sequence (F13, a mouse report
    // fragment) and a non-ASCII character are skipped whole, losing no key.
    auto keys = decode(TerminalFamily::Xterm, "\x1b\x1b\x1b[25~\x1b[1;2Xq\xc3\xa9+\x1b[B");
    // The five are Esc, Esc, q, + and Down. The third ESC byte is not an Esc key, since it opens
    // ESC [ 25 ~, and c3 a9 is one character in UTF-8, so both its bytes go.
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].key.ascii, 0x1B);
    EXPECT_EQ(keys[1].key.ascii, 0x1B);
    EXPECT_EQ(keys[2].key.ascii, 'q');
    EXPECT_EQ(keys[3].key.ascii, '+');
    EXPECT_EQ(keys[4].key.scan, 0x50);
}

TEST(KeyDecoder, UnfinishedSequenceAtTheDelayIsEscAndItsBytes) {
    auto keys = decode(TerminalFamily::Xterm, "\x1b[");
    // The bytes may have been typed as keys, so the held Esc and bracket come out in their order.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key.ascii, 0x1B);
    EXPECT_EQ(keys[1].key.ascii, '[');
}

TEST(KeyDecoder, CtrlCIsTheQuitRequest) {
    auto keys = decode(TerminalFamily::Tmux, "a\x03");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_FALSE(keys[0].quit);
    // With signal keys off in the terminal's modes, Ctrl-C comes as byte 03h, and the decoder
    // marks it instead of a signal ending the program.
    EXPECT_TRUE(keys[1].quit);
}

TEST(KeyDecoder, CtrlZIsTheSuspendRequestInEveryFamily) {
    for (TerminalFamily family :
         {TerminalFamily::Xterm, TerminalFamily::Tmux, TerminalFamily::Linux}) {
        // The literal is split because a is a hex digit: written together, \x1aa would be read as
        // one escape.
        auto keys = decode(family,
                           "\x1a"
                           "a");
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_TRUE(keys[0].suspend);
        EXPECT_FALSE(keys[0].quit);
        EXPECT_FALSE(keys[1].suspend);
        EXPECT_EQ(keys[1].key.ascii, 'a');
    }
}

TEST(KeyDecoder, TerminalDescriptionAddsOnlyWhatTheTableLacks) {
    KeyDecoder decoder(TerminalFamily::Xterm);
    decoder.add_sequence("\x1b[Z", {0, 0x0F});    // new: taken
    decoder.add_sequence("\x1bOP", {0, 0x44});    // known: the table's F1 stays
    decoder.add_sequence("\x1b[1;2", {0, 0x44});  // would hide Shift+F1: left out
    std::vector<DecodedKey> keys;
    const std::string bytes = "\x1b[Z\x1bOP\x1b[1;2P";
    decoder.feed(bytes.data(), bytes.size(), keys);
    // Had the prefix been taken, ESC [ 1 ; 2 could match early and leave P as a fourth key.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key.scan, 0x0F);
    EXPECT_EQ(keys[1].key.scan, 0x3B);
    EXPECT_EQ(keys[2].key.scan, 0x54);
}

// F11 is the search key in xterm's family; on the Linux console the same
// sequence is Shift+F1.
TEST(KeyDecoder, F11IsTheSearchKeyInXterm) {
    auto keys = decode(TerminalFamily::Xterm, "\x1b[23~");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(is_search_key(keys[0].key));
    keys = decode(TerminalFamily::Linux, "\x1b[23~");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key.scan, 0x54);  // Shift+F1
}

}  // namespace
}  // namespace host
