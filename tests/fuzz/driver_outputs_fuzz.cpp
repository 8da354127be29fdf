// The driver writing outputs: it runs without -###, its stages in the
// target's process or as small scripts (fuzz_outputs_stages.h), over output
// names of the kinds the input chooses, and every name is checked after the
// run. The input's bytes:
//   0  the run: its low three bits choose -E, -S, -c, -c -save-temps or a
//      link (modulo 5); bit 7 adds -MD -MF DEP
//   1  the kind of the -o name, 2 the kind of DEP (modulo 9): absent, a
//      regular file, a file with two links, a symbolic link to a file, a
//      FIFO (its reading end open in the target), a directory, /dev/null,
//      /dev/fd/N (the writing end of a pipe), a regular file whose name is
//      as long as a name may be
//   3  bit 0: the -save-temps names hold an older build's text
//   4-7  each command's result in turn (fuzz_stage_result, modulo 6), and
//      in bit 3 whether it runs as a script
//   8  how many times the rest of the input makes up the text (modulo 4,
//      plus 1); the rest (at most 2048 bytes, printable) is the text.
// After the run (its exit status, or a fatal error's end) every name holds:
// after a run that ended well, the text its last command wrote; after a
// failed one, the -o name (on the delete-on-failure list) its old text or,
// where a regular file of one link or none was there, no file; the other
// names the text their last command wrote, or their old one. A FIFO or
// descriptor got exactly what the commands wrote to it. Two links still
// name one file, a symbolic link stays a link, and nothing else is left in
// the working directory or the temporary directory; no descriptor stays open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz_driver_ending.h"
#include "fuzz_outputs_stages.h"
#include "fuzz_scratch.h"
#include "open_descriptors.h"
#include "stream_text.h"

using namespace orv;
using orv::test::fuzz_stage_plan;
using orv::test::fuzz_stage_result;
using orv::test::fuzz_stage_write;

