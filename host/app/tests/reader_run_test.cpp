// The readers started as programs, headless: the start-up checks of the
// output paths, failed writes, the messages, signals while a demo runs, and
// a soak of random keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/testing/archives.h"
#include "machine/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Scratch = pc::testing::ScratchDir;
using namespace std::chrono_literals;

// The defaults describe a program that was not started: `run` returns them as they are when it
// gets no pipe.
struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    int signal = 0;   // the signal that ended it
    std::string errors;
    bool timed_out = false;
};

// Runs `argv` with `env` added, standard error captured; `during` is called
// once the program has run for `after`, with its pid.
Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            std::chrono::seconds limit = 60s, std::function<void(pid_t)> during = nullptr,
            std::chrono::milliseconds after = 0ms) {
    int err[2];
    if (pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // Just standard error goes to the pipe; standard input and output are tied to /dev/null.
        // Both original pipe ends are closed, so the copy on 2 is the one the child passes on.
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        // putenv keeps the pointer and makes no copy. That is fine here because `env` lives on in
        // the child until execv replaces it.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        // execv wants plain char pointers and a null at the end. The pointers refer to the strings
        // in `argv`, so nothing is copied.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // No search along PATH takes place, so the first argument has to be a path, as in
        // "/bin/sh".
        execv(args[0], args.data());
        // Reached when execv fails. _exit leaves without running the exit handlers of the test
        // program the child was copied from.
        _exit(127);
    }
    // While the parent held a write end of its own, the read below could not report the end, and
    // each run would last until the limit.
    close(err[1]);
    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    // Starts as true when there is nothing to call, which keeps the loop from calling an empty
    // function.
    bool called = !during;
    for (;;) {
        pollfd p{err[0], POLLIN, 0};
        // Waits 20 ms at a time, so the two time checks below are reached even while the program
        // writes nothing.
        if (poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = read(err[0], buffer, sizeof buffer);
            if (n > 0) o.errors.append(buffer, static_cast<size_t>(n));
            // Zero bytes mean that the last holder of the write end has closed it. That includes
            // processes the program started, if they inherited its standard error.
            if (n == 0) break;
        }
        const auto now = std::chrono::steady_clock::now();
        // `during` runs on this thread, so nothing is read from the pipe until it returns, and the
        // time it takes counts toward the limit.
        if (!called && now - start >= after) {
            during(pid);
            called = true;
        }
        // A program over the limit is killed, so the waitpid below cannot hang. Such a run has
        // `timed_out` set as well as the signal SIGKILL and status 137.
        if (now - start > limit) {
            o.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        o.signal = WTERMSIG(status);
        // The shell's convention: a program ended by SIGTERM, 15, gets status 143. `signal` stays
        // 0 for a normal exit, so the two kinds of ending can be told apart.
        o.status = 128 + o.signal;
    }
    return o;
}

// The test's own options come last, after the sample disk as drive C and --headless.
std::vector<std::string> article(std::vector<std::string> extra) {
    std::vector<std::string> argv = {ARTICLE_READER, std::string("--drive=C:") + ARTICLE_DISK,
                                     "--headless"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

size_t lines_of(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(StartUp, OutputPathsAreCheckedBeforeAnythingRuns) {
    Scratch s;
    const std::string trace = s.file("trace.log");
    struct Case {
        // Each option is joined with a usable --trace, so the check that no trace file appears
        // covers a good path beside a bad one. In the last case both options are fine alone and
        // fail for naming the same file.
        std::string option;
        std::string message;
    } cases[] = {
        {"--dump=" + s.path(), "--dump=" + s.path() + ": is a folder, not a file"},
        {"--dump-text=" + s.file("no/x.txt"),
         "--dump-text=" + s.file("no/x.txt") + ": the folder " + s.file("no") + " does not exist"},
        {"--dump-png=" + s.path(), "--dump-png=" + s.path() + ": is a folder, not a file"},
        {"--dump=" + trace, "--trace=" + trace + ": the same file as --dump"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(article({"--trace=" + trace, c.option, "--keys=Space Space"}));
        EXPECT_EQ(o.status, 2) << c.option;
        EXPECT_EQ(o.errors, "article_reader: " + c.message + "\n");
        // The trace file would be created by opening it, so its absence shows that the paths were
        // checked before any output was opened.
        EXPECT_FALSE(fs::exists(trace)) << c.option << ": nothing ran";
    }
    const Outcome bad_trace = run(article({"--trace=" + s.file("gone/t.log")}));
    EXPECT_EQ(bad_trace.status, 2);
    EXPECT_EQ(lines_of(bad_trace.errors), 1u) << bad_trace.errors;
}

// Run with no drive in a folder without the magazine's files, a reader
// says at exit where its sample disk is.
TEST(Messages, AWorkingFolderWithoutTheIssueNamesTheSampleDisk) {
    Scratch s;
    fs::create_directory(s.file("empty"));
    fs::create_directory(s.file("issue"));
    // The name is in lower case and still has to count as one of the issue's files.
    s.write("issue/toc.txt", "x\x1a");
    const std::string note =
        ": drive C was the working folder " + s.file("empty") + ", which holds none of ";
    struct Case {
        // Holds the beginning of the message; the path at its end is checked separately below.
        std::string program, folder, options, expected;  // expected: "" for no note
    } cases[] = {
        {ARTICLE_READER, "empty", "",
         "article_reader" + note + "BRAMBLECOURIER's files; the sample disk: article_reader "},
        {SHOWCASE_READER, "empty", "",
         "showcase_reader" + note + "MOSSGATEDIGEST's files; the sample disk: showcase_reader "},
        {ARTICLE_READER, "issue", "", ""},
        {ARTICLE_READER, "empty", std::string(" --drive=C:") + ARTICLE_DISK, ""},
        {ARTICLE_READER, "empty", std::string(" --drive=A:") + ARTICLE_DISK, ""},
        {ARTICLE_READER, "empty", " --view=TOC.TXT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.folder + c.options);
        // The shell is needed to change the working folder, which is what the reader looks at
        // here. `exec` puts the reader in the shell's place, so the status seen is its own.
        // `options` is either empty or starts with a blank.
        const Outcome o = run({"/bin/sh", "-c",
                               "cd " + s.file(c.folder) + " && exec " + c.program +
                                   " --headless --keys=Space" + c.options});
        // The cases without a note need an empty standard error; their status is not compared.
        if (c.expected.empty()) {
            EXPECT_EQ(o.errors, "");
            continue;
        }
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.errors.rfind(c.expected, 0), 0u) << o.errors;
        EXPECT_EQ(lines_of(o.errors), 1u) << o.errors;
        const std::string disk = c.program == ARTICLE_READER ? "article" : "showcase";
        // The message must end with the sample disk's folder. Together with the check of its
        // beginning, this leaves just the part of the path before it free.
        EXPECT_NE(o.errors.find("/disk_magazine_readers/disks/" + disk + "\n"), std::string::npos)
            << o.errors;
    }
}

TEST(WriteErrors, EveryOutputFileTellsAFailedWrite) {
    for (const char* option : {"--trace", "--dump", "--dump-text"}) {
        // /dev/full passes the start-up checks because it can be opened; the error comes with the
        // first write. Hence status 1 here, where a bad path gives 2.
        const Outcome o = run(article({std::string(option) + "=/dev/full", "--keys=Space"}));
        EXPECT_EQ(o.status, 1) << option;
        EXPECT_EQ(o.errors, "article_reader: " + std::string(option) +
                                "=/dev/full: No space left on device\n");
    }
}

#ifdef SHOWCASE_READER
// Leads from the start through the menus into a demo. One more F1 runs the demo again, as the log
// test below shows with its two headings.
const std::string TO_DEMO = "F1 F1 F1 F1 F5 F1 F1";

// The extra arguments go at the end, which lets a test finish with "--" and the command tail for
// the demo.
std::vector<std::string> showcase(std::vector<std::string> extra) {
    std::vector<std::string> argv = {SHOWCASE_READER, std::string("--drive=C:") + SHOWCASE_DISK,
                                     "--headless"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

TEST(WriteErrors, DemoLogOnAFullDiskIsToldNotClaimed) {
    Scratch s;
    // Talks on standard error and fails with 4, so there is something for the log to hold and a
    // reason for the reader to mention it.
    const std::string runner =
        s.write("talker", "#!/bin/sh\necho the runner talks >&2\nexit 4\n", true);
    // A named runner, and the built-in 8086 (the default, and by name).
    for (const std::vector<std::string>& choice : std::vector<std::vector<std::string>>{
             {"--demo-runner=" + runner}, {}, {"--demo-runner=builtin"}}) {
        // An empty choice adds no option, which tests the default runner.
        std::vector<std::string> args = choice;
        args.insert(args.end(), {"--demo-log=/dev/full", "--keys=" + TO_DEMO});
        const Outcome o = run(showcase(args));
        SCOPED_TRACE(choice.empty() ? "default" : choice[0]);
        EXPECT_EQ(o.status, 1);
        // Searched for and not compared whole, because the runs may print other lines besides this
        // one.
        EXPECT_NE(o.errors.find("showcase_reader: --demo-log=/dev/full: No space left on device\n"),
                  std::string::npos)
            << o.errors;
        // The log took nothing, so the reader must not send the user there for the messages.
        EXPECT_EQ(o.errors.find("messages are in /dev/full"), std::string::npos) << o.errors;
    }
}

// The built-in runner's log: a heading for each run, appended.
TEST(DemoLog, BuiltinRunnerAppendsEachRun) {
    Scratch s;
    // The log has a line before the run, so the comparison below shows appending: a log opened
    // afresh would lose "kept".
    const std::string log = s.write("demo.log", "kept\n");
    const Outcome o = run(showcase({"--demo-log=" + log, "--keys=" + TO_DEMO + " F1", "--", "/T"}));
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_EQ(s.read("demo.log").value_or(""),
              "kept\n== ESC.EXE run by builtin\n== ESC.EXE run by builtin\n");
}

TEST(Messages, RunnerPathsTailsAndControlBytes) {
    Scratch s;
    // Written without the flag that makes the other scripts executable, so the file exists and yet
    // cannot be run.
    const std::string plain = s.write("not-a-program", "#!/bin/sh\n");
    struct Case {
        std::vector<std::string> args;
        // The whole of standard error. The doubled backslashes are literal text: the ESC byte in
        // the option has to come out as the four characters \x1b, so a terminal shows it and does
        // not obey it.
        std::string expected;
    } cases[] = {
        {{"--demo-runner=/nonexistent/runner", "--keys=" + TO_DEMO},
         "demo runner: No demo runner /nonexistent/runner: check --demo-runner=COMMAND\n"},
        {{"--demo-runner=" + plain, "--keys=" + TO_DEMO},
         "demo runner: The demo runner " + plain + " is not executable: check --demo-runner\n"},
        {{"--demo-runner=/nonexistent/\x1b]2;x\x07", "--keys=" + TO_DEMO},
         "demo runner: No demo runner /nonexistent/\\x1b]2;x\\x07: check --demo-runner=COMMAND\n"},
        {{"--keys=\x1b[2J"}, "showcase_reader: --keys: unknown key '\\x1b[2J'\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(showcase(c.args));
        EXPECT_EQ(o.errors, c.expected);
    }
    // A tail DOS cannot hold is told once, at the start, however many runs.
    const Outcome cut = run(showcase(
        {"--keys=" + TO_DEMO + " F1 F1", "--", std::string(60, 'a'), std::string(70, 'b')}));
    // Each argument gets a blank in front, so the tail is 1 + 60 + 1 + 70 = 132 bytes. It is cut
    // and told, not refused: the demos run and the status stays 0.
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.errors,
              "showcase_reader: the command tail is 132 bytes; DOS passes on the first 126 of "
              "them\n");
}

// The sample disk as a folder, a floppy image (mtools) and a zip archive;
// "" for the image, with `why`, when mtools is missing.
struct DemoDisks {
    // Declared first because the paths after it are built from its own path.
    Scratch dir;
    std::string folder = dir.path() + "/disk", image = dir.path() + "/DEMOS.IMG",
                zip = dir.path() + "/DEMOS.ZIP";
    std::string why;
    DemoDisks() {
        // Copies the files directly in the sample disk; without the recursive option, subfolders
        // would be left out.
        fs::copy(SHOWCASE_DISK, folder);
        std::vector<pc::testing::Member> members;
        for (const auto& e : fs::directory_iterator(folder))
            members.push_back({e.path().filename().string(),
                               dir.read("disk/" + e.path().filename().string()).value_or("")});
        EXPECT_TRUE(pc::testing::write_archive(zip, "zip", members));
        const std::string mtools = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 ";
        // The `||` skips the copy when formatting fails. The shell expands the `*`, so each file
        // of the folder goes to the root of the image.
        if (std::system(
                (mtools + "mformat -C -f 360 -i " + image + " :: >/dev/null 2>&1").c_str()) != 0 ||
            std::system(
                (mtools + "mcopy -i " + image + " " + folder + "/* :: >/dev/null 2>&1").c_str()) !=
                0) {
            why = "mtools is needed (apt-get install mtools)";
            // The empty name is how the caller learns that there is no image; the folder and the
            // archive are ready all the same.
            image.clear();
        }
    }
};

// --demo-writable: a folder drive gets the files a demo writes only with
// it; a floppy image or an archive is never written, with it or without
// (the writes go to the run's overlay, in memory).
TEST(DemoWritable, OnlyAFolderDriveIsWrittenAndOnlyWithTheOption) {
    DemoDisks disks;
    if (disks.image.empty()) {
        // Where CI is set, a missing mtools is a failure, so the test cannot be dropped there
        // unnoticed. Elsewhere it is skipped.
        if (std::getenv("CI")) FAIL() << disks.why;
        GTEST_SKIP() << disks.why;
    }
    struct Case {
        std::string drive;
        bool writable;
        bool folder;  // a folder drive: DEMOTAIL.TXT there afterwards when writable
    } cases[] = {
        {disks.folder, false, true}, {disks.folder, true, true}, {disks.image, false, false},
        {disks.image, true, false},  {disks.zip, false, false},  {disks.zip, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive + (c.writable ? " --demo-writable" : ""));
        // A writable case leaves the file behind, and the next case must start without it.
        // Removing a file that is not there is no error.
        fs::remove(disks.folder + "/DEMOTAIL.TXT");
        // `read` takes names inside the scratch folder, hence the relative path. For a folder
        // drive the value is not used.
        const std::string before =
            disks.dir.read(fs::relative(c.drive, disks.dir.path())).value_or("");
        const std::string trace = disks.dir.file("trace.log");
        std::vector<std::string> argv = {SHOWCASE_READER, "--drive=C:" + c.drive, "--headless",
                                         "--keys=" + TO_DEMO, "--trace=" + trace};
        // Added before the "--", since what follows that is the demo's tail and no longer an
        // option.
        if (c.writable) argv.push_back("--demo-writable");
        argv.insert(argv.end(), {"--", "/T"});
        const Outcome o = run(argv);
        EXPECT_EQ(o.status, 0) << o.errors;
        // Function 40h of int 21h is the DOS write call. Finding it in the trace shows that the
        // demo did write, so a missing file means the write was kept off the drive and not that
        // the demo failed to run.
        EXPECT_NE(disks.dir.read("trace.log").value_or("").find("child int21 40"),
                  std::string::npos)
            << "the demo wrote its file";
        if (c.folder) {
            EXPECT_EQ(fs::exists(disks.folder + "/DEMOTAIL.TXT"), c.writable);
        } else {
            // Compares the whole content byte for byte, so a change anywhere in the image or
            // archive would show, not just a new file name.
            EXPECT_EQ(disks.dir.read(fs::relative(c.drive, disks.dir.path())).value_or(""), before)
                << "the image or archive as it was";
            EXPECT_FALSE(fs::exists(disks.folder + "/DEMOTAIL.TXT"));
        }
    }
}

// Signals while a demo runs: the runner is ended, the private folder
// removed, and the reader ends by the signal.
TEST(Signals, PrivateDemoFolderGoesOnEveryWayOut) {
    Scratch s;
    // Sleeps longer than the 20 s limit below, so a reader that waited for its runner to finish
    // would be seen as timed out.
    const std::string runner = s.write("slow", "#!/bin/sh\nsleep 30\n", true);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        // Each signal gets its own temporary folder, so whatever is left in it belongs to this
        // signal.
        Scratch tmp;
        bool seen = false;
        const Outcome o =
            run(showcase({"--demo-runner=" + runner, "--keys=" + TO_DEMO}),
                {"TMPDIR=" + tmp.path()}, 20s, [&](pid_t pid) {
                    // Polls for up to 200 × 10 ms, 2 seconds, until the private folder is there. A
                    // signal sent earlier would test the start-up and not a running demo. It is
                    // sent in any case, so the reader also ends when the folder did not appear.
                    for (int i = 0; i < 200 && !seen; ++i) {
                        for (const auto& e : fs::directory_iterator(tmp.path()))
                            seen |= e.path().filename().string().rfind("reader-demo-", 0) == 0;
                        if (!seen) std::this_thread::sleep_for(10ms);
                    }
                    kill(pid, sig);
                });
        EXPECT_TRUE(seen) << "the demo ran";
        EXPECT_FALSE(o.timed_out);
        // The reader has to die by the signal itself, so that its parent sees the true cause; an
        // exit with 128 + signal would leave this at 0.
        EXPECT_EQ(o.signal, sig);
        EXPECT_TRUE(fs::is_empty(tmp.path())) << "left behind in " << tmp.path();
    }
}
#endif

// Random keys, many of them, through --keys-file: the run ends by itself
// (the keys used up, or Esc on the title panel), within the time limit.
TEST(Soak, HundredThousandRandomKeysPerReader) {
    const char* names[] = {"F1",   "F2",    "F3",    "F4",    "F5",   "F6",  "F7",    "F8",
                           "F9",   "F10",   "PgUp",  "PgDn",  "Home", "End", "Up",    "Down",
                           "Plus", "Minus", "Enter", "Space", "a",    "z",   "00:54", "00:68"};
    // A fixed seed gives the same keys in each run, so a failure can be repeated.
    std::mt19937 random(20261224);
    Scratch s;
    std::ostringstream keys;
    for (int i = 0; i < 100000; ++i) {
        // Esc rarely, so that most of the keys are used before the title
        // panel's Esc ends the run.
        if (random() % 64 == 0) {
            // One key in 64 on average, about 1560 of the 100,000.
            keys << "Esc";
        } else {
            keys << names[random() % std::size(names)];
        }
        // A newline after each sixteenth key and a blank otherwise: 100,000 keys make 6250 lines,
        // and the file uses both separators.
        keys << (i % 16 == 15 ? "\n" : " ");
    }
    const std::string file = s.write("keys", "# random keys\n" + keys.str());
    std::vector<std::vector<std::string>> readers = {article({})};
#ifdef SHOWCASE_READER
    readers.push_back(showcase({}));
#endif
    // Taken by copy, because the two options added below belong to this round alone.
    for (auto argv : readers) {
        SCOPED_TRACE(argv[0]);
        argv.push_back("--keys-file=" + file);
        argv.push_back("--dump-text=" + s.file("screen.txt"));
        // Four minutes in place of the usual 60 seconds, for the number of keys. Running over it
        // is how a reader that hangs would show.
        const Outcome o = run(argv, {}, 240s);
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0) << o.errors;
        // A full screen of 25 rows must still be dumped at the end, whichever panel the keys led
        // to.
        EXPECT_EQ(lines_of(*s.read("screen.txt")), 25u);
    }
}

}  // namespace
