// --catalogue: many disks exported side by side, listed in one page with
// one search index; the parts written by --export --catalogue-part and put
// together by --catalogue-merge. Run as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "host/app/tests/reader_command.h"
#include "machine/testing/archives.h"
#include "machine/testing/rig.h"

namespace {

using host::testing::Result;
using host::testing::run;
using host::testing::slurp;
using pc::testing::ScratchDir;

Result run(const std::string& args) {
    return run(READER_BINARY, args);
}

// The command goes to the shell as it stands, so paths in it must need no quoting. The two
// variables are set for that one command only, and as its output is thrown away, a failure shows
// only as false.
bool mtools(const std::string& command) {
    return std::system(
               ("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + command + " >/dev/null 2>&1").c_str()) ==
           0;
}

// A small issue of the article reader: its table of contents and one
// article, in code page 437 (0x82 is é, 0x9A Ü, 0xE1 ß).
const std::string TOC = "Contents of the winter issue\r\nA visit to Zanzibar\r\n\x1a";
const std::string C1 =
    "Caf\x82 talk\r\n\r\n\x9A"
    "BER den Compiler: Stra\xE1"
    "e 9\r\n\x1a";

// A floppy image holding TOC.TXT and C1.TXT, made with mtools.
std::string small_image(const ScratchDir& dir, const std::string& name) {
    const std::string folder = dir.file(name + ".files");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/TOC.TXT", std::ios::binary) << TOC;
    std::ofstream(folder + "/C1.TXT", std::ios::binary) << C1;
    const std::string path = dir.file(name);
    // EXPECT and not ASSERT: gtest's ASSERT returns without a value, which a function returning a
    // string cannot do. The image has to exist before mcopy can fill it.
    EXPECT_TRUE(mtools("mformat -C -f 360 -v ISSUE -i " + path + " ::"));
    EXPECT_TRUE(mtools("mcopy -i " + path + " " + folder + "/TOC.TXT " + folder + "/C1.TXT ::"));
    return path;
}

// The words of search-index.js, each with its lines as "ISSUE / NAME:LINE",
// decoded as the page decodes them.
std::map<std::string, std::set<std::string>> index_answers(const std::string& dir) {
    // Reads the script in three stretches, in the order they must stand: issues before "articles",
    // articles up to "words", words to the end. Each regex sees only its own stretch, so an entry
    // of one kind is not taken for another. Numbers in the later stretches are positions in the
    // earlier lists.
    const std::string script = slurp(dir + "/search-index.js");
    std::vector<std::string> labels, articles_issue, article_names;
    const std::regex issue("\\{\"folder\":\"[^\"]*\",\"label\":\"([^\"]*)\"\\}");
    const size_t articles_at = script.find("\"articles\": ");
    for (std::sregex_iterator
             it(script.begin(), script.begin() + static_cast<long>(articles_at), issue),
         end;
         it != end; ++it)
        labels.push_back((*it)[1]);
    const size_t words_at = script.find("\"words\": ");
    const std::regex article("\\[([0-9]+),\"([^\"]*)\"\\]");
    for (std::sregex_iterator it(script.begin() + static_cast<long>(articles_at),
                                 script.begin() + static_cast<long>(words_at), article),
         end;
         it != end; ++it) {
        articles_issue.push_back(labels.at(std::stoul((*it)[1])));
        article_names.push_back((*it)[2]);
    }
    std::map<std::string, std::set<std::string>> answers;
    const std::regex word("\"([a-z0-9]+)\":\"([^\"]*)\"");
    for (std::sregex_iterator it(script.begin() + static_cast<long>(words_at), script.end(), word),
         end;
         it != end; ++it) {
        std::stringstream groups((*it)[2].str());
        std::string group;
        unsigned long a = 0;
        while (std::getline(groups, group, ';')) {
            const size_t colon = group.find(':');
            a += std::stoul(group.substr(0, colon), nullptr, 36);
            std::stringstream steps(group.substr(colon + 1));
            std::string step;
            unsigned long line = 0;
            while (std::getline(steps, step, ',')) {
                line += std::stoul(step, nullptr, 36);
                answers[(*it)[1]].insert(articles_issue.at(a) + " / " + article_names.at(a) + ":" +
                                         std::to_string(line));
            }
        }
    }
    return answers;
}

// The rows of index.html's list of issues: link, magazine, issue, date, disk.
std::vector<std::vector<std::string>> issue_rows(const std::string& index) {
    // Matches only a complete row with a link and four more cells, in page order. A row of another
    // shape drops out silently, so callers check the count or the full list. Cell text stays
    // HTML-escaped.
    std::vector<std::vector<std::string>> rows;
    const std::regex row(
        "<tr><td><a "
        "href=\"([^\"]*)\">([^<]*)</a></td><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td></tr>");
    for (std::sregex_iterator it(index.begin(), index.end(), row), end; it != end; ++it)
        rows.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4], (*it)[5]});
    return rows;
}