namespace {

constexpr size_t INPUT_LIMIT = 4096;
constexpr size_t TEXT_LIMIT = 2048;
constexpr int RESULT_COUNT = 6;

enum class kind {
    absent,
    regular,
    two_links,
    symbolic_link,
    fifo,
    directory,
    dev_null,
    descriptor,
    long_name,
    count
};

// One output name of the run and what the target made there.
struct output_slot {
    kind what = kind::absent;
    std::string name;    // as the driver is given it
    std::string file;    // the file the name leads to: itself, or the link's target
    std::string second;  // the other link
    std::string old_text;
    bool had_file = false;  // a regular file was there
    bool listed = false;    // on the delete-on-failure list
    int reader = -1;        // a stream's reading end
    int writer = -1;        // the descriptor /dev/fd/N names
};

const orv::test::fuzz_scratch &scratch()
{
    static const orv::test::fuzz_scratch directory("orv-fuzz-outputs-", {"work/hello.cpp"});
    return directory;
}

std::string work;
std::string temporaries;

[[noreturn]] void finding(const std::string &what)
{
    std::fprintf(stderr, "driver_outputs: %s\n", what.c_str());
    std::abort();
}

// The text of the file at NAME (through its links); false when it cannot
// be read.
bool read_text(const std::string &name, std::string *text)
{
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return false;
    text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

void write_text(const std::string &name, const std::string &text)
{
    std::ofstream file(name, std::ios::binary);
    file << text;
    if (!file)
        finding("cannot write " + name);
}

// Makes the output of kind WHAT whose names begin with PREFIX.
output_slot make_slot(kind what, const std::string &prefix, bool listed)
{
    output_slot slot;
    slot.what = what;
    slot.name = prefix;
    slot.file = prefix;
    slot.listed = listed;
    slot.old_text = "old " + prefix + "\n";
    switch (what) {
    case kind::absent:
        slot.old_text.clear();
        break;
    case kind::regular:
        write_text(prefix, slot.old_text);
        slot.had_file = true;
        break;
    case kind::long_name:
        slot.name = slot.file = prefix + std::string(NAME_MAX - prefix.size(), 'x');
        write_text(slot.name, slot.old_text);
        slot.had_file = true;
        break;
    case kind::two_links:
        write_text(prefix, slot.old_text);
        slot.second = prefix + ".second";
        if (link(prefix.c_str(), slot.second.c_str()) != 0)
            finding("cannot link " + slot.second);
        slot.had_file = true;
        break;
    case kind::symbolic_link:
        slot.file = prefix + ".target";
        write_text(slot.file, slot.old_text);
        if (symlink(slot.file.c_str(), prefix.c_str()) != 0)
            finding("cannot make the link " + prefix);
        slot.had_file = true;
        break;
    case kind::fifo:
        if (mkfifo(prefix.c_str(), 0600) != 0 ||
            (slot.reader = open(prefix.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            finding("cannot make the FIFO " + prefix);
        break;
    case kind::directory:
        if (mkdir(prefix.c_str(), 0700) != 0)
            finding("cannot make the directory " + prefix);
        break;
    case kind::dev_null:
        slot.name = slot.file = "/dev/null";
        break;
    case kind::descriptor: {
        // The writing end stays open across the stages' exec, for a script.
        int ends[2];
        if (pipe(ends) != 0 || fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0 ||
            fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0)
            finding("cannot make a pipe");
        slot.reader = ends[0];
        slot.writer = ends[1];
        slot.name = slot.file = "/dev/fd/" + std::to_string(ends[1]);
        break;
    }
    case kind::count:
        break;
    }
    return slot;
}

// The names the working directory may hold after the run.
void allow_names(const output_slot &slot, std::set<std::string> *names)
{
    if (slot.name.find('/') == std::string::npos)
        names->insert(slot.name);
    if (!slot.second.empty())
        names->insert(slot.second);
    if (slot.file.find('/') == std::string::npos)
        names->insert(slot.file);
}

// The last write a command committed to NAME, or null.
const fuzz_stage_write *last_committed(const std::string &name)
{
    const auto &writes = orv::test::fuzz_stages_log().writes;
    auto found = writes.find(name);
    if (found == writes.end())
        return nullptr;
    for (auto write = found->second.rbegin(); write != found->second.rend(); ++write)
        if (write->committed)
            return &*write;
    return nullptr;
}

// Checks SLOT after a run that ended well (SUCCEEDED) or not.
void check_slot(const output_slot &slot, bool succeeded)
{
    const std::string &name = slot.name;
    const fuzz_stage_write *last = last_committed(name);
    struct stat link_status, status;
    bool present = lstat(name.c_str(), &link_status) == 0;
    switch (slot.what) {
    case kind::fifo:
    case kind::descriptor: {
        std::string sent;
        const auto &writes = orv::test::fuzz_stages_log().writes;
        if (auto found = writes.find(name); found != writes.end())
            for (const fuzz_stage_write &write : found->second)
                sent += write.text;
        std::string got = orv::test::available_text(slot.reader);
        if (got != sent)
            finding(name + " gave its reader " + std::to_string(got.size()) + " bytes, not the " +
                    std::to_string(sent.size()) + " written");
        if (slot.what == kind::fifo && (!present || !S_ISFIFO(link_status.st_mode)))
            finding("the FIFO " + name + " is gone");
        return;
    }
    case kind::directory:
        if (!present || !S_ISDIR(link_status.st_mode))
            finding("the directory " + name + " is gone");
        if (succeeded && last == nullptr && slot.listed)
            finding("the run ended well without writing " + name);
        return;
    case kind::dev_null:
        return;
    default:
        break;
    }
    // A file: what the name holds now, through its links.
    std::string text;
    bool holds = present && stat(name.c_str(), &status) == 0 && read_text(name, &text);
    // A link stays a link: what the run wrote, or undid, is the file it
    // leads to.
    if (slot.what == kind::symbolic_link && (!present || !S_ISLNK(link_status.st_mode)))
        finding("the symbolic link " + name + " is " + (present ? "no link any more" : "gone"));
    if (slot.what == kind::two_links) {
        struct stat other;
        if (!present || stat(slot.second.c_str(), &other) != 0 ||
            other.st_ino != link_status.st_ino || link_status.st_nlink != 2)
            finding(name + " and " + slot.second + " are no longer one file");
    }
    if (succeeded || (!slot.listed && last != nullptr)) {
        if (last == nullptr)
            finding("the run ended well without writing " + name);
        if (!holds || text != last->text)
            finding(name + " holds " +
                    (holds ? std::to_string(text.size()) + " bytes" : "no file") + ", not the " +
                    std::to_string(last->text.size()) + " of command " +
                    std::to_string(last->command));
        return;
    }
    // A failed run undoes what it wrote to a listed name: the old text, or
    // no file where a file of one link (or none) was there; an unlisted
    // name that no command wrote keeps what it had.
    if (!holds) {
        if (slot.had_file && !(slot.listed && slot.what != kind::two_links))
            finding(name + " holds no file, not its old text");
        return;
    }
    if (!slot.had_file)
        finding("the failed run left " + name + ", which was not there");
    if (text != slot.old_text)
        finding(name + " holds " + std::to_string(text.size()) + " bytes, not its old text");
}

// Checks that DIRECTORY holds only the names in ALLOWED.
void check_left(const std::string &directory, const std::set<std::string> &allowed)
{
    DIR *listing = opendir(directory.c_str());
    if (listing == nullptr)
        finding("cannot list " + directory);
    while (const dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && allowed.count(name) == 0) {
            closedir(listing);
            finding("the run left " + directory + "/" + name);
        }
    }
    closedir(listing);
}

// Removes what the input made in the working directory (all but the
// source), the temporary directory's entries too.
void clean_up(const std::vector<output_slot> &slots)
{
    for (const output_slot &slot : slots) {
        for (int descriptor : {slot.reader, slot.writer})
            if (descriptor >= 0)
                close(descriptor);
        if (slot.what == kind::directory)
            rmdir(slot.name.c_str());
    }
    for (const std::string &directory : {work, temporaries}) {
        DIR *listing = opendir(directory.c_str());
        if (listing == nullptr)
            finding("cannot list " + directory);
        std::vector<std::string> names;
        while (const dirent *entry = readdir(listing))
            names.push_back(entry->d_name);
        closedir(listing);
        for (const std::string &name : names)
            if (name != "." && name != ".." && !(directory == work && name == "hello.cpp"))
                unlink((directory + "/" + name).c_str());
    }
}

// The text the stages write after their header: the input's rest, made
// printable, REPEAT times.
std::string stage_text(const uint8_t *data, size_t size, int repeat)
{
    std::string part;
    for (size_t i = 0; i < size && part.size() < TEXT_LIMIT; i++) {
        char c = char(data[i]);
        part += (c == '\n' || (c >= ' ' && c <= '~')) ? c : char('a' + data[i] % 26);
    }
    std::string text;
    for (int i = 0; i < repeat; i++)
        text += part;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    orv::test::fuzz_anchor_artifacts(argc, argv);
    work = scratch().path("work");
    temporaries = scratch().path("tmp");
    if (mkdir(work.c_str(), 0700) != 0 || mkdir(temporaries.c_str(), 0700) != 0)
        finding("cannot make the working directories");
    write_text(work + "/hello.cpp", "int x;\n");
    // The installation: an empty directory (the built-in specs serve).
    setenv("MOXDIR", scratch().directory().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9 || size > INPUT_LIMIT)
        return 0;
    const int descriptors = orv::test::open_descriptors();
    const int mode = (data[0] & 7) % 5;
    const bool dependencies = (data[0] & 0x80) != 0;
    fuzz_stage_plan plan;
    for (size_t i = 0; i < fuzz_stage_plan::COMMANDS; i++) {
        plan.results[i] = fuzz_stage_result((data[4 + i] & 7) % RESULT_COUNT);
        plan.scripted[i] = (data[4 + i] & 8) != 0;
    }
    plan.text = stage_text(data + 9, size - 9, data[8] % 4 + 1);

    if (chdir(work.c_str()) != 0)
        finding("cannot enter " + work);
    std::vector<output_slot> slots;
    slots.push_back(make_slot(kind(data[1] % int(kind::count)), "out", true));
    if (dependencies)
        slots.push_back(make_slot(kind(data[2] % int(kind::count)), "dep", false));
    if (mode == 3)
        for (const char *name : {"hello.ii", "hello.s"})
            slots.push_back(
                make_slot((data[3] & 1) != 0 ? kind::regular : kind::absent, name, false));

    std::vector<std::string> words = {"orv++"};
    static const char *const modes[][2] = {{"-E", nullptr},
                                           {"-S", nullptr},
                                           {"-c", nullptr},
                                           {"-c", "-save-temps"},
                                           {nullptr, nullptr}};
    for (const char *word : modes[mode])
        if (word != nullptr)
            words.push_back(word);
    if (dependencies) {
        words.push_back("-MD");
        words.push_back("-MF");
        words.push_back(slots[1].name);
    }
    words.push_back("-o");
    words.push_back(slots[0].name);
    words.push_back("hello.cpp");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    orv::test::fuzz_stages_begin(plan);
    orv::test::fuzz_hold_environment();
    setenv("TMPDIR", temporaries.c_str(), 1);
    const int status = fuzz_run_driver_input(int(words.size()), argv.data());
    const bool succeeded = status == 0;

    bool commands_failed = false;
    for (int command_status : orv::test::fuzz_stages_log().statuses)
        commands_failed = commands_failed || command_status != 0;
    if (succeeded && commands_failed)
        finding("the run ended well after a command failed");
    std::set<std::string> allowed = {"hello.cpp"};
    for (const output_slot &slot : slots) {
        check_slot(slot, succeeded);
        allow_names(slot, &allowed);
    }
    check_left(work, allowed);
    check_left(temporaries, {});
    check_left(scratch().directory(), {"work", "tmp"});
    clean_up(slots);
    scratch().leave();
    if (int now = orv::test::open_descriptors_settled(descriptors); now != descriptors)
        finding("the input left " + std::to_string(now - descriptors) + " descriptors open");
    return 0;
}
