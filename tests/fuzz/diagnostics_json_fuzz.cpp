// Reports random diagnostics with random ranges, labels and fix-its in the
// JSON form; the messages, the labels, the fix-it texts and the file's name
// are random bytes. The document must be valid JSON as a strict parser
// reads it from bytes: well-formed UTF-8, no raw control characters, every
// escape and number well formed.
//
// Input: a byte with the length of the file's name, the name (which ends
// at a NUL byte), then as in diagnostics_fuzz_case.h; the file itself is
// not written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/engine_setup.h"
#include "diagnostics/json.h"
#include "diagnostics/json_output.h"
#include "diagnostics_fuzz_case.h"
#include "fuzz_json_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orv;
    if (size == 0 || size - 1 < data[0])
        return 0;
    // The name lies in a directory that does not exist: no file is read.
    std::string name = fuzz::source_path() + ".missing/" +
                       std::string(reinterpret_cast<const char *>(data + 1), data[0]).c_str();
    fuzz::diagnostics_case input;
    if (!input.read(data + 1 + data[0], size - 1 - data[0], name.c_str()))
        return 0;
    fuzz::fresh_engine fresh;
    diagnostic_output_format_init(fresh.engine, DIAGNOSTIC_FORMAT_JSON);
    input.run([](annotated_location *where, const std::string &message) {
        if (message.size() % 2 == 0)
            error_at(where, "%s", message.c_str());
        else
            inform(where, "%s", message.c_str());
    });
    text_printer printer(0);
    json_output_of(fresh.engine)->diagnostics->print(&printer);
    std::string document = printer_text(&printer);
    if (!fuzz::json_checker(document).document()) {
        std::fprintf(stderr, "not valid JSON:\n%s\n", document.c_str());
        std::abort();
    }
    json_output_release(fresh.engine);
    return 0;
}