TEST(Catalogue, TheSampleDiskAnImageAndAnArchiveOfTwoImages) {
    REQUIRE_TOOL("mformat", "mtools");
    ScratchDir dir;
    const std::string image = small_image(dir, "WINTER.IMG");
    const std::string image_bytes = slurp(image);
    const std::string zip = dir.file("ISSUES.ZIP");
    // The same image goes in twice, once in a subfolder of the archive, so only the path inside
    // the archive can tell the two issues apart.
    ASSERT_TRUE(pc::testing::write_archive(
        zip, "zip", {{"ISSUE10.IMG", image_bytes}, {"OLD/ISSUE11.IMG", image_bytes}}));
    const std::string damaged = dir.write("DAMAGED.IMG", "not a floppy image");
    const std::string out = dir.file("library");
    const Result r = run("--catalogue=" + out + " " + READERS_DISKS_DIR "/article " + image + " " +
                         damaged + " " + zip);
    // The damaged image is one line; the small disks' missing articles a
    // line each, as --export says them.
    EXPECT_EQ(r.status, 1);
    std::istringstream messages(r.err);
    std::vector<std::string> others;
    for (std::string line; std::getline(messages, line);)
        if (!std::regex_match(line, std::regex("article_reader: --export: [A-Z0-9.]+: not found")))
            others.push_back(line);
    ASSERT_EQ(others.size(), 1u) << r.err;
    EXPECT_NE(others[0].find("DAMAGED.IMG"), std::string::npos) << r.err;

    // The small image's text names no magazine, issue number or date, so those columns do not come
    // from its articles. The link folder is the disk name in lower case with the colon and slash
    // turned into hyphens: "ISSUES.ZIP:OLD/ISSUE11.IMG" gives "issues.zip-old-issue11.img".
    const std::vector<std::vector<std::string>> expected = {
        {"article/index.html", "BRAMBLECOURIER", "Issue 9", "December 1984", "article"},
        {"winter.img/index.html", "BRAMBLECOURIER", "Issue 9", "December 1984", "WINTER.IMG"},
        {"issues.zip-issue10.img/index.html", "BRAMBLECOURIER", "Issue 9", "December 1984",
         "ISSUES.ZIP:ISSUE10.IMG"},
        {"issues.zip-old-issue11.img/index.html", "BRAMBLECOURIER", "Issue 9", "December 1984",
         "ISSUES.ZIP:OLD/ISSUE11.IMG"},
    };
    const std::string index = slurp(out + "/index.html");
    EXPECT_EQ(issue_rows(index), expected) << index;
    for (const auto& row : expected)
        EXPECT_TRUE(std::filesystem::exists(out + "/" + row[0])) << row[0];
    EXPECT_NE(index.find("<script src=\"search-index.js\"></script>"), std::string::npos);
    EXPECT_NE(index.find("<input id=\"search\""), std::string::npos);

    // Each line of an article page is a link's target.
    const std::string page = slurp(out + "/winter.img/TOC.TXT.html");
    EXPECT_NE(page.find("<span id=\"L2\">A visit to Zanzibar</span>"), std::string::npos) << page;

    // The index's answers: hits, a miss, words folded for case and accents.
    const auto answers = index_answers(out);
    // Compared as whole sets, so a stray hit on another line or in the sample disk fails as well
    // as a lost one. Folding turns é into e, Ü into u and ß into ss, and a word absent from the
    // index counts as the empty set.
    const struct {
        const char* word;
        std::set<std::string> lines;
    } queries[] = {
        {"zanzibar",
         {"winter.img / TOC.TXT:2", "issues.zip-issue10.img / TOC.TXT:2",
          "issues.zip-old-issue11.img / TOC.TXT:2"}},
        {"cafe",
         {"winter.img / C1.TXT:1", "issues.zip-issue10.img / C1.TXT:1",
          "issues.zip-old-issue11.img / C1.TXT:1"}},
        {"uber",
         {"winter.img / C1.TXT:3", "issues.zip-issue10.img / C1.TXT:3",
          "issues.zip-old-issue11.img / C1.TXT:3"}},
        {"strasse",
         {"winter.img / C1.TXT:3", "issues.zip-issue10.img / C1.TXT:3",
          "issues.zip-old-issue11.img / C1.TXT:3"}},
        {"quetzalcoatl", {}},
        {"Zanzibar", {}},  // the index holds folded words only
    };
    for (const auto& q : queries) {
        const auto found = answers.find(q.word);
        EXPECT_EQ(found == answers.end() ? std::set<std::string>{} : found->second, q.lines)
            << q.word;
    }
    // The sample disk's own words are there too, with their lines.
    ASSERT_TRUE(answers.count("bramblecourier"));
    const std::string toc = slurp(out + "/article/TOC.TXT.txt");
    std::istringstream lines(toc);
    std::string line;
    // Checks both ways: lines holding the name must be in the index and the others must not. The
    // cast matters because tolower is undefined for negative values, which bytes above 0x7F have
    // where char is signed.
    for (int n = 1; std::getline(lines, line); ++n) {
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool has = lower.find("bramblecourier") != std::string::npos;
        EXPECT_EQ(answers.at("bramblecourier").count("article / TOC.TXT:" + std::to_string(n)) == 1,
                  has)
            << n << ": " << line;
    }

    // The same disks again: the same folders, nothing left of the first run's index.
    const Result again = run("--catalogue=" + out + " " + image);
    // A disk that lacks articles still gives status 0; 1 is for a disk that could not be listed.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(issue_rows(slurp(out + "/index.html")).size(), 1u);
    EXPECT_EQ(index_answers(out).at("zanzibar"), std::set<std::string>{"winter.img / TOC.TXT:2"});
    // The image damaged since: its old export is no longer listed.
    std::ofstream(image, std::ios::binary | std::ios::trunc) << "damaged";
    const Result damaged_since = run("--catalogue=" + out + " " + image);
    EXPECT_EQ(damaged_since.status, 1);
    EXPECT_EQ(issue_rows(slurp(out + "/index.html")).size(), 0u);
}

