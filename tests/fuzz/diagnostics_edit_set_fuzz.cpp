// Reports random diagnostics with random ranges, labels and fix-its over a
// random file in the text form, with the engine collecting the fix-its in
// an edit set. The source-locus printer must lay out whatever the rich
// location accepted (an internal error ends the run), and when the set is
// valid its unified diff, applied here hunk by hunk to the file, must give
// exactly the set's content of the edited file.
//
// Input: see diagnostics_fuzz_case.h.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/edit_set.h"
#include "diagnostics/source_cache.h"
#include "diagnostics_fuzz_case.h"

namespace {

struct diff_line {
    std::string text;
    bool newline;
};

std::vector<diff_line> split_lines(const std::string &text)
{
    std::vector<diff_line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back({text.substr(start), false});
            break;
        }
        lines.push_back({text.substr(start, end - start), true});
        start = end + 1;
    }
    return lines;
}

// Applies DIFF (hunks without file names) to ORIGINAL as patch would,
// with no fuzz and no offset; false when the diff does not apply or is
// malformed.
bool apply_diff(const std::string &original, const std::string &diff, std::string *result)
{
    std::vector<diff_line> old_lines = split_lines(original);
    std::vector<diff_line> diff_lines = split_lines(diff);
    std::vector<diff_line> out;
    size_t position = 0;  // old lines used so far
    size_t at = 0;
    while (at < diff_lines.size()) {
        int old_start, old_count, new_start, new_count;
        char tail;
        if (std::sscanf(diff_lines[at].text.c_str(), "@@ -%d,%d +%d,%d @@%c", &old_start,
                        &old_count, &new_start, &new_count, &tail) != 4 ||
            old_count < 0 || new_count < 0)
            return false;
        at++;
        size_t first = size_t(old_count == 0 ? old_start : old_start - 1);
        if (first < position || first > old_lines.size())
            return false;
        while (position < first)
            out.push_back(old_lines[position++]);
        if (size_t(new_count == 0 ? new_start : new_start - 1) != out.size())
            return false;
        int old_seen = 0, new_seen = 0;
        while ((old_seen < old_count || new_seen < new_count) && at < diff_lines.size()) {
            const diff_line &line = diff_lines[at++];
            if (line.text.empty() || !line.newline)
                return false;
            char kind = line.text[0];
            std::string text = line.text.substr(1);
            bool marked =
                at < diff_lines.size() && diff_lines[at].text == "\\ No newline at end of file";
            if (marked)
                at++;
            if (kind == ' ' || kind == '-') {
                if (position >= old_lines.size() || old_lines[position].text != text ||
                    old_lines[position].newline == marked)
                    return false;
                position++;
                old_seen++;
            }
            if (kind == ' ' || kind == '+') {
                out.push_back({text, !marked});
                new_seen++;
            }
            if (kind != ' ' && kind != '-' && kind != '+')
                return false;
        }
        if (old_seen != old_count || new_seen != new_count)
            return false;
    }
    while (position < old_lines.size())
        out.push_back(old_lines[position++]);
    result->clear();
    for (size_t i = 0; i < out.size(); i++) {
        if (!out[i].newline && i + 1 != out.size())
            return false;
        *result += out[i].text + (out[i].newline ? "\n" : "");
    }
    return true;
}

}  // namespace

// The engine ends the process itself (exit status 4) on an internal error
// that follows an error; inside an input that is a crash to record.
bool in_input = false;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orv;
    static bool registered = (std::atexit([] {
                                  if (in_input)
                                      std::abort();
                              }),
                              true);
    (void)registered;
    fuzz::diagnostics_case input;
    if (!input.read(data, size, fuzz::source_path().c_str()))
        return 0;
    std::FILE *file = std::fopen(input.name.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(input.source.data(), 1, input.source.size(), file);
    std::fclose(file);
    // Set only past the early returns: the process's own exit after an input
    // that returned early is no crash.
    in_input = true;

    fuzz::fresh_engine fresh;
    diagnostic_engine *engine = fresh.engine;
    input.set_switches(engine);
    engine->edits = new source_edits;
    input.run([](annotated_location *where, const std::string &message) {
        if (message.size() % 2 == 0)
            error_at(where, "%s", message.c_str());
        else
            inform(where, "%s", message.c_str());
    });
    // The content and the diff are NUL-terminated texts: a file holding a
    // NUL byte has no such text. A file with a line ended by a carriage
    // return alone has neither content nor fix-its in the set.
    if (engine->edits->valid && input.source.find('\0') == std::string::npos &&
        !file_has_lone_carriage_return(input.name.c_str())) {
        char *content = engine->edits->file_content(input.name.c_str());
        char *diff = engine->edits->diff_text(false);
        std::string patched;
        if (content == nullptr || diff == nullptr || !apply_diff(input.source, diff, &patched) ||
            patched != content) {
            std::fprintf(stderr, "the diff does not give the edited file:\n%s", diff);
            std::abort();
        }
        std::free(content);
        std::free(diff);
    }
    std::remove(input.name.c_str());
    in_input = false;
    return 0;
}