// The showcase reader catalogues its own magazine's issues.
TEST(Catalogue, OfTheShowcaseReader) {
    ScratchDir dir;
    const std::string out = dir.file("library");
    ScratchDir scratch;
    // The one-argument run starts the article reader, so the showcase binary goes through system
    // here. That returns a raw wait status, and WEXITSTATUS has a meaning only once WIFEXITED
    // holds.
    const int raw = std::system((std::string(SHOWCASE_BINARY) + " --catalogue=" + out + " " +
                                 SHOWCASE_DISK_DIR + " >" + scratch.file("out") + " 2>&1")
                                    .c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << slurp(scratch.file("out"));
    const auto rows = issue_rows(slurp(out + "/index.html"));
    const std::vector<std::vector<std::string>> expected = {
        {"showcase/index.html", "MOSSGATEDIGEST", "Disk DX", "February 1984", "showcase"}};
    EXPECT_EQ(rows, expected);
    const auto answers = index_answers(out);
    ASSERT_TRUE(answers.count("mossgatedigest"));
    EXPECT_TRUE(std::all_of(answers.at("mossgatedigest").begin(),
                            answers.at("mossgatedigest").end(),
                            [](const std::string& hit) { return hit.starts_with("showcase / "); }));
}

// Disks of one name get folders of their own; the names are safe.
TEST(Catalogue, FoldersOfDisksWithOneName) {
    ScratchDir dir;
    // Two disks share a last name, one would take the name of the catalogue's own index.html once
    // in lower case, and one starts with dots and holds characters that mean something to a shell
    // or a page.
    for (const char* folder : {"a/issue", "b/issue", "c/Index.HTML", "d/..odd name;&"}) {
        std::filesystem::create_directories(dir.file(folder));
        std::ofstream(dir.file(std::string(folder) + "/TOC.TXT")) << "Contents\r\n";
    }
    const std::string out = dir.file("library");
    const Result r =
        run("--catalogue=" + out + " " + dir.file("a/issue") + " " + dir.file("b/issue") + " " +
            dir.file("c/Index.HTML") + " '" + dir.file("d/..odd name;&") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = issue_rows(slurp(out + "/index.html"));
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::string> folders;
    for (const auto& row : rows) {
        const std::string folder = row[0].substr(0, row[0].find('/'));
        EXPECT_TRUE(std::regex_match(folder, std::regex("[a-z0-9_][a-z0-9._-]*"))) << folder;
        EXPECT_NE(folder, "index.html");
        folders.insert(folder);
        EXPECT_TRUE(std::filesystem::exists(out + "/" + row[0])) << row[0];
    }
    EXPECT_EQ(folders.size(), 4u);
    // The leading dots go, the space becomes a hyphen and the run ";&" a single one. The disk
    // column keeps the real name, escaped for HTML.
    EXPECT_EQ(rows[3][0], "odd-name-/index.html");
    EXPECT_EQ(rows[3][4], "..odd name;&amp;");
    // The same disks in another order: each in the same folder.
    const Result reversed =
        run("--catalogue=" + dir.file("again") + " '" + dir.file("d/..odd name;&") + "' " +
            dir.file("c/Index.HTML") + " " + dir.file("b/issue") + " " + dir.file("a/issue"));
    EXPECT_EQ(reversed.status, 0) << reversed.err;
    auto again = issue_rows(slurp(dir.file("again/index.html")));
    // Whole rows are compared, links included, so a folder name that depended on the order of the
    // disks, such as a running number, would swap the two "issue" folders and fail.
    std::reverse(again.begin(), again.end());
    EXPECT_EQ(again, rows);
}

// Parts written apart (as other hosts write them) and merged.
TEST(Catalogue, PartsMergedFromElsewhere) {
    REQUIRE_TOOL("mformat", "mtools");
    ScratchDir dir;
    const std::string image = small_image(dir, "WINTER.IMG");
    const std::string parts = dir.file("parts");
    std::filesystem::create_directories(parts);
    for (const auto& [disk, part] : {std::pair<std::string, std::string>{image, "winter"},
                                     {READERS_DISKS_DIR "/article", "sample #9"}}) {
        const Result r = run("--export='" + parts + "/" + part + "' --catalogue-part " + disk);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Pins the part's format: a fixed first line, then one key and value per line with a tab
    // between them. Only the two articles present on the image are listed, not every file the
    // menus name.
    EXPECT_EQ(slurp(parts + "/winter/catalogue-part.txt"),
              "catalogue-part 1\ndisk\tWINTER.IMG\nmagazine\tBRAMBLECOURIER\nissue\tIssue 9\n"
              "date\tDecember 1984\narticle\tTOC.TXT\narticle\tC1.TXT\n");
    const std::string out = dir.file("library");
    const Result merged = run("--catalogue=" + out + " --catalogue-merge " + parts + "/winter '" +
                              parts + "/sample #9'");
    EXPECT_EQ(merged.status, 0) << merged.err;
    const auto rows = issue_rows(slurp(out + "/index.html"));
    ASSERT_EQ(rows.size(), 2u);
    // Links lead from the library folder to the parts where they lie, so the two must keep their
    // places relative to each other. The rows follow the order of the command line.
    EXPECT_EQ(rows[0][0], "../parts/winter/index.html");
    EXPECT_EQ(rows[1][0], "../parts/sample%20%239/index.html");  // a link, not a fragment
    EXPECT_EQ(rows[1][4], "article");
    // The label is the part's folder name here, not "winter.img" as in a direct catalogue.
    // index_answers leaves out the folder field, so the path is looked for in the script itself.
    EXPECT_EQ(index_answers(out).at("zanzibar"), std::set<std::string>{"winter / TOC.TXT:2"});
    EXPECT_NE(slurp(out + "/search-index.js").find("\"folder\":\"../parts/winter\""),
              std::string::npos);

    // Folders without a part, files that are not parts, or that name files outside
    // their folder: one line each, the others merged.
    const std::string bad = parts + "/bad", outside = parts + "/outside", none = parts + "/none";
    std::filesystem::create_directories(none);
    std::filesystem::create_directories(bad);
    std::filesystem::create_directories(outside);
    std::ofstream(bad + "/catalogue-part.txt") << "something else\n";
    std::ofstream(outside + "/catalogue-part.txt") << "catalogue-part 1\narticle\t../../secret\n";
    const Result some = run("--catalogue=" + out + " --catalogue-merge " + none + " " + bad + " " +
                            outside + " " + parts + "/winter");
    EXPECT_EQ(some.status, 1);
    EXPECT_EQ(std::count(some.err.begin(), some.err.end(), '\n'), 3) << some.err;
    EXPECT_EQ(issue_rows(slurp(out + "/index.html")).size(), 1u);
}

// The parts written by GNU parallel's jobs, as the README spreads them over
// hosts (here the one host, ":"), merged where they came back.
TEST(Catalogue, PartsWrittenByGnuParallel) {
    REQUIRE_TOOL("parallel", "parallel");
    ScratchDir dir;
    for (const char* copy : {"ISSUE9", "ISSUE10"})
        std::filesystem::copy(READERS_DISKS_DIR "/article", dir.file(copy),
                              std::filesystem::copy_options::recursive);
    // The jobs run after cd, so ISSUE9 and library are relative to the scratch folder. {} is the
    // input and {/.} its last name without extension, which names the export folder; 2/: counts
    // the local host as two CPUs. parallel exits with the number of failed jobs, so 0 means that
    // both worked.
    const std::string jobs =
        "cd " + dir.path() +
        " && parallel --will-cite --sshlogin 2/: --transferfile {} --return library/{/.} "
        "--cleanup 'mkdir -p library && " READER_BINARY
        " --export=library/{/.} --catalogue-part {} 2>/dev/null' ::: ISSUE9 ISSUE10 2>/dev/null";
    ASSERT_EQ(std::system(jobs.c_str()), 0) << jobs;
    const Result merged = run("--catalogue=" + dir.file("library") + " --catalogue-merge " +
                              dir.file("library/ISSUE9/") + " " + dir.file("library/ISSUE10/"));
    EXPECT_EQ(merged.status, 0) << merged.err;
    const auto rows = issue_rows(slurp(dir.file("library/index.html")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "ISSUE9/index.html");
    EXPECT_EQ(rows[1][4], "ISSUE10");
    // auto copies the set, which is needed because the map it comes from is gone at the end of the
    // statement.
    const auto answers = index_answers(dir.file("library")).at("bramblecourier");
    for (const char* issue : {"ISSUE9 / ", "ISSUE10 / "})
        EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [&](const std::string& hit) {
            return hit.starts_with(issue);
        })) << issue;
}

// Status 2 is for a command that cannot be carried out at all, 1 for one where some disk or part
// failed. A path that does not exist falls under 2, unlike an existing file that is no disk image.
// Each case must also give exactly one line of error text.
TEST(Catalogue, BadOptions) {
    for (const char* args :
         {"--catalogue", "--catalogue=", "--catalogue=d", "--catalogue-part", "--catalogue-merge",
          "--catalogue=d --catalogue-merge", "--catalogue=d --export=e .",
          "--catalogue=d /no/such/disk", "--catalogue-part=1 --export=e"}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
}

// A library folder that cannot be made (under a file) is one line and
// status 2, for a catalogue and for a merge alike, with nothing exported.
TEST(Catalogue, ALibraryFolderThatCannotBeMadeIsOneLine) {
    ScratchDir dir;
    // A folder cannot be made under a regular file whoever runs the test; missing permissions
    // would not ensure that, as root passes them.
    const std::string file = dir.write("file", "");
    // Each mode carries its own blanks, as it is pasted between the library path and the disk.
    for (const std::string& mode : {std::string(" "), std::string(" --catalogue-merge ")}) {
        const Result r =
            run("--catalogue=" + file + "/library" + mode + READERS_DISKS_DIR "/article");
        EXPECT_EQ(r.status, 2) << mode;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << mode << ": " << r.err;
        EXPECT_NE(r.err.find("--catalogue=" + file + "/library"), std::string::npos) << r.err;
    }
}

}  // namespace
